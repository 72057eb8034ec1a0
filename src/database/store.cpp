#include "database/store.h"

#include <sqlite3.h>

#include <string>

#include "catalog/catalog.h"
#include "common/text.h"

namespace cutloom::database {
namespace {

constexpr int kBusyTimeoutMilliseconds = 3000;
// Inside a transaction foreign_keys has no effect and WAL cannot be switched on, so this batch has
// to run before Transaction::begin. Only the journal mode is kept in the file; the other settings
// must be made again on each connection.
constexpr std::string_view kPragmas =
    "PRAGMA foreign_keys=ON; PRAGMA trusted_schema=OFF; PRAGMA journal_mode=WAL; "
    "PRAGMA synchronous=NORMAL;";
constexpr std::string_view kNewerStoreMessage = "База создана более новой версией Cutloom.";

bool is_plain_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter) return false;
  }
  return true;
}

Status record_step(Connection& connection, int step, int64_t now) {
  auto insert =
      connection.prepare("INSERT INTO schema_migrations (version, applied_at) VALUES (?1, ?2)");
  if (!insert) return fail(std::move(insert).error());
  CUTLOOM_TRY(insert->bind(1, int64_t{step}));
  CUTLOOM_TRY(insert->bind(2, now));
  return insert->run();
}

// user_version lives in the database header and rolls back with the caller's transaction, so a
// later failure cannot leave the number ahead of the schema. `version_read` is the version before
// the first step of this run: a store at 4 runs step 5, then gets its onboarding row at step 6,
// while a new file reads 0 and gets none.
Status run_step(Connection& connection, int step, int64_t version_read, int64_t now) {
  CUTLOOM_TRY(connection.exec(migration_batch(step)));
  // Only a store that existed before this version skips onboarding; a new file does not.
  if (step == 6 && version_read >= 1 && version_read <= 5) {
    CUTLOOM_TRY(mark_existing_database_onboarded(connection));
  }
  CUTLOOM_TRY(record_step(connection, step, now));
  CUTLOOM_TRY(set_user_version(connection, step));
  if (step == 3) CUTLOOM_TRY(set_pragma_int(connection, "application_id", kApplicationIdTag));
  return ok();
}

}  // namespace

int store_open_flags() {
  return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
}

Result<Connection> open_store(std::string_view path, const Clock& clock) {
  // A path SQLite could not open is named: its text alone ("unable to open database
  // file") does not say where. A path refused for its bytes is not printed.
  if (text::has_nul(path) || !text::is_valid_utf8(path)) {
    return Connection::open(path, store_open_flags());
  }
  auto connection = Connection::open(path, store_open_flags());
  if (!connection) {
    return fail("cannot open the store " + std::string(path) + ": " + connection.error());
  }
  CUTLOOM_TRY(migrate_store(*connection, clock));
  return connection;
}

Status migrate_store(Connection& connection, const Clock& clock) {
  CUTLOOM_TRY(connection.set_busy_timeout(kBusyTimeoutMilliseconds));
  CUTLOOM_TRY(connection.exec(kPragmas));
  auto version = read_pragma_int(connection, "user_version");
  if (!version) return fail(std::move(version).error());
  // The header field is a signed 32-bit number; read as unsigned, every negative value is
  // above the current version too.
  if (static_cast<uint32_t>(*version) > static_cast<uint32_t>(kSchemaVersion)) {
    return fail(std::string(kNewerStoreMessage));
  }
  const int64_t now = clock.unix_seconds();
  auto transaction = Transaction::begin(connection);
  if (!transaction) return fail(std::move(transaction).error());
  for (int step = static_cast<int>(*version) + 1; step <= kSchemaVersion; ++step) {
    CUTLOOM_TRY(run_step(connection, step, *version, now));
  }
  CUTLOOM_TRY(seed_catalog(connection, now));
  CUTLOOM_TRY(close_open_sessions(connection, "recovered"));
  // The queries name their indexes: a store that lost one (a copy made without it, a
  // hand edit) would refuse them for good. With no session open, even the unique one
  // over open sessions can always be made again.
  for (const std::string& index : current_index_statements()) CUTLOOM_TRY(connection.exec(index));
  return transaction->commit();
}

