// The command bodies of the palettes: opening and closing the launcher and the switcher
// from a page, and changing a palette's global shortcut together with its setting.
//
// Synchronous commands: the command layer runs them on the event-loop thread.
// set_global_shortcut takes the tracker lock itself and holds it to the end, because the
// setting is written through the tracker; the others take no lock.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "shell/app.h"
#include "tracker/tracker.h"

namespace cutloom::desktop {

Status open_launcher(shell::App& app);
Status open_switcher(shell::App& app);
Status close_launcher(shell::App& app);
Status close_switcher(shell::App& app);

// `launcher` true changes `launcherShortcut`; false, null or missing `globalShortcut`.
Status set_global_shortcut(tracker::TrackerMutex& mutex, shell::App& app, std::string shortcut,
                           std::optional<bool> launcher);

}  // namespace cutloom::desktop
