/*
 * Opens and hides the launcher and the switcher through shared functions, a flag choosing between
 * them (true is the launcher), and changes their shortcuts under the tracker lock.
 */
#include "desktop/palette_commands.h"

#include "desktop/quick_windows.h"
#include "tracker/settings_changes.h"

namespace cutloom::desktop {

Status open_launcher(shell::App& app) { return open_quick_window(app, true); }
Status open_switcher(shell::App& app) { return open_quick_window(app, false); }
Status close_launcher(shell::App& app) { return hide_quick_window(app, true); }
Status close_switcher(shell::App& app) { return hide_quick_window(app, false); }

Status set_global_shortcut(tracker::TrackerMutex& mutex, shell::App& app, std::string shortcut,
                           std::optional<bool> launcher) {
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(guard.error());
  tracker::Tracker& tracker = **guard;
  const bool for_launcher = launcher.value_or(false);
  // Copied, because the callback below may replace the settings while change_quick_shortcut still
  // holds the old value.
  const std::string current =
      for_launcher ? tracker.settings.launcher_shortcut : tracker.settings.global_shortcut;
  return change_quick_shortcut(
      app, for_launcher, current, shortcut, [&](const std::string& value) -> Status {
        // Edits a copy, so the live settings change only through apply_settings. The tracker lock
        // is already held here and must not be taken again.
        Settings changed = tracker.settings;
        (for_launcher ? changed.launcher_shortcut : changed.global_shortcut) = value;
        auto applied = tracker::apply_settings(tracker, std::move(changed));
        if (!applied) return fail(applied.error());
        return ok();
      });
}

}  // namespace cutloom::desktop
