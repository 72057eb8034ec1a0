// The tracker thread: every 2 seconds it takes the tracker lock, runs the tick, lets the
// tray collect its texts, checks the unassigned-time reminder when its deadline passed,
// releases the lock, then shows the reminder and refreshes the tray.
//
// run_tracker_loop is the thread's body and takes the lock itself each round; it ends
// when the lock is poisoned or the tracker was closed. run_tracker_round is one round,
// for tests that drive the loop without sleeping.
#pragma once

#include <chrono>

#include "common/clock.h"
#include "tracker/tracker.h"
#include "tracker/tray_sink.h"

namespace cutloom::tracker {

inline constexpr std::chrono::seconds kTrackerPeriod{2};
inline constexpr std::chrono::seconds kReminderRetry{20};
inline constexpr std::chrono::seconds kReminderAfterAnnouncement{300};

inline constexpr std::string_view kReminderTitle = "Время без проекта";
inline constexpr std::string_view kReminderBodySuffix =
    " · Откройте Cutloom, чтобы привязать записанное время.";

// Kept by the thread between rounds.
struct TrackerLoopState {
  // Monotonic; the first round checks.
  std::chrono::nanoseconds reminder_deadline{0};
};

enum class RoundResult { kContinue, kStop };

RoundResult run_tracker_round(TrackerMutex& mutex, TraySink& tray, const Clock& clock,
                              TrackerLoopState& state);

// Never returns before the tracker is closed or its lock poisoned.
void run_tracker_loop(TrackerMutex& mutex, TraySink& tray, const Clock& clock,
                      std::chrono::milliseconds period = kTrackerPeriod);

}  // namespace cutloom::tracker
