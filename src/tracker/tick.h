// The tracker tick: turns two consecutive readings of the session into stored time. For
// every tracked application that runs it keeps one open session, credits the seconds
// between the readings as active, running or idle intervals, closes sessions of
// applications that stopped (and all of them after a gap in observation), opens sessions
// for new ones with their launch source, and lets the library learn what runs.
//
// run_tracker_tick is called by the tracker thread every 2 seconds with the tracker lock
// held; all its store changes form one transaction, and on failure no tracker field moves
// (apart from an automatic end of a timed pause), so the next tick retries the same span.
#pragma once

#include <chrono>
#include <vector>

#include "common/result.h"
#include "database/sqlite.h"
#include "tracker/tracker.h"
#include "windows_host/windows_host.h"

namespace cutloom::tracker {

// Pending launches are used, and kept, this long.
inline constexpr std::chrono::seconds kPendingLaunchLifetime{30};
// Achievements are awarded at most this often while tracking.
inline constexpr std::chrono::seconds kAchievementsInterval{30};

// Enabled rules with their application, in order of precedence: rules with a path first,
// then those of applications not deleted, then by application id.
Result<std::vector<windows_host::ProcessRule>> load_process_rules(database::Connection& db);

// Whether the program's own start of an application explains one of its processes now.
bool matches_pending_launch(const PendingLaunch& launch,
                            const windows_host::RunningApplication& running,
                            std::chrono::nanoseconds now_instant);

Status run_tracker_tick(Tracker& tracker);

}  // namespace cutloom::tracker
