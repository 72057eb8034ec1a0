#include "desktop/setup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/error_lines.h"
#include "support/headless_shell.h"
#include "support/temp_dir.h"

namespace cutloom::desktop {
namespace {

using testing::HeadlessApp;
using testing::TempDir;

// Steps that record their order and fail where asked.
struct Recorder {
  // A step pushes its word before it decides to fail, so the failing step is the last word in the
  // list.
  std::vector<std::string> order;
  // Empty lets the steps succeed. The account, recovery and update steps return nothing, so naming
  // one of them here changes nothing.
  std::string fail_at;
  // The switcher's shortcut comes first, the launcher's second; an empty string means no shortcut.
  SavedShortcuts shortcuts{"Ctrl+Alt+K", "Ctrl+K"};
  // Stays empty until the update step runs, so comparing it with a bool also fails when that step
  // was not reached.
  std::optional<bool> startup_window;

  SetupSteps steps(const std::filesystem::path& folder) {
    SetupSteps s;
    s.account = [this](shell::App&) { order.push_back("account"); };
    s.data_folder = [this, folder]() -> Result<std::filesystem::path> {
      order.push_back("folder");
      if (fail_at == "folder") return fail("no folder");
      return folder;
    };
    s.guard_store = [this, folder](const std::filesystem::path& guarded) -> Status {
      order.push_back("guard");
      EXPECT_EQ(guarded, folder);
      EXPECT_TRUE(std::filesystem::is_directory(folder));
      if (fail_at == "guard") return fail("another instance uses the store");
      return ok();
    };
    s.open_store = [this, folder](shell::App&, const std::filesystem::path& database) -> Status {
      order.push_back("store");
      EXPECT_EQ(database, folder / "cutloom.sqlite3");
      EXPECT_TRUE(std::filesystem::is_directory(folder));
      if (fail_at == "store") return fail("store too new");
      return ok();
    };
    s.open_tracker = [this](shell::App&) -> Result<SavedShortcuts> {
      order.push_back("tracker");
      if (fail_at == "tracker") return fail("bad preferences");
      return shortcuts;
    };
    s.recovery = [this, folder](shell::App&, const std::filesystem::path& backups,
                                const std::filesystem::path&) {
      order.push_back("recovery");
      EXPECT_EQ(backups, folder / "backups");
      EXPECT_FALSE(std::filesystem::exists(backups));  // made by the first backup
    };
    s.build_tray = [this](shell::App& app) -> Status {
      // The palettes' shortcuts are registered by now.
      order.push_back("tray:" + std::to_string(dynamic_cast<HeadlessApp&>(app).shortcuts.size()));
      if (fail_at == "tray") return fail("no tray");
      return ok();
    };
    s.spawn_backup_scheduler = [this](shell::App&) -> Status {
      order.push_back("backups");
      if (fail_at == "backups") return fail("no thread");
      return ok();
    };
    s.begin_startup_update = [this](shell::App&, bool window) {
      order.push_back("update");
      startup_window = window;
    };
    return s;
  }
};

TEST(Setup, RunsTheStepsInOrderAndAFailingStepEndsStartUp) {
  struct Case {
    const char* fail_at;
    const char* message;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {"",
       "",
       {"account", "folder", "guard", "store", "tracker", "recovery", "tray:2", "backups",
        "update"}},
      {"folder", "no folder", {"account", "folder"}},
      // A second tracker on the same store never opens it.
      {"guard", "another instance uses the store", {"account", "folder", "guard"}},
      {"store", "store too new", {"account", "folder", "guard", "store"}},
      {"tracker", "bad preferences", {"account", "folder", "guard", "store", "tracker"}},
      {"tray", "no tray", {"account", "folder", "guard", "store", "tracker", "recovery", "tray:2"}},
      {"backups",
       "no thread",
       {"account", "folder", "guard", "store", "tracker", "recovery", "tray:2", "backups"}},
  };
  for (const auto& c : cases) {
    TempDir temp;
    HeadlessApp app;
    Recorder recorder;
    recorder.fail_at = c.fail_at;
    auto result = setup_app(app, recorder.steps(temp.path() / "a" / "b"), {"cutloom-desktop"});
    EXPECT_EQ(recorder.order, c.order) << c.fail_at;
    EXPECT_EQ(result ? std::string() : result.error(), c.message);
    EXPECT_EQ(static_cast<bool>(app.action_listener), result.has_value() || c.order.size() > 6);
    for (const auto& [label, window] : app.windows) EXPECT_FALSE(window->visible) << label;
  }
}

TEST(Setup, AnUncreatableDataFolderEndsStartUpNamingThePath) {
  TempDir temp;
  // A regular file where a parent directory is needed makes the creation fail with "Not a
  // directory".
  std::filesystem::path blocker = temp.path() / "file";
  { std::ofstream(blocker) << "x"; }
  HeadlessApp app;
  Recorder recorder;
  auto result = setup_app(app, recorder.steps(blocker / "data"), {"cutloom-desktop"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cannot create the data folder " + (blocker / "data").string() +
                                ": Not a directory (os error 20)");
  // The store step is absent: the directory is created before anything is opened in it.
  EXPECT_EQ(recorder.order, (std::vector<std::string>{"account", "folder"}));
}

TEST(Setup, AShortcutThatCannotBeRegisteredIsOneLineAndStartUpGoesOn) {
  TempDir temp;
  HeadlessApp app;
  Recorder recorder;
  recorder.shortcuts = {"Ctrl+K", ""};  // not a switcher choice; no launcher shortcut
  // Created before setup_app, so that the line written during start-up is collected.
  testing::ErrorLines errors;
  auto result = setup_app(app, recorder.steps(temp.path()), {"cutloom-desktop"});
  ASSERT_TRUE(result);
  EXPECT_EQ(errors.lines,
            std::vector<std::string>{"switcher shortcut: Выберите сочетание из списка.\n"});
  // Neither shortcut is registered: the switcher's was refused, and the empty launcher one was
  // skipped without a line of its own.
  EXPECT_TRUE(app.shortcuts.empty());

  // Both registered: the handler toggles the right palette.
  HeadlessApp second;
  Recorder both;
  ASSERT_TRUE(setup_app(second, both.steps(temp.path()), {"cutloom-desktop"}));
  second.press("Ctrl+Alt+K");
  EXPECT_TRUE(second.win("switcher").visible);
  second.press("Ctrl+K");
  EXPECT_TRUE(second.win("launcher").visible);
}

// The flag counts at any position, even the first, but only as a whole argument: other case, added
// spaces, a value or a single dash defeat it. Each case is checked directly and again through
// setup_app.
TEST(Setup, TheBackgroundSwitchIsOneExactArgument) {
  struct Case {
    std::vector<std::string> arguments;
    bool background;
  };
  const Case cases[] = {
      {{"cutloom-desktop", "--background"}, true},
      {{"cutloom-desktop", "--x", "--background", "y"}, true},
      {{"--background"}, true},
      {{"cutloom-desktop"}, false},
      {{"cutloom-desktop", "--Background"}, false},
      {{"cutloom-desktop", "--background "}, false},
      {{"cutloom-desktop", " --background"}, false},
      {{"cutloom-desktop", "--background=1"}, false},
      {{"cutloom-desktop", "-background"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_background_flag(c.arguments), c.background);
    TempDir temp;
    HeadlessApp app;
    Recorder recorder;
    ASSERT_TRUE(setup_app(app, recorder.steps(temp.path()), c.arguments));
    EXPECT_EQ(recorder.startup_window, !c.background);
  }
}

TEST(Setup, WithoutAnUpdateFlowTheMainWindowShowsUnlessInTheBackground) {
  for (bool background : {false, true}) {
    TempDir temp;
    HeadlessApp app;
    Recorder recorder;
    auto steps = recorder.steps(temp.path());
    // With this step empty, setup_app must not call it and has to settle the windows itself.
    steps.begin_startup_update = nullptr;
    std::vector<std::string> arguments{"cutloom-desktop"};
    if (background) arguments.push_back("--background");
    ASSERT_TRUE(setup_app(app, steps, arguments));
    EXPECT_EQ(app.win("main").visible, !background);
    // win still reaches the destroyed window for inspection, while the ordinary lookup no longer
    // finds it.
    EXPECT_TRUE(app.win("startup").destroyed);
    EXPECT_FALSE(app.window("startup"));
  }
}

// The ready and exit-requested events must leave the counter at 0; kExit raises it once.
TEST(Setup, OnlyTheExitEventClosesTheSessions) {
  HeadlessApp app;
  int closed = 0;
  SetupSteps steps;
  steps.close_tracker_on_exit = [&](shell::App&) { ++closed; };
  handle_run_event(app, steps, RunEvent::kReady);
  handle_run_event(app, steps, RunEvent::kExitRequested);
  EXPECT_EQ(closed, 0);
  handle_run_event(app, steps, RunEvent::kExit);
  EXPECT_EQ(closed, 1);
  handle_run_event(app, SetupSteps{}, RunEvent::kExit);  // nothing registered: nothing done
}

}  // namespace
}  // namespace cutloom::desktop
