/*
 * Applies settings and pause changes to the autostart entry, the database and the tracker's memory
 * as one ordered sequence. The command bodies narrow down what may change, then apply_settings or
 * apply_pause hands a full record to commit_settings. That function compares it with the tracker's
 * current record, so tracker.settings must keep the old values until the store has succeeded. The
 * tracker is updated last, which leaves it untouched when an earlier step fails.
 */
#include "tracker/settings_changes.h"

#include "common/text.h"
#include "database/store.h"

namespace cutloom::tracker {
namespace {

bool recording(const Settings& settings) { return settings.tracking && !settings.paused; }

Status validate(const Settings& settings) {
  const std::size_t name_length = text::code_point_count(settings.profile_name);
  if (name_length == 0 || name_length > kProfileNameLimit) {
    return fail(std::string(kNameLengthMessage));
  }
  // The upper limit on the active threshold follows from the other two tests: 500 with 490 fails
  // the second, 500 with 500 the third.
  if (settings.active_idle_minutes == 0 ||
      settings.session_idle_minutes < settings.active_idle_minutes ||
      settings.session_idle_minutes > kMaxIdleMinutes) {
    return fail(std::string(kThresholdsMessage));
  }
  if (settings.weekly_goal_hours > kMaxWeeklyGoalHours) {
    return fail(std::string(kWeeklyGoalMessage));
  }
  return ok();
}

// What a change writes. A pause change writes the stored record with only its pause
// replaced: the tracker's copy may hold values brought into bounds at start-up, and the
// stored text keeps the user's own until the user saves settings.
enum class Written { kWholeRecord, kPauseOnly };

Status store_settings(database::Connection& connection, const Settings& settings, Written written,
                      bool close_sessions) {
  auto transaction = database::Transaction::begin(connection);
  if (!transaction) return fail(std::move(transaction).error());
  if (written == Written::kPauseOnly) {
    auto stored = load_settings(connection);
    if (!stored) return fail(std::move(stored).error());
    stored->paused = settings.paused;
    stored->pause_until = settings.pause_until;
    CUTLOOM_TRY(save_preferences(connection, *stored));
  } else {
    CUTLOOM_TRY(save_preferences(connection, settings));
  }
  // Closing the sessions in the same transaction keeps a stored pause and still-open sessions from
  // being committed apart.
  if (close_sessions) CUTLOOM_TRY(database::close_open_sessions(connection, "paused"));
  return transaction->commit();
}

// Steps 5 to 9 of every change, once its record is valid.
Result<Settings> commit_settings(Tracker& tracker, Settings settings, Written written) {
  const bool was_recording = recording(tracker.settings);
  const bool will_record = recording(settings);
  const bool autostart_changed = settings.autostart != tracker.settings.autostart;
  // The autostart entry lies outside the database transaction, so it is switched before the write
  // and put back by hand if the write fails.
  if (autostart_changed) CUTLOOM_TRY(tracker.host->set_autostart(settings.autostart));

  auto stored =
      store_settings(tracker.connection, settings, written, was_recording && !will_record);
  if (!stored) {
    // The result of switching back is dropped so that the caller gets the storage error.
    if (autostart_changed) (void)tracker.host->set_autostart(tracker.settings.autostart);
    return fail(std::move(stored).error());
  }

  // Without a previous observation the next tick credits no time, so a paused stretch is not
  // counted. Changed thresholds drop it too, so that a span begun under the old limits is not
  // divided by the new ones.
  if (was_recording != will_record) {
    tracker.previous_observation.reset();
    clear_observed(tracker.live);
  } else if (settings.active_idle_minutes != tracker.settings.active_idle_minutes ||
             settings.session_idle_minutes != tracker.settings.session_idle_minutes) {
    tracker.previous_observation.reset();
  }
  tracker.live.settings_revision += 1;
  tracker.settings = settings;
  return settings;
}

}  // namespace

Result<Settings> apply_settings(Tracker& tracker, Settings settings) {
  // Trimming comes before the check, so a name of white space alone has length 0 and is refused.
  settings.profile_name = text::trim_white_space(settings.profile_name);
  CUTLOOM_TRY(validate(settings));
  return commit_settings(tracker, std::move(settings), Written::kWholeRecord);
}

Result<Settings> apply_pause(Tracker& tracker, bool paused, std::optional<int64_t> pause_until) {
  Settings next = tracker.settings;
  next.paused = paused;
  next.pause_until = pause_until;
  return commit_settings(tracker, std::move(next), Written::kPauseOnly);
}

Result<Settings> change_pause(Tracker& tracker, PauseChange change, uint32_t minutes) {
  if (!tracker.settings.tracking) return tracker.settings;
  if (change == PauseChange::kToggle) return apply_pause(tracker, !tracker.settings.paused, {});
  if (minutes != 15 && minutes != 30 && minutes != 60) {
    return fail(std::string(kPauseLengthMessage));
  }
  // The minutes are widened to 64 bits before multiplying; 15 minutes chosen at 1000 end at 1900.
  return apply_pause(tracker, true, tracker.clock->unix_seconds() + int64_t{minutes} * 60);
}

Result<Settings> save_settings(Tracker& tracker, Settings settings) {
  settings.paused = tracker.settings.paused;
  settings.pause_until = tracker.settings.pause_until;
  settings.global_shortcut = tracker.settings.global_shortcut;
  settings.launcher_shortcut = tracker.settings.launcher_shortcut;
  return apply_settings(tracker, std::move(settings));
}

Result<Settings> toggle_pause(Tracker& tracker) {
  return change_pause(tracker, PauseChange::kToggle, 0);
}

Result<Settings> pause_for(Tracker& tracker, uint32_t minutes) {
  return change_pause(tracker, PauseChange::kForMinutes, minutes);
}

}  // namespace cutloom::tracker
