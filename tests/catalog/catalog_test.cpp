/*
 * Tests the built-in application catalog, the parsers that read it and the lookup from an
 * executable path to an application. The first tests pin the shipped data: sizes, order, unique
 * ids and references from applications to categories. The next ones feed the parsers small texts
 * to fix which shapes they accept and the exact message and column of each error. The last one
 * runs whole paths through the matcher, which uses only the file name.
 */
#include "catalog/catalog.h"

#include <gtest/gtest.h>

#include <set>

#include "catalog/catalog_texts.h"

namespace cutloom::catalog {
namespace {

TEST(CatalogTest, BuiltInTextsHaveTheirKnownShape) {
  // The byte sizes guard the transcription of the texts.
  EXPECT_EQ(kCategoryCatalogText.size(), 536u);
  EXPECT_EQ(kApplicationCatalogText.size(), 5534u);
  ASSERT_EQ(catalog_categories().size(), 7u);
  ASSERT_EQ(catalog_applications().size(), 27u);

  // Category ids are gathered first so that each application's category_id can be looked up in the
  // loop below.
  std::set<std::string> category_ids;
  for (const Category& category : catalog_categories()) category_ids.insert(category.id);
  std::set<std::string> app_ids;
  for (const CatalogApp& app : catalog_applications()) {
    // insert reports false in `second` when the id is already present, which is how two
    // applications with one id are caught.
    EXPECT_TRUE(app_ids.insert(app.id).second) << app.id;
    EXPECT_TRUE(category_ids.count(app.category_id)) << app.id;
    // The category "other" exists in the catalog, but no built-in application may be filed under
    // it.
    EXPECT_NE(app.category_id, "other") << app.id;
    EXPECT_TRUE(app.tracking && app.launchable) << app.id;
    EXPECT_FALSE(app.processes.empty()) << app.id;
  }
  // Looked up by position, so this also fails when an entry is inserted or moved ahead of it; the
  // same holds for index 4 below.
  const CatalogApp& houdini = catalog_applications()[17];
  EXPECT_EQ(houdini.id, "houdini");
  EXPECT_EQ(houdini.processes,
            (std::vector<std::string>{"houdini.exe", "houdinifx.exe", "houdinicore.exe",
                                      "houdiniindie.exe", "happrentice.exe"}));
  EXPECT_EQ(catalog_applications()[4].folders,
            (std::vector<std::string>{"Blender Foundation", "Steam/steamapps/common/Blender"}));
}

TEST(CatalogTest, CategoriesCommandAnswersInCatalogOrder) {
  // ordered_json keeps the keys in the order they were added. The plain json type would sort them
  // and put color before id, and the dumped text would no longer match.
  const nlohmann::ordered_json answer = categories();
  EXPECT_EQ(answer.dump(), R"([{"id":"motion","name":"Монтаж и моушн","color":"#ff6269"},)"
                           R"({"id":"3d","name":"3D и моделирование","color":"#ffab69"},)"
                           R"({"id":"games","name":"Разработка игр","color":"#73bbff"},)"
                           R"({"id":"design","name":"Графический дизайн","color":"#f298ca"},)"
                           R"({"id":"vfx","name":"VFX и симуляция","color":"#67dbc4"},)"
                           R"({"id":"audio","name":"Звук","color":"#f2cd72"},)"
                           R"({"id":"other","name":"Другое","color":"#9ba6bc"}])");
}

TEST(CatalogTest, ReaderNamesTheMissingFieldAndIgnoresOthers) {
  // The keys are deliberately out of order. Empty process and folder lists are fine for the
  // parser; that a built-in application has at least one process is checked only on the shipped
  // data.
  auto app = parse_applications(
      R"([{"launchable": false, "tracking": true, "id": "a", "name": "A", "developer": "D", "category_id": "3d",
           "processes": [], "folders": [], "extra": {"x": [1, null]}}])");
  ASSERT_TRUE(app) << app.error();
  EXPECT_FALSE((*app)[0].launchable);
  // A record may also be given as an array, its values then taken in field order: id, name, color.
  auto by_position = parse_categories(R"([["x", "X", "#000000"]])");
  ASSERT_TRUE(by_position) << by_position.error();
  EXPECT_EQ(by_position->front(), (Category{"x", "X", "#000000"}));
}

// A broken catalog text fails with the JSON reader's own text and position, naming the
// record as the reader names it.
TEST(CatalogTest, BrokenTextsFailWithTheReadersMessage) {
  // The column is where the reader stood when it gave up. A missing field is noticed at the
  // closing brace, column 32 in the first text, and a short array at its closing bracket, column
  // 11. A map in place of the outer list is refused before anything is consumed, hence column 0.
  const std::pair<const char*, const char*> categories_cases[] = {
      {R"([{"id": "x", "color": "#000000"}])", "missing field `name` at line 1 column 32"},
      {"[5]", "invalid type: integer `5`, expected struct Category at line 1 column 2"},
      {R"([["x", "X"]])",
       "invalid length 2, expected struct Category with 3 elements at line 1 column 11"},
      {R"([{"id": 1, "name": "n", "color": "c"}])",
       "invalid type: integer `1`, expected a string at line 1 column 9"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {"[{", "EOF while parsing an object at line 1 column 2"},
      {"[] x", "trailing characters at line 1 column 4"},
  };
  for (const auto& [text, message] : categories_cases) {
    auto parsed = parse_categories(text);
    // A text that parses by mistake yields "ok", which then shows up as a mismatch with the
    // expected message.
    EXPECT_EQ(parsed ? "ok" : parsed.error(), message) << text;
  }
  // The head is 65 bytes long, and the columns below count from its start. With "processes": [1]
  // the digit is byte 80. A string is reported at its closing quote, so "x.exe", which starts at
  // byte 79, gives column 85.
  const std::string head = R"([{"id": "a", "name": "A", "developer": "D", "category_id": "3d", )";
  const std::pair<std::string, const char*> application_cases[] = {
      {head + R"("processes": [], "folders": [], "launchable": true}])",
       "missing field `tracking` at line 1 column 116"},
      {head + R"("processes": [1], "folders": [], "tracking": true, "launchable": true}])",
       "invalid type: integer `1`, expected a string at line 1 column 80"},
      {head + R"("processes": "x.exe", "folders": [], "tracking": true, "launchable": true}])",
       "invalid type: string \"x.exe\", expected a sequence at line 1 column 85"},
      {head + R"("processes": [], "folders": [], "tracking": "yes", "launchable": true}])",
       "invalid type: string \"yes\", expected a boolean at line 1 column 114"},
      {"[null]", "invalid type: null, expected struct CatalogApp at line 1 column 5"},
  };
  for (const auto& [text, message] : application_cases) {
    auto parsed = parse_applications(text);
    EXPECT_EQ(parsed ? "ok" : parsed.error(), message) << text;
  }
}

TEST(CatalogTest, MatchesExecutablesByFileName) {
  struct Case {
    const char* path;
    const char* expected;  // nullptr: no application
  };
  // Both slashes separate, a trailing separator is ignored and a drive prefix is dropped, so
  // C:blender.exe still has a file name. A path that ends in .. or is only a drive has none.
  // Photoshop.exe must not be taken for the application matched by PHOTO.EXE, and a name that is
  // not valid UTF-8 matches nothing.
  const Case cases[] = {
      {"C:\\Program Files\\VEGAS\\vegas.exe", "vegas"},
      {"D:/Apps/VEGAS Pro 21.EXE", "vegas"},
      {"C:\\Ableton\\Ableton Live 12 Suite.exe", "ableton_live"},
      {"C:\\Godot\\Godot_v4.2-stable_win64.exe", "godot"},
      {"C:\\Affinity\\PHOTO.EXE", "affinity_photo"},
      {"C:\\Adobe\\Photoshop.exe", "photoshop"},
      {"\\\\?\\C:\\Tools\\houdiniindie.exe", "houdini"},
      {"/usr/local/bin/blender.exe", "blender"},
      {"C:\\Adobe\\Photoshop.exe\\", "photoshop"},
      {"C:blender.exe", "blender"},
      {"C:\\", nullptr},
      {"C:", nullptr},
      {"", nullptr},
      {"C:\\Tools\\blender.exe\\..", nullptr},
      {"C:\\Tools\\blender", nullptr},
      {"C:\\Tools\\blend\xff.exe", nullptr},
  };
  for (const Case& c : cases) {
    const CatalogApp* app = match_catalog_executable(c.path);
    if (c.expected == nullptr) {
      EXPECT_EQ(app, nullptr) << c.path;
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences the pointer.
      ASSERT_NE(app, nullptr) << c.path;
      EXPECT_EQ(app->id, c.expected) << c.path;
    }
  }
}

}  // namespace
}  // namespace cutloom::catalog
