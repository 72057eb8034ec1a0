// The backup thread: every 30 seconds it reads `automaticBackups` under the tracker lock,
// releases it at once, and makes the day's automatic copy when the local date differs
// from that of its last successful copy; a failure is remembered for backup_status and
// retried on the next round.
//
// run_backup_scheduler is the thread's body (started detached by spawn_backup_scheduler at
// setup) and ends when the tracker is closed or its lock poisoned. It never holds the
// tracker lock while it copies, and takes the operation lock only inside
// make_automatic_backup, so the lock order of the restore is kept.
#pragma once

#include <chrono>
#include <optional>

#include "common/calendar.h"
#include "common/clock.h"
#include "recovery/backups.h"
#include "tracker/tracker.h"

namespace cutloom::recovery {

inline constexpr std::chrono::seconds kBackupPeriod{30};

// Kept by the thread between rounds: the date of this run's last successful copy.
struct BackupSchedulerState {
  std::optional<calendar::LocalDate> last_copy;
};

enum class BackupRound { kContinue, kStop };

BackupRound run_backup_round(Recovery& recovery, tracker::TrackerMutex& tracker_mutex,
                             const Clock& clock, BackupSchedulerState& state);

void run_backup_scheduler(Recovery& recovery, tracker::TrackerMutex& tracker_mutex,
                          const Clock& clock, std::chrono::milliseconds period = kBackupPeriod);

// Starts run_backup_scheduler on a detached thread; all three outlive it (they live until
// the program ends). The failure is the system's text when no thread can be started.
Status spawn_backup_scheduler(Recovery& recovery, tracker::TrackerMutex& tracker_mutex,
                              const Clock& clock);

}  // namespace cutloom::recovery
