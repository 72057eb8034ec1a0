// Settings: the user's preferences record, its defaults, its JSON form and its place in
// the store (the `preferences` row of the `settings` table).
//
// The tracker keeps one copy in memory and reads it at start-up with `load_settings`;
// changing it (validation, autostart, the transaction) is the tracker's business; this
// module only reads and writes the record. Reading never checks bounds: a stored 0 is
// read as 0. The store functions take the tracker's connection and expect the tracker
// lock held by the caller; they open no transaction of their own. The JSON functions are
// pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "database/sqlite.h"
#include "json/record.h"

namespace cutloom {

struct Settings {
  bool tracking = true;
  bool paused = false;
  // End of a timed pause in Unix seconds; none for a pause without end or no pause.
  std::optional<std::int64_t> pause_until;
  std::uint32_t active_idle_minutes = 5;
  std::uint32_t session_idle_minutes = 15;
  bool autostart = false;
  std::string profile_name = "Монтажёр";
  std::uint32_t weekly_goal_hours = 10;
  bool automatic_backups = true;
  // Palette shortcuts; empty means none.
  std::string global_shortcut = "Ctrl+Alt+K";
  std::string launcher_shortcut = "Ctrl+K";
  bool unassigned_reminders = true;

  bool operator==(const Settings&) const = default;
};

Settings default_settings();

// Today's bounds of the fields a change validates.
inline constexpr std::size_t kProfileNameLimit = 40;
inline constexpr std::uint32_t kMaxIdleMinutes = 480;
inline constexpr std::uint32_t kMaxWeeklyGoalHours = 168;

// The record with every value that a change would refuse brought into today's bounds:
// the name trimmed (cut to 40 code points, the default when nothing is left), the
// thresholds clamped to 1 <= active <= session <= 480, the weekly goal to 168. Stored
// records from older versions, hand edits and restored copies pass through it, so the
// tick counts with sane thresholds and no later change is refused for a field the user
// did not touch.
Settings settings_within_bounds(Settings settings);

// The record's JSON description: keys in written order, every field defaulted.
const json::RecordSpec<Settings>& settings_spec();

// The compact JSON text with all twelve keys in order, `pauseUntil` null when absent.
std::string write_settings_json(const Settings& settings);

// Reads a stored JSON text; the failure carries " at line L column C".
Result<Settings> parse_settings_text(std::string_view text);

// Read the `settings` argument of a command in object and array form respectively;
// any other value is refused as an invalid type.
Result<Settings> visit_settings_map(const json::Value& value);
Result<Settings> visit_settings_seq(const json::Value& value);

enum class SettingsField {
  kTracking,
  kPaused,
  kPauseUntil,
  kActiveIdleMinutes,
  kSessionIdleMinutes,
  kAutostart,
  kProfileName,
  kWeeklyGoalHours,
  kAutomaticBackups,
  kGlobalShortcut,
  kLauncherShortcut,
  kUnassignedReminders,
  kIgnored,
};

// The field of an object key: exact, case-sensitive; every other key is ignored.
SettingsField visit_settings_field(std::string_view key);

// Writes the record as the value of `preferences`, inserting or replacing the row.
Status save_preferences(database::Connection& connection, const Settings& settings);

// Whether onboarding is still to be done: no `onboarding_complete` row.
Result<bool> needs_onboarding(database::Connection& connection);

// The stored record; the defaults when there is no `preferences` row. A malformed
// stored text is an error, never replaced by defaults.
Result<Settings> load_settings(database::Connection& connection);

}  // namespace cutloom

namespace cutloom::json {
template <>
struct RecordOf<Settings> {
  static const RecordSpec<Settings>& spec() { return settings_spec(); }
};
}  // namespace cutloom::json
