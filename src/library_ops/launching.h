// Launching library applications: the one routine that starts an application's
// executable with its stored arguments, the pending launches behind the 4-second guard
// against double starts (kept 30 seconds, so the tracker tick can tell that a session was
// started from the launcher), and the bodies of `launch_application` and
// `activate_application` (bring a running application forward, or start it).
//
// spawn_application, launch_in_progress and prune_pending_launches expect the tracker
// lock held by their caller (launching, continuing a project, running a workset); the
// bodies take it themselves. The tick sees a launch either completely recorded or not at
// all. Nothing here throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "tracker/tracker.h"

namespace cutloom::library {

inline constexpr std::string_view kApplicationUnavailable = "Программа недоступна.";
inline constexpr std::string_view kNoExecutablePath = "Укажите путь к EXE в настройках программы.";
inline constexpr std::string_view kAlreadyRunning = "Программа уже запущена.";
inline constexpr std::string_view kLaunchInProgress = "Запуск программы уже выполняется.";
inline constexpr std::string_view kLaunchArgumentsMessage =
    "Слишком длинные или недопустимые аргументы запуска.";

// A launch counts as in progress below this age in whole seconds.
inline constexpr int64_t kLaunchGuardSeconds = 4;

// Starts the library application's executable: its stored arguments, then `extra` when
// given, in the executable's folder. On success stamps `last_manual_launch` (a failed
// stamp is only written to standard error) and records the pending launch; a failed
// start leaves neither.
Status spawn_application(tracker::Tracker& tracker, std::string_view id,
                         const std::optional<std::string>& extra = std::nullopt);

// Whether a launch of the application is younger than 4 whole seconds, or its instant
// lies after now.
bool launch_in_progress(const tracker::Tracker& tracker, std::string_view id);

// Drops the pending launches 30 whole seconds old or older.
void prune_pending_launches(tracker::Tracker& tracker);

// The folder holding an executable path (either separator), as its working directory.
std::string executable_folder(std::string_view path);

namespace bodies {
Status launch_application(tracker::TrackerMutex& mutex, std::string id);
// "focused" or "started".
Result<std::string> activate_application(tracker::TrackerMutex& mutex, std::string id);
}  // namespace bodies

}  // namespace cutloom::library
