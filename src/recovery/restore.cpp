/*
 * Replaces the live store with a chosen backup. The backup is resolved and validated first, while
 * tracking continues; then, under the tracker lock, the live store is backed up and overwritten,
 * and the tracker's memory is brought in line. Each fallible step before the overwrite returns
 * early on failure, so the live store keeps its data.
 */
#include "recovery/restore.h"

#include <algorithm>

#include "common/error_line.h"
#include "common/text.h"
#include "recovery/restore_validation.h"

namespace cutloom::recovery {
namespace {

constexpr std::size_t kProfileNameLimit = 40;
constexpr uint32_t kMaxIdleMinutes = 480;
constexpr uint32_t kMaxWeeklyGoalHours = 168;

// The first `limit` code points of a valid UTF-8 text.
std::string first_code_points(const std::string& text, std::size_t limit) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes look like 10xxxxxx, so each other byte starts a code point. The cut
    // falls before the first lead byte past the limit: for "aбв" and limit 2 that is i = 3, giving
    // "aб".
    const bool lead = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (lead && seen++ == limit) return text.substr(0, i);
  }
  return text;
}

}  // namespace

Settings merge_restored_settings(const Settings& from_backup, const Settings& live) {
  Settings merged = from_backup;
  merged.autostart = live.autostart;
  merged.automatic_backups = live.automatic_backups;
  merged.global_shortcut = live.global_shortcut;
  merged.launcher_shortcut = live.launcher_shortcut;

  std::string name = text::trim_white_space(merged.profile_name);
  if (text::code_point_count(name) > kProfileNameLimit) {
    // The cut may leave white space at the new end, hence the second trim.
    name = text::trim_white_space(first_code_points(name, kProfileNameLimit));
  }
  merged.profile_name = name.empty() ? default_settings().profile_name : name;
  merged.active_idle_minutes = std::clamp<uint32_t>(merged.active_idle_minutes, 1, kMaxIdleMinutes);
  // The lower bound is the active threshold already clamped above; std::clamp needs it not to
  // exceed the upper one. A backup with 600 active and 5 session minutes ends up with 480 and 480.
  merged.session_idle_minutes = std::clamp<uint32_t>(merged.session_idle_minutes,
                                                     merged.active_idle_minutes, kMaxIdleMinutes);
  merged.weekly_goal_hours = std::min(merged.weekly_goal_hours, kMaxWeeklyGoalHours);
  return merged;
}

Status apply_restore(tracker::Tracker& tracker, database::Connection& copy) {
  // The copy's own view of settings, active project and achievements, built as at start-up.
  auto restored =
      CUTLOOM_TRY(tracker::open_tracker(std::move(copy), *tracker.host, *tracker.clock));
  // open_tracker was given the connection by move; it is taken back here as the source of the page
  // copy.
  copy = std::move(restored.connection);

  const Settings merged = merge_restored_settings(restored.settings, tracker.settings);
  // The merged settings go into the copy, so they reach the live store together with all other
  // pages.
  CUTLOOM_TRY(save_preferences(copy, merged));
  CUTLOOM_TRY(copy_database(copy, tracker.connection));

  // Memory changes only after the page copy has succeeded; a failed restore leaves the tracker's
  // state matching its store.
  tracker.settings = merged;
  tracker.cached_active_project = std::move(restored.cached_active_project);
  tracker::clear_observed(tracker.live);
  tracker.live.library_revision += 1;
  tracker.live.settings_revision += 1;
  tracker.live.history_revision += 1;
  tracker.previous_observation.reset();
  tracker.last_achievements_check.reset();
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
    // Must precede apply_restore: once the pages are overwritten, the previous data can no longer
    // be saved.
    CUTLOOM_TRY(make_before_restore_backup(recovery, tracker->connection, clock));
    CUTLOOM_TRY(apply_restore(*tracker, copy));
  }
  const Status pruned =
      prune_backups(recovery.backups_folder, BackupKind::kBeforeRestore, kBeforeRestoreCopiesKept);
  // The restore is already done, so failed pruning is only logged and does not turn the result
  // into an error.
  if (!pruned) write_error_line(kRetentionPrefix, pruned.error());
  return ok();
}

}  // namespace cutloom::recovery
