// The page tests answer their mock bridge with the JSON files of tests/fixtures/ipc/.
// These tests hold those files to what the back end really answers, key order included,
// so the pages are never tested against answers the program does not give.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "catalog/catalog.h"
#include "json/writer.h"
#include "library/detection.h"

namespace cutloom {
namespace {

nlohmann::ordered_json read_fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(CUTLOOM_SOURCE_DIR) / "tests/fixtures/ipc" / name);
  return nlohmann::ordered_json::parse(in);
}

TEST(IpcFixtures, CategoriesAnswerIsTheCommandsResult) {
  nlohmann::ordered_json answer = catalog::categories();
  EXPECT_EQ(answer.dump(), read_fixture("categories.json").dump());
}

// The detection answers as the back end builds them from found canonical paths: the
// fixtures' candidates must come out of these paths in this order, named by the catalog.
TEST(IpcFixtures, DetectionAnswersAreTheBackEndsRecords) {
  const library::FoundSet found = {
      "\\\\?\\C:\\Program Files\\REAPER (x64)\\reaper.exe",
      "\\\\?\\C:\\Program Files\\Blender Foundation\\Blender 4.2\\blender.exe",
      "\\\\?\\D:\\Adobe\\Adobe After Effects 2025\\Support Files\\AfterFX.exe",
      "\\\\?\\C:\\Program Files\\Adobe\\Adobe After Effects 2024\\Support Files\\AfterFX.exe",
  };
  const library::ScanResult scan{library::candidates_from_paths(found), false};
  EXPECT_EQ(json::write_json(json::record_to_json(scan, library::scan_result_spec())),
            read_fixture("scan_applications.json").dump());

  const library::ReplacementResult replacement{{"\\\\?\\D:\\Blender 4.3\\blender.exe"}, false};
  EXPECT_EQ(json::write_json(json::record_to_json(replacement, library::replacement_result_spec())),
            read_fixture("find_replacement.json").dump());
}

TEST(IpcFixtures, WireExamplesNameRealFixtures) {
  nlohmann::ordered_json wire = read_fixture("wire.json");
  for (const auto& [name, example] : wire.items()) {
    if (example.is_object() && example.contains("reply_fixture")) {
      SCOPED_TRACE(name);
      EXPECT_NO_THROW(read_fixture(example["reply_fixture"].get<std::string>()));
    }
  }
}

}  // namespace
}  // namespace cutloom
