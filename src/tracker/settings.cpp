#include "tracker/settings.h"

#include <memory>

namespace cutloom {
namespace {

using json::field;
namespace kind = json::kind;

// Statements finalised on every path.
struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Result<Statement> prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    return fail(sqlite3_errmsg(db));
  }
  return Statement(raw);
}

}  // namespace

Settings default_settings() { return Settings{}; }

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

Status save_preferences(sqlite3* db, const Settings& settings) {
  auto statement = prepare(
      db,
      "INSERT INTO settings (key, value) VALUES ('preferences', ?1) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!statement) return fail(std::move(statement).error());
  std::string text = write_settings_json(settings);
  if (sqlite3_bind_text(statement->get(), 1, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_step(statement->get()) != SQLITE_DONE) {
    return fail(sqlite3_errmsg(db));
  }
  return ok();
}

Result<bool> needs_onboarding(sqlite3* db) {
  auto statement = prepare(db, "SELECT 1 FROM settings WHERE key = 'onboarding_complete'");
  if (!statement) return fail(std::move(statement).error());
  switch (sqlite3_step(statement->get())) {
    case SQLITE_ROW: return false;
    case SQLITE_DONE: return true;
    default: return fail(sqlite3_errmsg(db));
  }
}

Result<Settings> load_settings(sqlite3* db) {
  auto statement = prepare(db, "SELECT value FROM settings WHERE key = 'preferences'");
  if (!statement) return fail(std::move(statement).error());
  switch (sqlite3_step(statement->get())) {
    case SQLITE_DONE:
      return default_settings();
    case SQLITE_ROW: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement->get(), 0));
      auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement->get(), 0));
      return parse_settings_text(std::string_view(text ? text : "", size));
    }
    default:
      return fail(sqlite3_errmsg(db));
  }
}

}  // namespace cutloom