Status seed_catalog(Connection& connection, int64_t now) {
  auto category = connection.prepare(
      "INSERT INTO categories (id, name, color) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (id) DO UPDATE SET name = excluded.name, color = excluded.color");
  if (!category) return fail(std::move(category).error());
  for (const catalog::Category& item : catalog::catalog_categories()) {
    CUTLOOM_TRY(category->bind(1, item.id));
    CUTLOOM_TRY(category->bind(2, item.name));
    CUTLOOM_TRY(category->bind(3, item.color));
    CUTLOOM_TRY(category->run());
    // SQLite refuses new bindings on a statement that has run and not been reset, so the next item
    // depends on this call.
    category->reset();
  }

  auto application = connection.prepare(
      "INSERT INTO applications "
      "(id, name, developer, category_id, tracking, launchable, from_catalog, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, ?7) ON CONFLICT (id) DO NOTHING");
  if (!application) return fail(std::move(application).error());
  auto rule = connection.prepare(
      "INSERT INTO process_rules (application_id, process_name) VALUES (?1, ?2) "
      "ON CONFLICT (application_id, process_name, process_path) DO NOTHING");
  if (!rule) return fail(std::move(rule).error());
  for (const catalog::CatalogApp& app : catalog::catalog_applications()) {
    CUTLOOM_TRY(application->bind(1, app.id));
    CUTLOOM_TRY(application->bind(2, app.name));
    CUTLOOM_TRY(application->bind(3, app.developer));
    CUTLOOM_TRY(application->bind(4, app.category_id));
    CUTLOOM_TRY(application->bind(5, int64_t{app.tracking}));
    CUTLOOM_TRY(application->bind(6, int64_t{app.launchable}));
    CUTLOOM_TRY(application->bind(7, now));
    CUTLOOM_TRY(application->run());
    application->reset();
    // Runs for applications already in the store too, so a process name new to the catalog reaches
    // an existing row.
    for (const std::string& pattern : app.processes) {
      CUTLOOM_TRY(rule->bind(1, app.id));
      CUTLOOM_TRY(rule->bind(2, pattern));
      CUTLOOM_TRY(rule->run());
      rule->reset();
    }
  }
  return ok();
}

// Time after the last checkpoint is not counted. Closed rows no longer match the WHERE, so a
// second call returns 0 and keeps the first reason.
Result<int64_t> close_open_sessions(Connection& connection, std::string_view reason) {
  auto update = connection.prepare(
      "UPDATE sessions SET ended_at = checkpoint_at, close_reason = ?1 WHERE ended_at IS NULL");
  if (!update) return fail(std::move(update).error());
  CUTLOOM_TRY(update->bind(1, reason));
  CUTLOOM_TRY(update->run());
  return connection.changes();
}

Result<int64_t> close_app_session(Connection& connection, std::string_view application_id,
                                  std::string_view reason) {
  auto update = connection.prepare(
      "UPDATE sessions SET ended_at = checkpoint_at, close_reason = ?1 "
      "WHERE ended_at IS NULL AND application_id = ?2");
  if (!update) return fail(std::move(update).error());
  CUTLOOM_TRY(update->bind(1, reason));
  CUTLOOM_TRY(update->bind(2, application_id));
  CUTLOOM_TRY(update->run());
  return connection.changes();
}

Status set_user_version(Connection& connection, int64_t version) {
  return set_pragma_int(connection, "user_version", version);
}

Status set_pragma_int(Connection& connection, std::string_view pragma, int64_t value) {
  if (!is_plain_name(pragma)) return fail("invalid pragma name");
  return connection.exec("PRAGMA " + std::string(pragma) + " = " + std::to_string(value));
}

Result<int64_t> read_pragma_int(Connection& connection, std::string_view pragma) {
  if (!is_plain_name(pragma)) return fail("invalid pragma name");
  return connection.query_int64("PRAGMA " + std::string(pragma));
}

Status mark_existing_database_onboarded(Connection& connection) {
  return connection.exec(
      "INSERT INTO settings (key, value) VALUES ('onboarding_complete', '1') "
      "ON CONFLICT (key) DO NOTHING");
}

}  // namespace cutloom::database
