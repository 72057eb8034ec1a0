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
  auto restored = tracker::open_tracker(std::move(copy), *tracker.host, *tracker.clock);
  if (!restored) return fail(std::move(restored).error());
  copy = std::move(restored->connection);

  const Settings merged = merge_restored_settings(restored->settings, tracker.settings);
  CUTLOOM_TRY(save_preferences(copy, merged));
  CUTLOOM_TRY(copy_database(copy, tracker.connection));

  tracker.settings = merged;
  tracker.cached_active_project = std::move(restored->cached_active_project);
  tracker::clear_observed(tracker.live);
  tracker.live.library_revision += 1;
  tracker.live.settings_revision += 1;
  tracker.live.history_revision += 1;
  tracker.previous_observation.reset();
  tracker.last_achievements_check.reset();
  tracker.achievement_progress = {};
  tracker.reminder_floor = {};
  tracker.pending_launches.clear();
  tracker.project_switched = false;
  return ok();
}

Status restore_backup_task(Recovery& recovery, tracker::TrackerMutex& tracker_mutex,
                           const std::optional<std::string>& id,
                           const std::optional<std::string>& path, const Clock& clock) {
  auto operation = lock_recovery(recovery);
  if (!operation) return fail(std::move(operation).error());
  auto source = resolve_restore_source(recovery, id, path);
  if (!source) return fail(std::move(source).error());
  // Tracking goes on while the copy is checked: no tracker lock yet.
  auto copy = validate_backup(*source, clock);
  if (!copy) return fail(std::move(copy).error());
  {
    auto tracker = tracker::lock_tracker(tracker_mutex);
    if (!tracker) return fail(std::move(tracker).error());
    auto saved = make_before_restore_backup(recovery, (*tracker)->connection, clock);
    if (!saved) return fail(std::move(saved).error());
    CUTLOOM_TRY(apply_restore(**tracker, *copy));
  }
  const Status pruned =
      prune_backups(recovery.backups_folder, BackupKind::kBeforeRestore, kBeforeRestoreCopiesKept);
  if (!pruned) write_error_line(kRetentionPrefix, pruned.error());
  return ok();
}

}  // namespace cutloom::recovery
