#include "desktop/setup.h"

#include <algorithm>
#include <system_error>

#include "common/error_line.h"
#include "desktop/quick_windows.h"
#include "desktop/window_rules.h"
#include "platform/host.h"

namespace cutloom::desktop {

bool has_background_flag(const std::vector<std::string>& arguments) {
  return std::ranges::find(arguments, "--background") != arguments.end();
}

// The start-up window goes in both cases. With false no main window is opened, which is how a
// background start stays in the tray.
void show_startup_or_main(shell::App& app, bool startup_window) {
  if (auto startup = app.window("startup")) (void)startup->destroy();
  if (startup_window) show_main_window(app, std::nullopt);
}

Status setup_app(shell::App& app, const SetupSteps& steps,
                 const std::vector<std::string>& arguments) {
  if (steps.account) steps.account(app);

  auto folder = steps.data_folder();
  if (!folder) return fail(folder.error());
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  // The system's text alone ("Not a directory") does not say which folder it means.
  if (error) {
    return fail("cannot create the data folder " + folder->string() + ": " +
                platform::os_error(error.message(), error.value()));
  }
  if (steps.guard_store) CUTLOOM_TRY(steps.guard_store(*folder));
  const auto database = *folder / "cutloom.sqlite3";
  const auto backups = *folder / "backups";

  if (steps.open_store) CUTLOOM_TRY(steps.open_store(app, database));
  SavedShortcuts shortcuts;
  if (steps.open_tracker) {
    auto opened = steps.open_tracker(app);
    if (!opened) return fail(opened.error());
    shortcuts = *opened;
  }
  if (steps.recovery) steps.recovery(app, backups, database);

  app.set_notification_action_listener(handle_notification_action);

  for (bool launcher : {false, true}) {
    const std::string& saved = launcher ? shortcuts.launcher : shortcuts.switcher;
    if (saved.empty()) continue;
    if (auto registered = replace_quick_shortcut(app, launcher, "", saved); !registered) {
      write_error_line(std::string(quick_window(launcher).label) + " shortcut: ",
                       registered.error());
    }
  }

  if (steps.build_tray) CUTLOOM_TRY(steps.build_tray(app));
  if (steps.spawn_backup_scheduler) CUTLOOM_TRY(steps.spawn_backup_scheduler(app));

  bool startup_window = !has_background_flag(arguments);
  if (steps.begin_startup_update) {
    steps.begin_startup_update(app, startup_window);
  } else {
    show_startup_or_main(app, startup_window);
  }
  return ok();
}

void handle_run_event(shell::App& app, const SetupSteps& steps, RunEvent event) {
  // An exit request is ignored, since only the final exit event closes the tracker.
  if (event != RunEvent::kExit) return;
  if (steps.close_tracker_on_exit) steps.close_tracker_on_exit(app);
}

}  // namespace cutloom::desktop
