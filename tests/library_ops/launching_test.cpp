#include "library_ops/launching.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "library/library_fixture.h"
#include "platform/canonical_path.h"
#include "support/error_lines.h"

namespace cutloom::library {
namespace {

using testing::error_of;
namespace fs = std::filesystem;

class LaunchingTest : public testing::LibraryFixture {
 protected:
  // Blender in the library with its executable staged and two stored arguments.
  std::string add_blender(const std::string& args = R"(["--factory-startup","C:\\My Scenes"])") {
    const std::string path = stage("Blender Foundation/Blender/blender.exe");
    exec(
        "UPDATE applications SET in_library = 1, deleted = 0, launchable = 1, executable_path = '" +
        path + "', args = '" + args + "' WHERE id = 'blender'");
    return path;
  }
  std::string last_manual_launch() {
    return rows("SELECT last_manual_launch FROM applications WHERE id = 'blender'").at(0);
  }
};

TEST_F(LaunchingTest, StartsTheCanonicalExecutableWithItsArgumentsAndTheExtraOneInItsFolder) {
  const std::string path = add_blender();
  ASSERT_EQ(error_of(spawn_application(t(), "blender", std::string("scene.blend"))), "ok");
  const auto starts = starter.starts();
  ASSERT_EQ(starts.size(), 1U);
  const std::string canonical = platform::canonical_path(path).value();
  EXPECT_EQ(starts[0].program, canonical);
  EXPECT_EQ(starts[0].arguments,
            (std::vector<std::string>{"--factory-startup", "C:\\My Scenes", "scene.blend"}));
  EXPECT_EQ(starts[0].working_directory, fs::path(canonical).parent_path().string());
  EXPECT_EQ(last_manual_launch(), std::to_string(harness.clock.unix_seconds()));
  ASSERT_EQ(t().pending_launches.count("blender"), 1U);
  EXPECT_EQ(t().pending_launches["blender"].process_id, 5000U);
  EXPECT_EQ(t().pending_launches["blender"].started, harness.clock.monotonic());
}

TEST_F(LaunchingTest, RefusalsStartNothingAndRecordNothing) {
  struct Case {
    std::string name;
    std::string setup;  // SQL run on top of add_blender's row
    std::string error;
  };
  const std::vector<Case> cases = {
      {"removed", "UPDATE applications SET deleted = 1", "Программа недоступна."},
      {"outside the library", "UPDATE applications SET in_library = 0", "Программа недоступна."},
      {"not launchable", "UPDATE applications SET launchable = 0", "Программа недоступна."},
      {"no path", "UPDATE applications SET executable_path = NULL",
       "Укажите путь к EXE в настройках программы."},
      {"moved", "UPDATE applications SET executable_path = executable_path || '.gone.exe'",
       "Укажите существующий EXE-файл."},
      {"unreadable list", "UPDATE applications SET args = '[\"a\", 1]'",
       "invalid type: integer `1`, expected a string at line 1 column 7"},
      {"trailing text", "UPDATE applications SET args = '[] x'",
       "trailing characters at line 1 column 4"},
      {"NUL in a restored argument", "UPDATE applications SET args = '[\"a\\u0000b\"]'",
       "Слишком длинные или недопустимые аргументы запуска."},
  };
  for (const auto& c : cases) {
    add_blender();
    exec("UPDATE applications SET last_manual_launch = NULL WHERE id = 'blender'");
    exec(c.setup + " WHERE id = 'blender'");
    EXPECT_EQ(error_of(spawn_application(t(), "blender")), c.error) << c.name;
    EXPECT_TRUE(starter.starts().empty()) << c.name;
    EXPECT_EQ(last_manual_launch(), "null") << c.name;
    EXPECT_TRUE(t().pending_launches.empty()) << c.name;
  }
}

TEST_F(LaunchingTest, AFailedStartLeavesNoPendingLaunchAndNoLaunchTime) {
  add_blender();
  starter.fail_with("Exec format error (os error 8)");
  EXPECT_EQ(error_of(spawn_application(t(), "blender")), "Exec format error (os error 8)");
  EXPECT_TRUE(t().pending_launches.empty());
  EXPECT_EQ(last_manual_launch(), "null");
}

TEST_F(LaunchingTest, AFailedLaunchTimeIsOnlyWrittenToTheErrorStream) {
  add_blender();
  exec(
      "CREATE TEMP TRIGGER refuse BEFORE UPDATE OF last_manual_launch ON applications "
      "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  testing::ErrorLines lines;
  EXPECT_EQ(error_of(spawn_application(t(), "blender")), "ok");
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"Launch history: disk says no\n"}));
  EXPECT_EQ(t().pending_launches.count("blender"), 1U);
}

