// The page tests answer their mock bridge with the JSON files of tests/fixtures/ipc/.
// These tests hold those files to what the back end really answers, key order included,
// so the pages are never tested against answers the program does not give.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "catalog/catalog.h"
#include "commands/command.h"
#include "desktop/command_table.h"
#include "json/record.h"
#include "library/launching.h"
#include "library/library_fixture.h"
#include "projects/overview.h"
#include "worksets/palette_data.h"
#include "worksets/workset_run.h"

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

// The answer as the command layer writes it, in the fixtures' form.
template <class T>
std::string answer_of(const Result<T>& result) {
  if (!result) return "error: " + result.error();
  return nlohmann::ordered_json::parse(commands::encode_value(*result)).dump();
}

// The palette fixtures are the answers of one small library: five catalog applications
// (Ableton without an executable, Blender pinned, After Effects launched by hand once),
// DaVinci Resolve running, three projects (one archived, one with a project file), three
// worksets and two recent items.
class PaletteFixtures : public testing::LibraryFixture {
 protected:
  PaletteFixtures() {
    for (const auto& [app, file] : {std::pair{"adobe_after_effects", "Adobe/AfterFX.exe"},
                                    {"blender", "Blender Foundation/blender.exe"},
                                    {"davinci_resolve", "Blackmagic Design/Resolve.exe"},
                                    {"photoshop", "Adobe/Photoshop.exe"}}) {
      exec("UPDATE applications SET in_library = 1, executable_path = '" + stage(file) +
           "' WHERE id = '" + app + "'");
    }
    const std::string resolve = (harness.dir.path() / "Blackmagic Design/Resolve.exe").string();
    harness.host.add_process({100, "Resolve.exe", testing::FakeHost::kOwnSession, resolve});
    exec(
        "UPDATE applications SET in_library = 1 WHERE id = 'ableton_live';"
        "UPDATE applications SET pinned = 1 WHERE id = 'blender';"
        "UPDATE applications SET last_manual_launch = 1772629200 "
        "WHERE id = 'adobe_after_effects';"
        "INSERT INTO projects (id, name, client, hourly_rate_minor, currency, last_used_at, "
        "archived_at, project_file) VALUES "
        "('0b7e2d4c-5f1a-4c3e-9a8d-2f6b1c0e9a11', 'Клип «Ёлка»', 'Студия «Север»', 250000, "
        "'RUB', 1772716020000, NULL, NULL),"
        "('5c1f9e2a-7d3b-4e6f-8a0c-1b2d3e4f5a62', 'Реклама кофе', 'Кофейня ₽', 250000, "
        "'RUB', "
        "NULL, NULL, 'C:\\Work\\coffee.aep'),"
        "('9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c53', 'Архивный ролик', 'Старый клиент', 250000, "
        "'RUB', NULL, 1767225600, NULL);"
        "INSERT INTO worksets (id, name, project_id) VALUES "
        "('3f2e1d0c-9b8a-4765-8432-10fedcba9876', 'Монтаж', NULL),"
        "('7e6d5c4b-3a29-4180-9f7e-6d5c4b3a2918', 'Набор архива', "
        "'9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c53'),"
        "('a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d', 'Ёлка: звук', "
        "'0b7e2d4c-5f1a-4c3e-9a8d-2f6b1c0e9a11');"
        "INSERT INTO workset_items VALUES "
        "('3f2e1d0c-9b8a-4765-8432-10fedcba9876', 'davinci_resolve', 0),"
        "('3f2e1d0c-9b8a-4765-8432-10fedcba9876', 'photoshop', 1),"
        "('7e6d5c4b-3a29-4180-9f7e-6d5c4b3a2918', 'blender', 0),"
        "('a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d', 'ableton_live', 0);"
        "INSERT INTO launcher_recents (kind, item_id, used_at) VALUES "
        "('project', '0b7e2d4c-5f1a-4c3e-9a8d-2f6b1c0e9a11', 1772716020000),"
        "('app', 'adobe_after_effects', 1772633220000);");
  }
};

TEST_F(PaletteFixtures, LauncherStateIsTheCommandsAnswer) {
  EXPECT_EQ(answer_of(worksets::collect_launcher_state(mutex)),
            read_fixture("launcher_state.json").dump());
}

TEST_F(PaletteFixtures, SwitcherStateIsTheCommandsAnswer) {
  t().cached_active_project = "5c1f9e2a-7d3b-4e6f-8a0c-1b2d3e4f5a62";
  EXPECT_EQ(answer_of(worksets::switcher_state(mutex)), read_fixture("switcher_state.json").dump());
}

// "Монтаж" holds the running Resolve and a Photoshop whose executable has gone.
TEST_F(PaletteFixtures, RunWorksetIsTheCommandsAnswer) {
  exec("UPDATE applications SET executable_path = '" + (harness.dir.path() / "gone.exe").string() +
       "' WHERE id = 'photoshop'");
  EXPECT_EQ(answer_of(worksets::execute_workset(mutex, "3f2e1d0c-9b8a-4765-8432-10fedcba9876")),
            read_fixture("run_workset.json").dump());
}

TEST_F(PaletteFixtures, ActivateApplicationIsTheCommandsAnswer) {
  EXPECT_EQ(answer_of(library::bodies::activate_application(mutex, "blender")),
            read_fixture("activate_application.json").dump());
}

// The overview's fixture is read through the record the command writes and written
// again: a key out of order, missing, unknown or of another type changes the text.
TEST(IpcFixtures, OverviewFixtureIsWrittenAsTheOverviewRecord) {
  const std::string text = read_fixture("overview.json").dump();
  EXPECT_EQ(answer_of(json::parse_record_text(text, projects::overview_spec())), text);
}

}  // namespace
}  // namespace cutloom
