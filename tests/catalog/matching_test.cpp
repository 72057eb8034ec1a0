/*
 * Covers the two text rules behind matching: patterns with one star compared to file names, and
 * the key under which paths are compared. Both ignore letter case, for patterns beyond ASCII too.
 */
#include "catalog/matching.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace cutloom::catalog {
namespace {

TEST(MatchesPattern, Cases) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // The text before the first star must start the name and the rest must end it. For ab*ba that
  // takes four characters, so aba with three fails. a*b*c splits into a and b*c, which is why
  // axb*c matches and axbyc does not.
  const Case cases[] = {
      {"vegas*.exe", "vegas.exe", true},  // the star stands for nothing
      {"vegas*.exe", "VEGAS Pro 21.EXE", true},
      {"Ableton Live*.exe", "Ableton Live 12 Suite.exe", true},
      {"Godot_v*.exe", "Godot_v4.2-stable_win64.exe", true},
      {"ab*ba", "aba", false},  // prefix and suffix may not overlap
      {"ab*ba", "abba", true},
      {"Photo.exe", "PHOTO.EXE", true},
      {"Photo.exe", "Photoshop.exe", false},
      {"blender.exe", "blender.exe ", false},
      {"a*b*c", "axb*c", true},  // the second star is an ordinary character
      {"a*b*c", "axbyc", false},
      {"*", "", true},
      {"Звук*.exe", "ЗВУК 2.EXE", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches_pattern(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

TEST(PathKey, Cases) {
  struct Case {
    const char* path;
    const char* key;
  };
  // The long-path prefix goes, its UNC form becomes two backslashes, slashes turn into backslashes
  // and letters into lower case.
  const Case cases[] = {
      {"C:/Program Files/Blender Foundation/Blender/blender.exe",
       "c:\\program files\\blender foundation\\blender\\blender.exe"},
      {"\\\\?\\C:\\Tools\\A.exe", "c:\\tools\\a.exe"},
      {"\\\\?\\UNC\\Server\\Share\\X.exe", "\\\\server\\share\\x.exe"},
      {"//?/UNC/Server/Share/X.exe", "\\\\server\\share\\x.exe"},
      {"C:\\A\\..\\B\\\\c.EXE\\", "c:\\a\\..\\b\\\\c.exe\\"},  // nothing else normalised
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(path_key(c.path), c.key) << c.path;
}

// The pages compare paths with their own copy of the rule; both read this table.
TEST(PathKey, SharedCaseTable) {
  std::ifstream in(std::string(CUTLOOM_SOURCE_DIR) + "/tests/fixtures/ipc/path-keys.json");
  ASSERT_TRUE(in.is_open());
  const auto cases = nlohmann::json::parse(in);
  // An empty table would let the loop pass without comparing anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const auto path = c.at("path").get<std::string>();
    EXPECT_EQ(path_key(path), c.at("key").get<std::string>()) << path;
  }
}

}  // namespace
}  // namespace cutloom::catalog
