// The page tests answer their mock bridge with the JSON files of tests/fixtures/ipc/.
// These tests hold those files to what the back end really answers, key order included,
// so the pages are never tested against answers the program does not give.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "catalog/catalog.h"
#include "desktop/command_table.h"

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

TEST(IpcFixtures, WireExamplesNameRealFixtures) {
  nlohmann::ordered_json wire = read_fixture("wire.json");
  for (const auto& [name, example] : wire.items()) {
    if (example.is_object() && example.contains("reply_fixture")) {
      SCOPED_TRACE(name);
      EXPECT_NO_THROW(read_fixture(example["reply_fixture"].get<std::string>()));
    }
  }
}

// Answers written from the records before their command existed are listed as pending.
// Once the command is in the table its fixture must be held to the real answer and taken
// off the list, so that the pages never keep testing against a guess.
TEST(IpcFixtures, PendingFixturesAreForCommandsNotYetBuilt) {
  nlohmann::ordered_json pending = read_fixture("pending.json");
  commands::CommandTable table = desktop::built_in_commands();
  for (const auto& [file, command] : pending["fixtures"].items()) {
    SCOPED_TRACE(file);
    EXPECT_NO_THROW(read_fixture(file));
    EXPECT_EQ(table.find(command.get<std::string>()), nullptr)
        << command << " is built now: check " << file
        << " against its real answer and take it off pending.json";
  }
}

}  // namespace
}  // namespace cutloom
