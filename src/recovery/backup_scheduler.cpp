/*
 * Runs a loop that makes at most one successful automatic copy per local day. run_backup_round
 * does one pass and says whether to go on, run_backup_scheduler repeats it with a sleep between
 * passes, and spawn_backup_scheduler puts that loop on its own thread.
 */
#include "recovery/backup_scheduler.h"

#include <exception>
#include <system_error>
#include <thread>

#include "common/error_line.h"

namespace cutloom::recovery {

BackupRound run_backup_round(Recovery& recovery, tracker::TrackerMutex& tracker_mutex,
                             const Clock& clock, BackupSchedulerState& state) {
  bool enabled = false;
  {
    auto tracker = tracker_mutex.lock();
    if (!tracker || (*tracker)->closed) return BackupRound::kStop;
    enabled = (*tracker)->settings.automatic_backups;
  }
  const calendar::LocalDate today = calendar::local_date(clock.unix_seconds());
  // last_copy lives only in memory, so the first enabled round after a start calls
  // make_automatic_backup even if today's file exists; that call then only prunes.
  if (!enabled || state.last_copy == today) return BackupRound::kContinue;
  const Status made = make_automatic_backup(recovery, today);
  if (made) {
    state.last_copy = today;
    set_automatic_error(recovery, std::nullopt);
  } else {
    set_automatic_error(recovery, made.error());
  }
  return BackupRound::kContinue;
}

void run_backup_scheduler(Recovery& recovery, tracker::TrackerMutex& tracker_mutex,
                          const Clock& clock, std::chrono::milliseconds period) {
  BackupSchedulerState state;
  // An exception leaving a thread's function would terminate the whole program, so it is written
  // out here and only the backups end.
  try {
    while (run_backup_round(recovery, tracker_mutex, clock, state) == BackupRound::kContinue) {
      std::this_thread::sleep_for(period);
    }
  } catch (const std::exception& error) {
    write_error_line("Backup: ", error.what());
  } catch (...) {
    write_error_line("Backup: ", "unexpected failure");
  }
}

Status spawn_backup_scheduler(Recovery& recovery, tracker::TrackerMutex& tracker_mutex,
                              const Clock& clock) {
  try {
    std::thread([&recovery, &tracker_mutex, &clock] {
      run_backup_scheduler(recovery, tracker_mutex, clock);
    }).detach();
  } catch (const std::system_error& error) {
    return fail(os_error_text(error.code()));
  }
  return ok();
}

}  // namespace cutloom::recovery
