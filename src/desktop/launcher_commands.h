// The launcher's way out for an application that cannot be started: the body of
// `repair_from_launcher`, which hands the application over to the main window's dialog
// for choosing a new executable.
//
// A synchronous command on the event-loop thread. It takes the tracker lock only to read
// the library and releases it before it touches any window. Nothing here throws.
#pragma once

#include <string>

#include "common/result.h"
#include "shell/app.h"
#include "tracker/tracker.h"

namespace cutloom::desktop {

inline constexpr char kMainWindowUnavailable[] = "Главное окно недоступно.";

// Hides the launcher, shows the main window and emits `launcher-repair` with the
// application's library record.
Status repair_from_launcher(shell::App& app, tracker::TrackerMutex& mutex, std::string id);

}  // namespace cutloom::desktop
