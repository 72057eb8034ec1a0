#include "tracker/settings.h"

#include <algorithm>

#include "common/text.h"

namespace cutloom {
namespace {

using json::field;
namespace kind = json::kind;

// The first `limit` code points of a valid UTF-8 text.
std::string first_code_points(const std::string& text, std::size_t limit) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so other bytes begin a code point. With
    // limit 2 and three two-byte letters, the lead byte at offset 4 finds seen equal to 2 and the
    // first 4 bytes are returned.
    const bool lead = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (lead && seen++ == limit) return text.substr(0, i);
  }
  return text;
}

}  // namespace

Settings default_settings() { return Settings{}; }

// The order here must match SettingsField, since visit_settings_field casts a position in this
// list to that enum: "paused" at index 1 becomes kPaused. A field added or moved in one place
// needs the same change in the other.
const json::RecordSpec<Settings>& settings_spec() {
  static const json::RecordSpec<Settings> spec(
      "struct Settings",
      {
          field<&Settings::tracking, kind::Bool>("tracking"),
          field<&Settings::paused, kind::Bool>("paused"),
          field<&Settings::pause_until, kind::OptionalI64>("pauseUntil"),
          field<&Settings::active_idle_minutes, kind::U32>("activeIdleMinutes"),
          field<&Settings::session_idle_minutes, kind::U32>("sessionIdleMinutes"),
          field<&Settings::autostart, kind::Bool>("autostart"),
          field<&Settings::profile_name, kind::Text>("profileName"),
          field<&Settings::weekly_goal_hours, kind::U32>("weeklyGoalHours"),
          field<&Settings::automatic_backups, kind::Bool>("automaticBackups"),
          field<&Settings::global_shortcut, kind::Text>("globalShortcut"),
          field<&Settings::launcher_shortcut, kind::Text>("launcherShortcut"),
          field<&Settings::unassigned_reminders, kind::Bool>("unassignedReminders"),
      },
      default_settings);
  return spec;
}

Settings settings_within_bounds(Settings settings) {
  std::string name = text::trim_white_space(settings.profile_name);
  if (text::code_point_count(name) > kProfileNameLimit) {
    // The cut can end just after a space, so the name is trimmed again: 39 letters, a space and
    // more text come out as 39 letters.
    name = text::trim_white_space(first_code_points(name, kProfileNameLimit));
  }
  settings.profile_name = name.empty() ? default_settings().profile_name : name;
  settings.active_idle_minutes =
      std::clamp<uint32_t>(settings.active_idle_minutes, 1, kMaxIdleMinutes);
  // The active threshold is clamped first because it is the lower limit here, and std::clamp
  // requires the lower limit not to exceed the upper. Active 600 with session 15 becomes 480 and
  // 480; 0 with 0 becomes 1 and 1.
  settings.session_idle_minutes = std::clamp<uint32_t>(
      settings.session_idle_minutes, settings.active_idle_minutes, kMaxIdleMinutes);
  settings.weekly_goal_hours = std::min(settings.weekly_goal_hours, kMaxWeeklyGoalHours);
  return settings;
}

std::string write_settings_json(const Settings& settings) {
  return json::write_json(json::record_to_json(settings, settings_spec()));
}

Result<Settings> parse_settings_text(std::string_view text) {
  return json::parse_record_text(text, settings_spec());
}

Result<Settings> visit_settings_map(const json::Value& value) {
  if (!value.is_object()) {
    return fail(json::invalid_type(json::describe_found(value), settings_spec().text()));
  }
  return json::read_record_map(value, settings_spec());
}

Result<Settings> visit_settings_seq(const json::Value& value) {
  if (!value.is_array()) {
    return fail(json::invalid_type(json::describe_found(value), settings_spec().text()));
  }
  return json::read_record_seq(value, settings_spec());
}

SettingsField visit_settings_field(std::string_view key) {
  const auto& fields = settings_spec().fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].key == key) return static_cast<SettingsField>(i);
  }
  return SettingsField::kIgnored;
}

Status save_preferences(database::Connection& connection, const Settings& settings) {
  // In the upsert, excluded.value is the value the conflicting insert carried, so one statement
  // serves both the first save and later ones.
  auto statement = connection.prepare(
      "INSERT INTO settings (key, value) VALUES ('preferences', ?1) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, write_settings_json(settings)));
  return statement->run();
}

Result<bool> needs_onboarding(database::Connection& connection) {
  auto statement =
      connection.prepare_cached("SELECT 1 FROM settings WHERE key = 'onboarding_complete'");
  if (!statement) return fail(std::move(statement).error());
  auto row = statement->step();
  if (!row) return fail(std::move(row).error());
  return !*row;
}

Result<Settings> load_settings(database::Connection& connection) {
  auto statement = connection.prepare("SELECT value FROM settings WHERE key = 'preferences'");
  if (!statement) return fail(std::move(statement).error());
  auto row = statement->step();
  if (!row) return fail(std::move(row).error());
  if (!*row) return default_settings();
  return parse_settings_text(statement->column_text(0));
}

}  // namespace cutloom
