#include "recovery/restore.h"

#include <sqlite3.h>

#include <optional>

#include "common/error_line.h"
#include "recovery/restore_validation.h"

namespace cutloom::recovery {

Settings merge_restored_settings(const Settings& from_backup, const Settings& live) {
  Settings merged = from_backup;
  merged.autostart = live.autostart;
  merged.automatic_backups = live.automatic_backups;
  merged.global_shortcut = live.global_shortcut;
  merged.launcher_shortcut = live.launcher_shortcut;
  return settings_within_bounds(std::move(merged));
}

Result<tracker::StoredTrackerState> read_restored_state(database::Connection& copy,
                                                        const Clock& clock) {
  return tracker::read_stored_tracker_state(copy, clock);
}

namespace {

// Holds the connection's automatic checkpoints off while the page copy writes the whole
// store into its log. SQLite makes such a checkpoint when the next statement ends, which
// for the tracker's connection is a tick's, with the tracker lock held; the restore folds
// the log beside the tracker instead (fold_log_aside). Before the checkpoints are let on
// again, one statement takes the count of frames the copy wrote while they are still off.
class CheckpointsHeldOff {
 public:
  explicit CheckpointsHeldOff(database::Connection& connection) : connection_(connection) {
    auto frames = connection.query_int64("PRAGMA wal_autocheckpoint");
    if (!frames) return;
    frames_ = static_cast<int>(*frames);
    sqlite3_wal_autocheckpoint(connection.handle(), 0);
  }
  CheckpointsHeldOff(const CheckpointsHeldOff&) = delete;
  CheckpointsHeldOff& operator=(const CheckpointsHeldOff&) = delete;
  ~CheckpointsHeldOff() {
    if (!frames_) return;
    (void)connection_.exec("SELECT 1");
    sqlite3_wal_autocheckpoint(connection_.handle(), *frames_);
  }

 private:
  database::Connection& connection_;
  std::optional<int> frames_;
};

// The page copy leaves the whole store in the live store's log. A connection of its own
// folds it into the file beside the tracker, which keeps working meanwhile. Whatever it
// cannot fold now (the tracker is folding too, or a reader still needs the log) the
// store's own checkpoints finish later, so its failure changes nothing and is not reported.
void fold_log_aside(const std::filesystem::path& database_path) {
  auto connection = database::Connection::open(database_path.string(),
                                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!connection) return;
  (void)connection->exec("PRAGMA wal_checkpoint(PASSIVE)");
}

}  // namespace

Status apply_restore(tracker::Tracker& tracker, database::Connection& copy,
                     tracker::StoredTrackerState restored) {
  const Settings merged = merge_restored_settings(restored.settings, tracker.settings);
  CUTLOOM_TRY(save_preferences(copy, merged));
  {
    CheckpointsHeldOff held_off(tracker.connection);
    CUTLOOM_TRY(copy_database(copy, tracker.connection));
  }

  tracker.settings = merged;
  tracker.cached_active_project = std::move(restored.active_project);
  tracker::clear_observed(tracker.live);
  tracker.live.library_revision += 1;
  tracker.live.settings_revision += 1;
  tracker.live.history_revision += 1;
  tracker.previous_observation.reset();
  tracker.last_achievements_check.reset();
  tracker.achievement_progress = std::move(restored.achievement_progress);
  tracker.achievement_progress.history_revision = tracker.live.history_revision;
  tracker.achievements_pending = false;
  tracker.reminder_floor = {};
  tracker.pending_launches.clear();
  tracker.project_switched = false;
  return ok();
}

Status apply_restore(tracker::Tracker& tracker, database::Connection& copy) {
  auto restored = CUTLOOM_TRY(read_restored_state(copy, *tracker.clock));
  return apply_restore(tracker, copy, std::move(restored));
}

Status restore_backup_task(Recovery& recovery, tracker::TrackerMutex& tracker_mutex,
                           const std::optional<std::string>& id,
                           const std::optional<std::string>& path, const Clock& clock) {
  auto operation = CUTLOOM_TRY(lock_recovery(recovery));
  auto source = CUTLOOM_TRY(resolve_restore_source(recovery, id, path));
  // Tracking goes on while the copy is checked and its own state read: no tracker lock yet.
  auto copy = CUTLOOM_TRY(validate_backup(source, clock));
  auto restored = CUTLOOM_TRY(read_restored_state(copy, clock));
  {
    auto tracker = CUTLOOM_TRY(tracker::lock_tracker(tracker_mutex));
    CUTLOOM_TRY(make_before_restore_backup(recovery, tracker->connection, clock));
    CUTLOOM_TRY(apply_restore(*tracker, copy, std::move(restored)));
  }
  fold_log_aside(recovery.database_path);
  const Status pruned =
      prune_backups(recovery.backups_folder, BackupKind::kBeforeRestore, kBeforeRestoreCopiesKept);
  if (!pruned) write_error_line(kRetentionPrefix, pruned.error());
  return ok();
}

}  // namespace cutloom::recovery
