/*
 * Runs the tracker round by round until the tracker is closed or its lock can't be had. Each round
 * does its store work under the lock and keeps a due reminder in a local, so that the notification
 * and the tray update happen after the lock is released. A failed tick or reminder check is logged
 * and the loop goes on; an exception ends it.
 */
#include "tracker/tracker_loop.h"

#include <exception>
#include <optional>
#include <thread>

#include "common/error_line.h"
#include "tracker/reminder.h"
#include "tracker/tick.h"

namespace cutloom::tracker {

RoundResult run_tracker_round(TrackerMutex& mutex, TraySink& tray, const Clock& clock,
                              TrackerLoopState& state) {
  std::optional<SessionRow> announce;
  {
    auto guard = mutex.lock();
    if (!guard) return RoundResult::kStop;
    Tracker& tracker = **guard;
    if (tracker.closed) return RoundResult::kStop;

    auto ticked = run_tracker_tick(tracker);
    // The old value of `available` tells whether this failure is the first, so it must be read
    // before it is cleared below.
    if (!ticked) {
      // Only the first failure after a success is worth a line.
      if (tracker.live.available) write_error_line("Tracker: ", ticked.error());
      tracker.live.available = false;
      tracker.live.observation_failed = true;
    }
    tray.collect(tracker);

    if (clock.monotonic() >= state.reminder_deadline) {
      auto checked = check_unassigned_reminder(tracker);
      if (!checked) {
        write_error_line("Unassigned reminder: ", checked.error());
      } else {
        announce = std::move(*checked);
      }
      // Counted from the end of the check: at 100 s, an announcement sets the next check to 400 s,
      // while nothing to announce or a failed check sets it to 120 s.
      state.reminder_deadline =
          clock.monotonic() + (announce ? std::chrono::nanoseconds(kReminderAfterAnnouncement)
                                        : std::chrono::nanoseconds(kReminderRetry));
    }
  }

  if (announce) {
    shell::Notification notification;
    notification.title = kReminderTitle;
    notification.body = announce->app_name + std::string(kReminderBodySuffix);
    notification.extra = nlohmann::json{{"feature", "unassigned"}};
    auto shown = tray.notify(notification);
    if (!shown) write_error_line("Unassigned notification: ", shown.error());
  }
  tray.apply();
  return RoundResult::kContinue;
}

void run_tracker_loop(TrackerMutex& mutex, TraySink& tray, const Clock& clock,
                      std::chrono::milliseconds period) {
  TrackerLoopState state;
  state.reminder_deadline = clock.monotonic();
  try {
    while (run_tracker_round(mutex, tray, clock, state) == RoundResult::kContinue) {
      // The pause follows the work, so rounds start one period plus the round's own duration
      // apart.
      std::this_thread::sleep_for(period);
    }
  } catch (const std::exception& error) {
    // The guard poisoned the mutex on the way out; commands now answer that the tracker
    // is unavailable, and this thread ends.
    write_error_line("Tracker: ", error.what());
  } catch (...) {
    write_error_line("Tracker: ", "unexpected failure");
  }
}

}  // namespace cutloom::tracker
