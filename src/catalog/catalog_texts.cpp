// The catalog's built-in texts. They are data, kept apart from the code that reads them so
// that a change of the catalog is a change of this file only.
#include "catalog/catalog_texts.h"

namespace cutloom::catalog {

// One object per line, in catalog order: the order is part of the data.
const std::string_view kCategoryCatalogText = R"json([
  { "id": "motion", "name": "Монтаж и моушн", "color": "#ff6269" },
  { "id": "3d", "name": "3D и моделирование", "color": "#ffab69" },
  { "id": "games", "name": "Разработка игр", "color": "#73bbff" },
  { "id": "design", "name": "Графический дизайн", "color": "#f298ca" },
  { "id": "vfx", "name": "VFX и симуляция", "color": "#67dbc4" },
  { "id": "audio", "name": "Звук", "color": "#f2cd72" },
  { "id": "other", "name": "Другое", "color": "#9ba6bc" }
]
)json";

// Each object needs all eight keys: one entry without a key stops the process when the list is
// first read. The parse takes category_id as plain text, so a new entry must repeat an id from the
// category text exactly. An entry placed earlier wins when patterns of two applications fit the
// same file name. A pattern without `*` must equal the whole name, so `Photo.exe` does not catch
// `Photoshop.exe`, while `Godot_v*.exe` takes `Godot_v4.exe`. Setting launchable to false removes
// the entry's patterns from executable matching altogether.
const std::string_view kApplicationCatalogText = R"json([
  { "id": "adobe_after_effects", "name": "Adobe After Effects", "developer": "Adobe", "category_id": "motion", "processes": ["AfterFX.exe"], "folders": ["Adobe"], "tracking": true, "launchable": true },
  { "id": "adobe_premiere", "name": "Adobe Premiere Pro", "developer": "Adobe", "category_id": "motion", "processes": ["Adobe Premiere Pro.exe"], "folders": ["Adobe"], "tracking": true, "launchable": true },
  { "id": "davinci_resolve", "name": "DaVinci Resolve", "developer": "Blackmagic Design", "category_id": "motion", "processes": ["Resolve.exe"], "folders": ["Blackmagic Design"], "tracking": true, "launchable": true },
  { "id": "vegas", "name": "VEGAS Pro", "developer": "MAGIX", "category_id": "motion", "processes": ["vegas*.exe"], "folders": ["VEGAS", "MAGIX"], "tracking": true, "launchable": true },
  { "id": "blender", "name": "Blender", "developer": "Blender Foundation", "category_id": "3d", "processes": ["blender.exe"], "folders": ["Blender Foundation", "Steam/steamapps/common/Blender"], "tracking": true, "launchable": true },
  { "id": "cinema_4d", "name": "Cinema 4D", "developer": "Maxon", "category_id": "3d", "processes": ["Cinema 4D.exe"], "folders": ["Maxon Cinema 4D*", "Maxon"], "tracking": true, "launchable": true },
  { "id": "maya", "name": "Maya", "developer": "Autodesk", "category_id": "3d", "processes": ["maya.exe"], "folders": ["Autodesk"], "tracking": true, "launchable": true },
  { "id": "3ds_max", "name": "3ds Max", "developer": "Autodesk", "category_id": "3d", "processes": ["3dsmax.exe"], "folders": ["Autodesk"], "tracking": true, "launchable": true },
  { "id": "zbrush", "name": "ZBrush", "developer": "Maxon", "category_id": "3d", "processes": ["ZBrush.exe"], "folders": ["Maxon ZBrush*", "Pixologic"], "tracking": true, "launchable": true },
  { "id": "unreal_engine", "name": "Unreal Engine", "developer": "Epic Games", "category_id": "games", "processes": ["UnrealEditor.exe", "UE4Editor.exe"], "folders": ["Epic Games", "Unreal Engine"], "tracking": true, "launchable": true },
  { "id": "unity", "name": "Unity", "developer": "Unity Technologies", "category_id": "games", "processes": ["Unity.exe"], "folders": ["Unity", "Unity Hub"], "tracking": true, "launchable": true },
  { "id": "godot", "name": "Godot", "developer": "Godot Foundation", "category_id": "games", "processes": ["Godot.exe", "Godot_v*.exe"], "folders": ["Godot"], "tracking": true, "launchable": true },
  { "id": "photoshop", "name": "Photoshop", "developer": "Adobe", "category_id": "design", "processes": ["Photoshop.exe"], "folders": ["Adobe"], "tracking": true, "launchable": true },
  { "id": "illustrator", "name": "Illustrator", "developer": "Adobe", "category_id": "design", "processes": ["Illustrator.exe"], "folders": ["Adobe"], "tracking": true, "launchable": true },
  { "id": "figma", "name": "Figma", "developer": "Figma", "category_id": "design", "processes": ["Figma.exe"], "folders": ["Figma", "Programs/Figma"], "tracking": true, "launchable": true },
  { "id": "affinity_photo", "name": "Affinity Photo", "developer": "Serif", "category_id": "design", "processes": ["Photo.exe"], "folders": ["Affinity"], "tracking": true, "launchable": true },
  { "id": "coreldraw", "name": "CorelDRAW", "developer": "Corel", "category_id": "design", "processes": ["CorelDRW.exe"], "folders": ["Corel"], "tracking": true, "launchable": true },
  { "id": "houdini", "name": "Houdini", "developer": "SideFX", "category_id": "vfx", "processes": ["houdini.exe", "houdinifx.exe", "houdinicore.exe", "houdiniindie.exe", "happrentice.exe"], "folders": ["Side Effects Software"], "tracking": true, "launchable": true },
  { "id": "nuke", "name": "Nuke", "developer": "Foundry", "category_id": "vfx", "processes": ["Nuke*.exe"], "folders": ["Nuke*", "Foundry"], "tracking": true, "launchable": true },
  { "id": "substance_designer", "name": "Substance 3D Designer", "developer": "Adobe", "category_id": "vfx", "processes": ["Adobe Substance 3D Designer.exe", "Substance Designer.exe"], "folders": ["Adobe", "Allegorithmic"], "tracking": true, "launchable": true },
  { "id": "marvelous", "name": "Marvelous Designer", "developer": "CLO Virtual Fashion", "category_id": "vfx", "processes": ["MarvelousDesigner.exe", "MarvelousDesigner*Personal.exe"], "folders": ["Marvelous Designer*", "CLO Virtual Fashion"], "tracking": true, "launchable": true },
  { "id": "embergen", "name": "EmberGen", "developer": "JangaFX", "category_id": "vfx", "processes": ["EmberGen.exe"], "folders": ["JangaFX", "EmberGen"], "tracking": true, "launchable": true },
  { "id": "audition", "name": "Adobe Audition", "developer": "Adobe", "category_id": "audio", "processes": ["Adobe Audition.exe"], "folders": ["Adobe"], "tracking": true, "launchable": true },
  { "id": "fl_studio", "name": "FL Studio", "developer": "Image-Line", "category_id": "audio", "processes": ["FL64.exe", "FL.exe"], "folders": ["Image-Line"], "tracking": true, "launchable": true },
  { "id": "ableton_live", "name": "Ableton Live", "developer": "Ableton", "category_id": "audio", "processes": ["Ableton Live*.exe"], "folders": ["Ableton"], "tracking": true, "launchable": true },
  { "id": "reaper", "name": "REAPER", "developer": "Cockos", "category_id": "audio", "processes": ["reaper.exe"], "folders": ["REAPER*"], "tracking": true, "launchable": true },
  { "id": "audacity", "name": "Audacity", "developer": "Audacity Team", "category_id": "audio", "processes": ["Audacity.exe"], "folders": ["Audacity"], "tracking": true, "launchable": true }
]
)json";

}  // namespace cutloom::catalog
