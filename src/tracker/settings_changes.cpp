#include "tracker/settings_changes.h"

#include "common/text.h"
#include "database/store.h"

namespace cutloom::tracker {
namespace {

bool recording(const Settings& settings) { return settings.tracking && !settings.paused; }

Status validate(const Settings& settings) {
  const std::size_t name_length = text::code_point_count(settings.profile_name);
  if (name_length == 0 || name_length > 40) return fail(std::string(kNameLengthMessage));
  if (settings.active_idle_minutes == 0 ||
      settings.session_idle_minutes < settings.active_idle_minutes ||
      settings.session_idle_minutes > 480) {
    return fail(std::string(kThresholdsMessage));
  }
  if (settings.weekly_goal_hours > 168) return fail(std::string(kWeeklyGoalMessage));
  return ok();
}

Status store_settings(database::Connection& connection, const Settings& settings,
                      bool close_sessions) {
  auto transaction = database::Transaction::begin(connection);
  if (!transaction) return fail(std::move(transaction).error());
  CUTLOOM_TRY(save_preferences(connection, settings));
  if (close_sessions) CUTLOOM_TRY(database::close_open_sessions(connection, "paused"));
  return transaction->commit();
}

}  // namespace

Result<Settings> apply_settings(Tracker& tracker, Settings settings) {
  settings.profile_name = text::trim_white_space(settings.profile_name);
  CUTLOOM_TRY(validate(settings));

  const bool was_recording = recording(tracker.settings);
  const bool will_record = recording(settings);
  const bool autostart_changed = settings.autostart != tracker.settings.autostart;
  if (autostart_changed) CUTLOOM_TRY(tracker.host->set_autostart(settings.autostart));

  auto stored = store_settings(tracker.connection, settings, was_recording && !will_record);
  if (!stored) {
    if (autostart_changed) (void)tracker.host->set_autostart(tracker.settings.autostart);
    return fail(std::move(stored).error());
  }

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

Result<Settings> change_pause(Tracker& tracker, PauseChange change, uint32_t minutes) {
  if (!tracker.settings.tracking) return tracker.settings;
  Settings next = tracker.settings;
  if (change == PauseChange::kToggle) {
    next.paused = !next.paused;
    next.pause_until.reset();
  } else {
    if (minutes != 15 && minutes != 30 && minutes != 60) {
      return fail(std::string(kPauseLengthMessage));
    }
    next.paused = true;
    next.pause_until = tracker.clock->unix_seconds() + int64_t{minutes} * 60;
  }
  return apply_settings(tracker, std::move(next));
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
