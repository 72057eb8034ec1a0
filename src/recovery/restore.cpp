#include "recovery/restore.h"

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

Status apply_restore(tracker::Tracker& tracker, database::Connection& copy) {
  // The copy's own view of settings, active project and achievements, built as at start-up.
  auto restored =
      CUTLOOM_TRY(tracker::open_tracker(std::move(copy), *tracker.host, *tracker.clock));
  copy = std::move(restored.connection);

  const Settings merged = merge_restored_settings(restored.settings, tracker.settings);
  CUTLOOM_TRY(save_preferences(copy, merged));
  CUTLOOM_TRY(copy_database(copy, tracker.connection));

  tracker.settings = merged;
  tracker.cached_active_project = std::move(restored.cached_active_project);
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

Status restore_backup_task(Recovery& recovery, tracker::TrackerMutex& tracker_mutex,
                           const std::optional<std::string>& id,
                           const std::optional<std::string>& path, const Clock& clock) {
  auto operation = CUTLOOM_TRY(lock_recovery(recovery));
  auto source = CUTLOOM_TRY(resolve_restore_source(recovery, id, path));
  // Tracking goes on while the copy is checked: no tracker lock yet.
  auto copy = CUTLOOM_TRY(validate_backup(source, clock));
  {
    auto tracker = CUTLOOM_TRY(tracker::lock_tracker(tracker_mutex));
    CUTLOOM_TRY(make_before_restore_backup(recovery, tracker->connection, clock));
    CUTLOOM_TRY(apply_restore(*tracker, copy));
  }
  const Status pruned =
      prune_backups(recovery.backups_folder, BackupKind::kBeforeRestore, kBeforeRestoreCopiesKept);
  if (!pruned) write_error_line(kRetentionPrefix, pruned.error());
  return ok();
}

}  // namespace cutloom::recovery
