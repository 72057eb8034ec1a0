// The page tests answer their mock bridge with the JSON files of tests/fixtures/ipc/.
// These tests hold those files to what the back end really answers, key order included,
// so the pages are never tested against answers the program does not give.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "account/records.h"
#include "catalog/catalog.h"
#include "commands/command.h"
#include "desktop/command_table.h"
#include "json/writer.h"
#include "library/library_fixture.h"
#include "library_ops/detection.h"
#include "library_ops/launching.h"
#include "library_ops/library_edits.h"
#include "overview/overview.h"
#include "projects/active_project.h"
#include "support/zone_scope.h"
#include "tracker/tracker_harness.h"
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

// The linked account the profile page's tests draw: the site profile decoded and
// written again as account_status answers it.
TEST(IpcFixtures, LinkedAccountAnswerIsTheBackEndsRecord) {
  const nlohmann::ordered_json fixture = read_fixture("account_status_linked.json");
  auto profile = account::decode_site_profile(fixture["profile"].dump());
  ASSERT_TRUE(profile) << profile.error();
  std::string answer;
  account::append_json(answer, account::AccountStatus{account::StatusLinked{*profile}});
  EXPECT_EQ(answer, fixture.dump());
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
        "('5c1f9e2a-7d3b-4e6f-8a0c-1b2d3e4f5a62', 'Реклама кофе', 'Кофейня ₽', "
        "250000, "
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

// The overview's fixture is the dashboard of a week of work in UTC, polled on
// 2026-12-26 at 08:30: four editors in the library and Photoshop without an executable,
// one closed session per editor and day under the figures of its row, After Effects
// billed to "Одиссея", Blender and Resolve running now with Blender in front, and the
// reminder already answered for every old session.
class OverviewFixture : public ::testing::Test {
 protected:
  static constexpr int64_t kNow = 1798273800;
  static constexpr int64_t kDay = 86400;
  static constexpr int64_t kFirstDay = 1797724800;  // 2026-12-20 00:00 UTC

  struct DayOfWork {
    int day;  // days after kFirstDay
    const char* app;
    int64_t total, active, idle;
  };

  OverviewFixture() : zone("UTC"), harness(kNow), mutex(harness.share()) {
    for (const auto& [app, file] : {std::pair{"adobe_after_effects", "Adobe/AfterFX.exe"},
                                    {"blender", "Blender Foundation/blender.exe"},
                                    {"davinci_resolve", "Blackmagic Design/Resolve.exe"},
                                    {"reaper", "REAPER/reaper.exe"}}) {
      harness.exec("UPDATE applications SET in_library = 1, executable_path = '" + stage(file) +
                   "' WHERE id = '" + app + "'");
    }
    harness.exec(
        "UPDATE applications SET in_library = 1 WHERE id = 'photoshop';"
        "UPDATE applications SET pinned = 1 WHERE id = 'blender';"
        "UPDATE applications SET name = 'After Effects' WHERE id = 'adobe_after_effects';"
        "UPDATE applications SET name = 'Premiere Pro' WHERE id = 'adobe_premiere';"
        "INSERT INTO projects (id, name, client, hourly_rate_minor, time_budget_minutes, "
        "currency, archived_at, due_date, last_used_at) VALUES "
        "('p-archive', 'Архивный ролик', '', 250000, 3000, 'RUB', 1790000000, NULL, "
        "1798100000000),"
        "('p-odyssey', 'Одиссея', 'Студия Север', 250000, 3000, 'RUB', NULL, '2026-12-28', "
        "1798100000000),"
        "('p-promo', 'Промо весна', '', 250000, NULL, 'RUB', NULL, '2027-01-15', "
        "1798100000000);"
        "INSERT INTO worksets (id, name, project_id) VALUES ('w-motion', 'Моушн', 'p-odyssey'),"
        "('w-old', 'Старый монтаж', 'p-archive');"
        "INSERT INTO workset_items VALUES ('w-motion', 'adobe_after_effects', 0),"
        "('w-motion', 'davinci_resolve', 1), ('w-old', 'adobe_premiere', 0),"
        "('w-old', 'photoshop', 1);"
        "INSERT INTO achievements VALUES ('first_render', 1798600000);");
    const DayOfWork week[] = {
        {0, "blender", 1800, 1200, 300},
        {0, "davinci_resolve", 3600, 2400, 600},
        {0, "reaper", 7200, 4800, 1200},
        {1, "adobe_after_effects", 1800, 1200, 300},
        {1, "blender", 8100, 5400, 1350},
        {1, "reaper", 3600, 2400, 600},
        {2, "adobe_after_effects", 8100, 5400, 1350},
        {2, "davinci_resolve", 6300, 4200, 1050},
        {3, "blender", 10800, 7200, 1800},
        {3, "davinci_resolve", 2700, 1800, 450},
        {3, "reaper", 6300, 4200, 1050},
        {4, "adobe_after_effects", 10800, 7200, 1800},
        {4, "blender", 7200, 4800, 1200},
        {4, "reaper", 2700, 1800, 450},
        {5, "adobe_after_effects", 7200, 4800, 1200},
        {5, "davinci_resolve", 5400, 3600, 900},
        {6, "blender", 9900, 6600, 1650},
        {6, "davinci_resolve", 1800, 1200, 300},
        {6, "reaper", 5400, 3600, 900},
    };
    int n = 0;
    for (const auto& w : week) add_session(w, n++ % 2 == 0);
    harness.exec("UPDATE sessions SET reminder_dismissed = 1");
    auto onboarded = library::bodies::complete_onboarding(mutex);
    EXPECT_TRUE(onboarded.has_value()) << onboarded.error();
    auto active = projects::set_active_project(harness.t(), std::string("p-odyssey"));
    EXPECT_TRUE(active.has_value()) << active.error();

    const std::string resolve = (harness.dir.path() / "Blackmagic Design/Resolve.exe").string();
    harness.host.add_process({100, "blender.exe", testing::FakeHost::kOwnSession,
                              (harness.dir.path() / "Blender Foundation/blender.exe").string()});
    harness.host.add_process({101, "Resolve.exe", testing::FakeHost::kOwnSession, resolve});
    harness.host.add_window(100);
    harness.host.add_window(101);
    harness.front(100);
    harness.idle(4);
    harness.tick();
    for (int i = 0; i < 3; ++i) harness.after(2);
  }

  std::string stage(const std::string& relative) {
    const auto path = harness.dir.path() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "MZ";
    return path.string();
  }

  // One closed session from 09:00 (01:00 on the last day) of its day: active, then idle,
  // then in the background; started from the launcher or outside.
  void add_session(const DayOfWork& w, bool from_launcher) {
    const int64_t start = kFirstDay + w.day * kDay + (w.day == 6 ? 3600 : 9 * 3600);
    const int64_t idle_from = start + w.active;
    const int64_t background_from = idle_from + w.idle;
    const int64_t end = start + w.total;
    const std::string app = w.app;
    const std::string project = app == "adobe_after_effects" ? "'p-odyssey'" : "NULL";
    const std::string source = from_launcher ? "launcher" : "external";
    const int64_t id = harness.query(fmt::format(
        "INSERT INTO sessions (application_id, started_at, checkpoint_at, ended_at, "
        "total_seconds, active_seconds, idle_seconds, launch_source, close_reason, project_id) "
        "VALUES ('{}', {}, {}, {}, {}, {}, {}, '{}', 'closed', {}) RETURNING id",
        app, start, end, end, w.total, w.active, w.idle, source, project));
    harness.exec(fmt::format(
        "INSERT INTO session_intervals (session_id, started_at, ended_at, state) VALUES "
        "({0}, {1}, {2}, 1), ({0}, {2}, {3}, 2), ({0}, {3}, {4}, 0)",
        id, start, idle_from, background_from, end));
    if (from_launcher) {
      harness.exec(fmt::format("INSERT INTO launch_history VALUES ({}, '{}', {}, 'launcher')", id,
                               app, start));
    }
  }

  testing::ZoneScope zone;
  testing::TrackerHarness harness;
  tracker::TrackerMutex& mutex;
  projects::OverviewCache cache;
};

TEST_F(OverviewFixture, OverviewIsTheCommandsAnswer) {
  auto overview = projects::bodies::overview(mutex, cache, [](const std::string&) { return true; });
  EXPECT_EQ(answer_of(overview), read_fixture("overview.json").dump());
}

}  // namespace
}  // namespace cutloom
