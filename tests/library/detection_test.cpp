#include "library/detection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "json/record.h"
#include "platform/linux/folder_walk_linux.h"
#include "support/temp_dir.h"

namespace cutloom::library {
namespace {

using Strings = std::vector<std::string>;

// An in-memory Windows tree: folders with their entries in listing order, files, and
// which folders were listed.
class FakeFolders final : public platform::FolderSystem {
 public:
  // "C:\A\b.exe" makes the file and every folder above it.
  void file(const std::string& path) {
    add_entry(path, false, false);
    files_.insert(path);
  }
  void folder(const std::string& path) { add_entry(path, true, false); }
  void link(const std::string& path) { add_entry(path, true, true); }

  bool on_local_drive(std::string_view path) const override {
    return has_drive_letter_prefix(path);
  }
  std::string join(std::string_view folder, std::string_view name) const override {
    return std::string(folder) + "\\" + std::string(name);
  }
  std::optional<std::vector<platform::FolderEntry>> list_folder(
      std::string_view path) const override {
    listed.push_back(std::string(path));
    auto it = folders_.find(std::string(strip(path)));
    if (it == folders_.end()) return std::nullopt;
    return it->second;
  }
  bool is_file(std::string_view path) const override {
    return files_.contains(std::string(strip(path)));
  }
  bool is_folder(std::string_view path) const override {
    return folders_.contains(std::string(strip(path)));
  }
  Result<std::string> canonical(std::string_view path) const override {
    return "\\\\?\\" + std::string(strip(path));
  }

  mutable Strings listed;

