// The first half of a restore: finding the chosen backup and proving it is a complete,
// consistent store of this program before anything live is touched. The backup is copied
// page by page into a private temporary database, checked there step by step and migrated
// to the current schema; the file itself is only read.
//
// Called by the restore task with the operation lock of Recovery held and the tracker
// lock not yet taken, so tracking goes on meanwhile. copy_database is also the restore's
// last step, then run on the tracker's connection under the tracker lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/result.h"
#include "database/sqlite.h"
#include "recovery/backups.h"

namespace cutloom::recovery {

inline constexpr std::string_view kChooseBackup = "Выберите резервную копию Cutloom.";
inline constexpr std::string_view kBackupGone = "Копия больше недоступна.";
inline constexpr std::string_view kBackupIsLiveStore = "Выберите сохранённую копию базы.";
inline constexpr std::string_view kForeignFile =
    "Этот файл создан другой программой или более новой версией Cutloom.";
inline constexpr std::string_view kTablesMissing = "В файле отсутствуют таблицы Cutloom.";
inline constexpr std::string_view kMigrationsMissing =
    "В копии отсутствует история миграций Cutloom.";
inline constexpr std::string_view kBackupDamaged = "Резервная копия повреждена.";
inline constexpr std::string_view kBrokenReferences =
    "В резервной копии нарушены связи между записями.";
// A copy whose schema holds a trigger, view, table or index that no version of the store
// has: such an object would run or answer inside the live store once restored.
inline constexpr std::string_view kForeignSchemaObjects =
    "В резервной копии есть объекты, которых Cutloom не создаёт.";

// The tables every store has had since its first version.
inline constexpr int kRequiredTableCount = 9;

// The canonical path of the file to restore: a listed copy by its name, or an absolute
// ".sqlite3" path; never the live store itself.
Result<std::filesystem::path> resolve_restore_source(const Recovery& recovery,
                                                     const std::optional<std::string>& id,
                                                     const std::optional<std::string>& path);

// A connection to a private temporary database that SQLite deletes when it is closed.
Result<database::Connection> open_temporary_database();

// Copies all pages of "main" of `source` over "main" of `destination` in one step.
// Busy or locked gives kDatabaseBusy; other failures the store's text. `destination` is
// left unchanged unless the copy succeeds, and keeps its journal mode; a destination in
// write-ahead logging takes the source's page size, which needs it to be the file's only
// connection (busy otherwise).
Status copy_database(database::Connection& source, database::Connection& destination);

Result<int64_t> count_required_tables(database::Connection& connection);
Result<int64_t> count_migration_rows(database::Connection& connection, int64_t version);
// The single result of "PRAGMA quick_check(1)": "ok" for a sound database.
Result<std::string> check_backup_integrity(database::Connection& connection);
// The text column of a query that gives exactly one row.
Result<std::string> query_text_row(database::Connection& connection, std::string_view sql);

// Whether every object of the copy's schema (type and name) is one that the schema of
// some store version has, or one of SQLite's statistics tables. Nothing else is
// accepted: a trigger of its own would fire on the tracker's writes.
Result<bool> has_only_program_schema_objects(database::Connection& connection);

// Copies the backup into a temporary database, checks it and migrates it.
Result<database::Connection> validate_backup(const std::filesystem::path& source,
                                             const Clock& clock = system_clock());

}  // namespace cutloom::recovery