TEST_F(LaunchingTest, PendingLaunchAgesOnTheMonotonicClock) {
  struct Case {
    int64_t age_millis;  // negative: the instant lies after now
    bool in_progress;
    bool kept_by_prune;
  };
  const std::vector<Case> cases = {
      {0, true, true},       {3'999, true, true},    {4'000, false, true},      {-1, true, true},
      {29'999, false, true}, {30'000, false, false}, {3'600'000, false, false},
  };
  for (const auto& c : cases) {
    const auto now = harness.clock.monotonic();
    t().pending_launches = {{"blender", {42, now - std::chrono::milliseconds(c.age_millis)}}};
    EXPECT_EQ(launch_in_progress(t(), "blender"), c.in_progress) << c.age_millis;
    EXPECT_FALSE(launch_in_progress(t(), "maya"));
    prune_pending_launches(t());
    EXPECT_EQ(t().pending_launches.count("blender"), c.kept_by_prune ? 1U : 0U) << c.age_millis;
  }
}

TEST_F(LaunchingTest, AStartPrunesOldLaunchesAndReplacesItsOwn) {
  add_blender();
  const auto now = harness.clock.monotonic();
  t().pending_launches = {{"maya", {1, now - std::chrono::seconds(30)}},
                          {"unity", {2, now - std::chrono::seconds(29)}},
                          {"blender", {3, now - std::chrono::seconds(10)}}};
  ASSERT_EQ(error_of(spawn_application(t(), "blender")), "ok");
  EXPECT_EQ(t().pending_launches.count("maya"), 0U);
  EXPECT_EQ(t().pending_launches.count("unity"), 1U);
  EXPECT_EQ(t().pending_launches["blender"].process_id, 5000U);
}

TEST_F(LaunchingTest, ActivatingASlowStarterStartsOnceUntilTheGuardRunsOut) {
  add_blender();
  EXPECT_EQ(bodies::activate_application(mutex, "blender").value_or("?"), "started");
  harness.clock.advance(1);
  EXPECT_EQ(error_of(bodies::activate_application(mutex, "blender")),
            "Запуск программы уже выполняется.");
  harness.clock.advance(3);
  EXPECT_EQ(bodies::activate_application(mutex, "blender").value_or("?"), "started");
  EXPECT_EQ(starter.starts().size(), 2U);
  EXPECT_EQ(rows("SELECT kind, item_id FROM launcher_recents"),
            (std::vector<std::string>{"app|blender"}));
}

TEST_F(LaunchingTest, LaunchTrustsTheLastTickWhileActivationLooksAfresh) {
  add_blender();
  harness.run(100, "blender.exe");
  harness.tick();
  harness.quit(100);  // it has just exited; the last tick still saw it
  EXPECT_EQ(error_of(bodies::launch_application(mutex, "blender")), "Программа уже запущена.");
  EXPECT_EQ(bodies::activate_application(mutex, "blender").value_or("?"), "started");
  EXPECT_EQ(error_of(bodies::launch_application(mutex, "blender")), "Программа уже запущена.");
  harness.tick();
  EXPECT_EQ(error_of(bodies::launch_application(mutex, "blender")),
            "Запуск программы уже выполняется.");
}

TEST_F(LaunchingTest, ARunningApplicationIsBroughtForwardAlsoWithTrackingOff) {
  add_blender();
  exec("UPDATE applications SET tracking = 0 WHERE id = 'blender'");
  harness.run(100, "blender.exe");
  const auto window = harness.host.add_window(100);
  EXPECT_EQ(bodies::activate_application(mutex, "blender").value_or("?"), "focused");
  EXPECT_EQ(harness.host.foreground_requests(), (std::vector<platform::WindowHandle>{window}));
  EXPECT_TRUE(starter.starts().empty());
  EXPECT_EQ(rows("SELECT kind, item_id FROM launcher_recents"),
            (std::vector<std::string>{"app|blender"}));
}

TEST_F(LaunchingTest, ActivationRefusesWhatIsNotInTheLibrary) {
  EXPECT_EQ(error_of(bodies::activate_application(mutex, "blender")), "Программа недоступна.");
  EXPECT_EQ(error_of(bodies::activate_application(mutex, "nobody")), "Программа недоступна.");
  EXPECT_TRUE(rows("SELECT * FROM launcher_recents").empty());
}

TEST_F(LaunchingTest, TheTickMarksTheStartedProcessAsLaunchedFromTheLauncher) {
  const std::string path = add_blender();
  ASSERT_EQ(error_of(bodies::launch_application(mutex, "blender")), "ok");
  harness.host.add_process({5000, "blender.exe", testing::FakeHost::kOwnSession, path});
  harness.after(2);
  EXPECT_EQ(rows("SELECT application_id, launch_source FROM sessions"),
            (std::vector<std::string>{"blender|launcher"}));
  EXPECT_EQ(rows("SELECT source FROM launch_history"), (std::vector<std::string>{"launcher"}));
  EXPECT_TRUE(t().pending_launches.empty());
}

TEST(ExecutableFolder, IsTheFolderOfEitherSeparator) {
  EXPECT_EQ(executable_folder(R"(\\?\C:\Apps\Blender\blender.exe)"), R"(\\?\C:\Apps\Blender)");
  EXPECT_EQ(executable_folder(R"(\\?\C:\tool.exe)"), R"(\\?\C:\)");
  EXPECT_EQ(executable_folder("/opt/Tool/tool.exe"), "/opt/Tool");
  EXPECT_EQ(executable_folder("/tool.exe"), "/");
}

}  // namespace
}  // namespace cutloom::library