 private:
  static std::string_view strip(std::string_view path) {
    if (path.starts_with("\\\\?\\")) path.remove_prefix(4);
    return path;
  }
  void add_entry(const std::string& path, bool is_folder, bool surrogate) {
    const auto slash = path.rfind('\\');
    const std::string parent = path.substr(0, slash);
    const bool parent_known = folders_.contains(parent);
    folders_[parent].push_back({path.substr(slash + 1), is_folder, surrogate});
    if (is_folder && !surrogate) folders_.try_emplace(path);
    if (!parent_known && parent.find('\\') != std::string::npos) add_entry(parent, true, false);
  }
  std::map<std::string, std::vector<platform::FolderEntry>> folders_;
  std::set<std::string> files_;
};

TEST(DetectionRules, DriveLettersIconsAndInstallLocations) {
  for (const auto& [path, drive] :
       std::vector<std::pair<std::string, bool>>{{"C:\\Program Files", true},
                                                 {"\\\\?\\D:\\Apps", true},
                                                 {"c:", true},
                                                 {"\\\\server\\share", false},
                                                 {"\\\\?\\UNC\\server\\share", false},
                                                 {"Apps\\x.exe", false},
                                                 {"%ProgramFiles%\\x.exe", false},
                                                 {"1:\\x", false}}) {
    EXPECT_EQ(has_drive_letter_prefix(path), drive) << path;
  }
  EXPECT_EQ(display_icon_path(R"(  "C:\Blender Foundation\Blender 4.2\blender.exe",0 )"),
            R"(C:\Blender Foundation\Blender 4.2\blender.exe)");
  EXPECT_EQ(display_icon_path(R"(C:\Adobe\After Effects\Support Files\AfterFX.exe, 1)"),
            R"(C:\Adobe\After Effects\Support Files\AfterFX.exe)");
  EXPECT_EQ(display_icon_path(R"("C:\Open\x.exe)"), R"(C:\Open\x.exe)");
  EXPECT_EQ(install_location_root(R"( "C:\Autodesk\Maya2024\" )"), R"(C:\Autodesk\Maya2024\)");
  for (const char* none : {"", "C:", "C:\\", "\\\\?\\C:\\", "\"D:\\\"", "\\\\server\\share\\x"}) {
    EXPECT_EQ(install_location_root(none), std::nullopt) << none;
  }
}

TEST(DetectionRules, UninstallEntriesAndAppPathsMatchTheCatalog) {
  EXPECT_TRUE(uninstall_entry_is_catalog("Autodesk MAYA 2024", ""));
  EXPECT_TRUE(uninstall_entry_is_catalog("Some Tool", "Maxon Computer GmbH"));
  EXPECT_FALSE(uninstall_entry_is_catalog("Some Tool", ""));
  EXPECT_FALSE(uninstall_entry_is_catalog("Some Tool", "Other Company"));
  ASSERT_NE(app_paths_match("Photoshop.exe"), nullptr);
  EXPECT_EQ(app_paths_match("Photoshop.exe")->id, "photoshop");
  EXPECT_EQ(app_paths_match("notepad.exe"), nullptr);
}

TEST(FolderWalk, BreadthFirstAcrossRootsWithinTheDepthAndEntryLimits) {
  FakeFolders fs;
  // Depth 2 holds the file; depth 3 (one deeper) is not read.
  fs.file("C:\\R1\\a\\b\\blender.exe");
  fs.file("C:\\R1\\a\\b\\c\\maya.exe");
  fs.file("C:\\R2\\unity.exe");
  fs.link("C:\\R2\\loop");
  Strings files;
  const bool limited = walk_folders(fs, {"C:\\R1", "C:\\R2", "C:\\R1", "\\\\srv\\x"}, {2, 100},
                                    [&](const std::string& path) { files.push_back(path); });
  EXPECT_FALSE(limited);
  EXPECT_EQ(files, (Strings{"C:\\R2\\unity.exe", "C:\\R1\\a\\b\\blender.exe"}));
  EXPECT_EQ(fs.listed, (Strings{"C:\\R1", "C:\\R2", "C:\\R1\\a", "C:\\R1\\a\\b"}));

  // Five entries in all: a limit of five handles them all, four stops at the fifth.
  for (const auto& [limit, stopped] :
       std::vector<std::pair<std::size_t, bool>>{{5, false}, {4, true}}) {
    FakeFolders counted;
    counted.file("C:\\R\\1.exe");
    counted.file("C:\\R\\2.exe");
    counted.file("C:\\R\\d\\3.exe");
    counted.file("C:\\R\\d\\4.exe");
    std::size_t seen = 0;
    EXPECT_EQ(walk_folders(counted, {"C:\\R"}, {8, limit}, [&](const std::string&) { ++seen; }),
              stopped)
        << limit;
    EXPECT_EQ(seen, stopped ? 3U : 4U) << limit;
  }
}

TEST(FoundPaths, AreCheckedOnceAndOrderedByNameThenBytes) {
  FakeFolders fs;
  fs.file("C:\\B\\blender.exe");
  fs.file("C:\\A\\Blender\\blender.exe");
  fs.file("C:\\Adobe\\AfterFX.exe");
  fs.file("C:\\Tools\\notes.exe");
  FoundSet found;
  for (const char* path :
       {"C:\\B\\blender.exe", "\\\\?\\C:\\B\\blender.exe", "C:\\B\\blender.exe",
        "C:\\A\\Blender\\blender.exe", "C:\\Adobe\\AfterFX.exe", "C:\\Tools\\notes.exe",
        "C:\\Gone\\maya.exe", "%APPDATA%\\blender.exe"}) {
    consider_detected_path(fs, found, path);
  }
  const auto candidates = candidates_from_paths(found);
  Strings out;
  for (const auto& c : candidates) out.push_back(c.app_id + " " + c.path);
  EXPECT_EQ(out, (Strings{"adobe_after_effects \\\\?\\C:\\Adobe\\AfterFX.exe",
                          "blender \\\\?\\C:\\A\\Blender\\blender.exe",
                          "blender \\\\?\\C:\\B\\blender.exe"}));
  EXPECT_EQ(
      json::write_json(json::record_to_json(ScanResult{{candidates[0]}, true}, scan_result_spec())),
      R"({"candidates":[{"appId":"adobe_after_effects","name":"Adobe After Effects",)"
      R"("categoryId":"motion","path":"\\\\?\\C:\\Adobe\\AfterFX.exe"}],"limited":true})");
}

TEST(Replacement, FitsByTheTargetsPatternsOrItsOldName) {
  const ReplacementTarget catalog{"cinema_4d", "Cinema 4D",
                                  std::string("C:\\Maxon\\C4D 2023\\Cinema 4D.exe"),
                                  std::string("Cinema 4D.exe")};
  const ReplacementTarget by_hand{"u1", "Tool", std::string("C:\\Tool\\MyTool.exe"),
                                  std::string("MyTool.exe")};
  const ReplacementTarget no_path{"blender", "Blender", std::nullopt, std::nullopt};
  struct Case {
    const ReplacementTarget* target;
    const char* path;
    bool fits;
  };
  const std::vector<Case> cases = {
      {&catalog, "C:\\Maxon\\C4D 2024\\Cinema 4D.exe", true},
      {&catalog, "C:\\Maxon\\ZBrush\\ZBrush.exe", false},  // same maker, other application
      {&by_hand, "D:\\Moved\\MYTOOL.EXE", true},
      {&by_hand, "D:\\Moved\\MyTool2.exe", false},
      {&no_path, "C:\\B\\blender.exe", true},
      {&no_path, "C:\\B\\MyTool.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matches_replacement(*c.target, c.path), c.fits) << c.path;

  FakeFolders fs;
  fs.file("C:\\Tool2\\mytool.exe");
  FoundSet found;
  consider_replacement_path(fs, found, "C:\\Tool2\\mytool.exe", by_hand);
  consider_replacement_path(fs, found, "C:\\Tool2\\mytool.exe", catalog);
  EXPECT_EQ(found, (FoundSet{"\\\\?\\C:\\Tool2\\mytool.exe"}));
}

TEST(ChosenFolder, OnARealTreeLinksAreNeverFollowed) {
  namespace fs = std::filesystem;
  testing::TempDir dir;
  const fs::path root = dir.path() / "Programs";
  fs::create_directories(root / "Blender Foundation" / "Blender 4.2");
  fs::create_directories(root / "Elsewhere");
  std::ofstream(root / "Blender Foundation" / "Blender 4.2" / "blender.exe") << "MZ";
  std::ofstream(root / "Elsewhere" / "maya-real.exe") << "MZ";
  fs::create_directory_symlink(root, root / "Blender Foundation" / "loop");
  fs::create_symlink(root / "Elsewhere" / "maya-real.exe", root / "Elsewhere" / "maya.exe");

  platform::linux_folders::LinuxFolderSystem linux_fs;
  auto result = scan_chosen_folder(linux_fs, root.string());
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(result->candidates.size(), 1U);
  EXPECT_EQ(result->candidates[0].path,
            fs::canonical(root / "Blender Foundation" / "Blender 4.2" / "blender.exe").string());
  EXPECT_FALSE(result->limited);

  for (const std::string& bad :
       {std::string("relative/folder"), (root / "missing").string(),
        (root / "Elsewhere" / "maya-real.exe").string(), root.string() + std::string("\0x", 2)}) {
    auto refused = scan_chosen_folder(linux_fs, bad);
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_EQ(refused.error(), "Выберите доступную локальную папку.");
  }
}

}  // namespace
}  // namespace cutloom::library
