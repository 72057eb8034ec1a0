#include "recovery/restore_validation.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "database/schema.h"
#include "database/store.h"
#include "platform/files.h"

namespace cutloom::recovery {
namespace {

namespace fs = std::filesystem;

bool is_busy(int code) {
  // Extended result codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and
  // 517 & 0xff is 5, SQLITE_BUSY.
  const int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

struct FinishBackup {
  void operator()(sqlite3_backup* backup) const { sqlite3_backup_finish(backup); }
};

// Checks of the copied header, tables, history and consistency, in this order.
Status check_copy(database::Connection& copy) {
  auto version = CUTLOOM_TRY(database::read_pragma_int(copy, "user_version"));
  auto tag = CUTLOOM_TRY(database::read_pragma_int(copy, "application_id"));
  const bool known_version = version >= 1 && version <= database::kSchemaVersion;
  // Stores of versions 1 and 2 were written before the header tag existed.
  if (!known_version || (version >= 3 && tag != database::kApplicationIdTag)) {
    return fail(std::string(kForeignFile));
  }

  auto tables = CUTLOOM_TRY(count_required_tables(copy));
  if (tables < kRequiredTableCount) return fail(std::string(kTablesMissing));

  auto migrations = CUTLOOM_TRY(count_migration_rows(copy, version));
  if (migrations != version) return fail(std::string(kMigrationsMissing));

  auto integrity = CUTLOOM_TRY(check_backup_integrity(copy));
  if (integrity != "ok") return fail(std::string(kBackupDamaged));

  auto violations = CUTLOOM_TRY(copy.prepare("PRAGMA foreign_key_check"));
  auto violation = CUTLOOM_TRY(violations.step());
  if (violation) return fail(std::string(kBrokenReferences));

  // Before the migration, whose updates of the copy would already fire a planted trigger.
  auto own_objects = CUTLOOM_TRY(has_only_program_schema_objects(copy));
  if (!own_objects) return fail(std::string(kForeignSchemaObjects));
  return ok();
}

using SchemaObjects = std::set<std::pair<std::string, std::string>>;

Status read_schema_objects(database::Connection& connection, SchemaObjects& objects) {
  auto query = CUTLOOM_TRY(connection.prepare("SELECT type, name FROM sqlite_schema"));
  while (CUTLOOM_TRY(query.step())) {
    objects.emplace(query.column_text(0), query.column_text(1));
  }
  return ok();
}

// Every object that the schema of any version has had, one version after the other, so
// an object that a later step drops (an index replaced by another) is still known.
Result<SchemaObjects> build_objects_of_every_version() {
  auto scratch = CUTLOOM_TRY(open_temporary_database());
  SchemaObjects objects;
  for (int step = 1; step <= database::kSchemaVersion; ++step) {
    CUTLOOM_TRY(scratch.exec(database::migration_batch(step)));
    CUTLOOM_TRY(read_schema_objects(scratch, objects));
  }
  return objects;
}

// The set depends on the program alone, so it is built once (running every migration on
// a scratch database costs more than the rest of the check) and kept for the process; a
// failed build is not kept, the next restore tries again.
Result<SchemaObjects> objects_of_every_version() {
  static std::mutex guard;
  static std::optional<SchemaObjects> built;
  std::lock_guard lock(guard);
  if (!built) built = CUTLOOM_TRY(build_objects_of_every_version());
  return *built;
}

// The temporary copy's page cache in KiB: room for the whole backup (its file's size and
// some for the migration), so the copy is never spilled to a temporary file and read back
// through a small cache by the checks; a store past the ceiling spills as before. Only
// speed depends on it: a size that cannot be read or set leaves SQLite's default.
constexpr std::uintmax_t kCopyCacheSlackKib = 4 * 1024;
constexpr std::uintmax_t kCopyCacheCeilingKib = 512 * 1024;

void size_copy_cache(database::Connection& copy, const fs::path& source_path) {
  std::error_code error;
  const std::uintmax_t bytes = fs::file_size(source_path, error);
  if (error) return;
  const std::uintmax_t kib = std::min(bytes / 1024 + kCopyCacheSlackKib, kCopyCacheCeilingKib);
  (void)copy.exec("PRAGMA cache_size=-" + std::to_string(kib));
}

// The chosen file's path: its text is UTF-8 on every system, where a plain char string
// would be read in the Windows code page.
std::optional<fs::path> utf8_path(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return fs::path{std::u8string(text->begin(), text->end())};
}

}  // namespace

Result<fs::path> resolve_restore_source(const Recovery& recovery,
                                        const std::optional<std::string>& id,
                                        const std::optional<std::string>& path) {
  fs::path candidate;
  std::error_code error;
  if (id && !path && classify_backup_name(*id)) {
    candidate = recovery.backups_folder / *id;
    const fs::file_status status = fs::symlink_status(candidate, error);
    if (error) return fail(os_error_text(error));
    if (status.type() == fs::file_type::not_found) {
      return fail(os_error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
    }
    if (status.type() == fs::file_type::directory || status.type() == fs::file_type::symlink) {
      return fail(std::string(kBackupGone));
    }
  } else if (const auto chosen = utf8_path(path);
             !id && chosen && chosen->is_absolute() && has_sqlite3_extension(*chosen)) {
    candidate = *chosen;
  } else {
    return fail(std::string(kChooseBackup));
  }
  fs::path source = fs::canonical(candidate, error);
  if (error) return fail(os_error_text(error));
  const fs::path live = fs::canonical(recovery.database_path, error);
  if (error) return fail(os_error_text(error));
  if (source == live) return fail(std::string(kBackupIsLiveStore));
  // Only a regular file is read: opening a pipe or a device would wait for a writer for
  // as long as it likes, with the operation lock held. Its own metadata is read, which
  // never opens it.
  const auto facts = CUTLOOM_TRY(platform::read_entry_facts(source));
  if (facts.kind == platform::EntryFacts::Kind::kMissing) {
    return fail(os_error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  if (facts.kind != platform::EntryFacts::Kind::kRegularFile) {
    return fail(std::string(path ? kChooseBackup : kBackupGone));
  }
  return source;
}

Result<database::Connection> open_temporary_database() {
  // SQLITE_OPEN_NOMUTEX leaves out SQLite's own lock on the connection, so only one thread at a
  // time may use it.
  return database::Connection::open(
      "", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

namespace {

Status copy_all_pages(database::Connection& source, database::Connection& destination) {
  std::unique_ptr<sqlite3_backup, FinishBackup> backup(
      sqlite3_backup_init(destination.handle(), "main", source.handle(), "main"));
  if (!backup) {
    // SQLite records a failed sqlite3_backup_init on the destination's handle, not on the
    // source's.
    if (is_busy(sqlite3_errcode(destination.handle()))) return fail(std::string(kDatabaseBusy));
    return fail(destination.error_message());
  }
  // A negative page count copies all remaining pages in one call, so SQLITE_DONE is the only
  // successful answer.
  const int stepped = sqlite3_backup_step(backup.get(), -1);
  // Released from the pointer so that its deleter does not finish the backup a second time.
  // Finishing an incomplete copy rolls back the destination's write transaction.
  const int finished = sqlite3_backup_finish(backup.release());
  if (stepped == SQLITE_DONE && finished == SQLITE_OK) return ok();
  // The step's code comes first because it is the original failure; the finish code matters only
  // when the step reached the end.
  const int code = stepped != SQLITE_DONE ? stepped : finished;
  if (is_busy(code)) return fail(std::string(kDatabaseBusy));
  // The failure is reported on the destination's handle; its generic text is the
  // fallback when nothing more specific was recorded there.
  const std::string message = destination.error_message();
  if (message.empty() || message == "not an error") return fail(sqlite3_errstr(code));
  return fail(message);
}

Status set_journal_mode(database::Connection& connection, const std::string& mode) {
  auto result = query_text_row(connection, "PRAGMA journal_mode=" + mode);
  if (!result) {
    if (is_busy(sqlite3_errcode(connection.handle()))) return fail(std::string(kDatabaseBusy));
    return fail(std::move(result).error());
  }
  if (*result != mode) return fail(std::string(kDatabaseBusy));
  return ok();
}

}  // namespace

Status copy_database(database::Connection& source, database::Connection& destination) {
  auto mode = CUTLOOM_TRY(query_text_row(destination, "PRAGMA journal_mode"));
  auto wanted = CUTLOOM_TRY(database::read_pragma_int(source, "page_size"));
  auto current = CUTLOOM_TRY(database::read_pragma_int(destination, "page_size"));
  // The direct copy serves equal page sizes and destinations outside the log. A "wal" destination
  // with 4096-byte pages and a source with 8192 takes the longer way below.
  if (mode != "wal" || wanted == current) return copy_all_pages(source, destination);

  // SQLite's page copy cannot change the page size of a database in write-ahead logging
  // ("attempt to write a readonly database"). Outside the log it can, so the destination
  // leaves it for the copy and returns to it afterwards, whether the copy worked or not.
  // Leaving the log needs the only connection to the file; another one makes it busy.
  CUTLOOM_TRY(set_journal_mode(destination, "delete"));
  const Status copied = copy_all_pages(source, destination);
  // Runs before the copy's result is looked at, so a failed copy also puts the journal mode back;
  // the copy's error is then the one reported.
  const Status restored = set_journal_mode(destination, mode);
  if (!copied) return copied;
  return restored;
}

Result<bool> has_only_program_schema_objects(database::Connection& connection) {
  const auto known = CUTLOOM_TRY(objects_of_every_version());
  SchemaObjects present;
  CUTLOOM_TRY(read_schema_objects(connection, present));
  for (const auto& object : present) {
    // ANALYZE by another tool adds these; they hold planner figures only.
    const bool statistics = object.first == "table" &&
                            (object.second == "sqlite_stat1" || object.second == "sqlite_stat4");
    if (!statistics && !known.contains(object)) return false;
  }
  return true;
}

Result<int64_t> count_required_tables(database::Connection& connection) {
  return connection.query_int64(
      "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name IN ("
      "'schema_migrations', 'categories', 'applications', 'process_rules', 'sessions', "
      "'session_intervals', 'settings', 'achievements', 'launch_history')");
}

Result<int64_t> count_migration_rows(database::Connection& connection, int64_t version) {
  auto query = CUTLOOM_TRY(
      connection.prepare("SELECT COUNT(*) FROM schema_migrations WHERE version BETWEEN 1 AND ?1"));
  CUTLOOM_TRY(query.bind(1, version));
  // COUNT(*) without grouping gives exactly one row, so only an error of the step needs handling.
  CUTLOOM_TRY(query.step());
  return query.column_int64(0);
}

Result<std::string> check_backup_integrity(database::Connection& connection) {
  // The argument 1 stops the check at the first problem, which keeps the answer to a single row.
  return query_text_row(connection, "PRAGMA quick_check(1)");
}

Result<std::string> query_text_row(database::Connection& connection, std::string_view sql) {
  auto query = CUTLOOM_TRY(connection.prepare(sql));
  auto row = CUTLOOM_TRY(query.step());
  if (!row) return fail("query returned no rows");
  return query.column_text(0);
}

Result<database::Connection> validate_backup(const fs::path& source_path, const Clock& clock) {
  auto source = CUTLOOM_TRY(open_read_only(source_path));
  auto copy = CUTLOOM_TRY(open_temporary_database());
  size_copy_cache(copy, source_path);
  CUTLOOM_TRY(copy_database(source, copy));
  CUTLOOM_TRY(copy.exec("PRAGMA trusted_schema=OFF;"));

  CUTLOOM_TRY(check_copy(copy));
  CUTLOOM_TRY(database::migrate_store(copy, clock));
  return copy;
}

}  // namespace cutloom::recovery
