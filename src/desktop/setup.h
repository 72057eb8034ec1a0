// Start-up and exit: the setup step that the shell runs once before its event loop, the
// `--background` switch, and the run-event callback that closes the open sessions when
// the program exits.
//
// The subsystems that setup wires (account, store, tracker, backups, tray, start-up
// update) come in as SetupSteps, so that the order and the failure rules live here and
// the program, and the tests, choose the bodies. Runs on the event-loop thread; the
// steps take the locks they need themselves.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/app.h"

namespace cutloom::desktop {

// The saved palette shortcuts, copied from the tracker's settings.
struct SavedShortcuts {
  std::string switcher;  // `globalShortcut`
  std::string launcher;  // `launcherShortcut`
};

struct SetupSteps {
  // 1-2: builds and registers the account state, starts its background tasks.
  std::function<void(shell::App&)> account;
  // 3: the data folder (local application data joined with the identifier).
  std::function<Result<std::filesystem::path>()> data_folder;
  // 4a: guards the store in the data folder for the program's life; a failure (another
  // tracker holds it) ends start-up before the store is opened.
  std::function<Status(const std::filesystem::path& folder)> guard_store;
  // 5: opens and migrates the store at the database file.
  std::function<Status(shell::App&, const std::filesystem::path& database)> open_store;
  // 6-7: builds the tracker over the opened store, registers it behind its mutex and
  // gives the saved shortcuts.
  std::function<Result<SavedShortcuts>(shell::App&)> open_tracker;
  // 8: builds and registers the backup state.
  std::function<void(shell::App&, const std::filesystem::path& backups,
                     const std::filesystem::path& database)>
      recovery;
  // 11: the tray, which starts the tracker thread.
  std::function<Status(shell::App&)> build_tray;
  // 12: the backup thread; a failure to start it is fatal.
  std::function<Status(shell::App&)> spawn_backup_scheduler;
  // 14: shows the start-up window or the main window when asked, starts the update task.
  std::function<void(shell::App&, bool startup_window)> begin_startup_update;
  // Runs on exit under the tracker lock (when registered and not poisoned).
  std::function<void(shell::App&)> close_tracker_on_exit;
};

inline constexpr std::string_view kInitializationFailed = "Cutloom Desktop initialization failed";
inline constexpr int kFatalExitCode = 101;

bool has_background_flag(const std::vector<std::string>& arguments);

// Without an update subsystem: the main window is shown when asked, the start-up
// window is closed.
void show_startup_or_main(shell::App& app, bool startup_window);

Status setup_app(shell::App& app, const SetupSteps& steps,
                 const std::vector<std::string>& arguments);

enum class RunEvent { kReady, kExitRequested, kExit };

void handle_run_event(shell::App& app, const SetupSteps& steps, RunEvent event);

}  // namespace cutloom::desktop
