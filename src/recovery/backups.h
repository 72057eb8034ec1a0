// Backups of the store: the daily automatic copy, the copy taken just before a restore and
// the manual copy to a file the user picks; their listing, retention and status.
//
// Every copy goes through VACUUM INTO into a hidden temporary file beside the target,
// which is flushed and then moved to its name without replacing anything, so a copy file
// is either complete or absent. `Recovery` is the one instance that setup registers; its
// operation lock serialises every backup, listing and restore. The automatic and manual
// copies read the store through their own read-only connections and take no tracker
// lock; make_before_restore_backup uses the tracker's connection and expects both the
// operation lock and the tracker lock held by its caller (the restore).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "common/calendar.h"
#include "common/clock.h"
#include "common/poison_mutex.h"
#include "common/result.h"
#include "database/sqlite.h"
#include "json/record.h"

namespace cutloom::recovery {

inline constexpr std::string_view kRecoveryUnavailable = "Хранилище резервных копий недоступно.";
// Also the answer of an operation that waited its limit for the operation lock.
inline constexpr std::string_view kDatabaseBusy = "База занята. Повторите попытку.";
inline constexpr std::string_view kBackupFolderUnavailable =
    "Папка для резервной копии недоступна.";
inline constexpr std::string_view kChooseNewBackupFile =
    "Выберите новый файл SQLite в существующей папке.";
inline constexpr std::string_view kPoisonedErrorLock = "poisoned lock: another task failed inside";

inline constexpr int kAutomaticCopiesKept = 7;

// How long an operation waits for another one to finish. The operations run on the pool
// for blocking work, and a restore stuck on its file must not take the pool with it.
inline constexpr std::chrono::milliseconds kOperationWait{10'000};
inline constexpr int kBeforeRestoreCopiesKept = 3;

// The project's form of a system failure: its text and " (os error N)".
std::string os_error_text(const std::error_code& error);

// Whether the file name's extension (after its last dot, the name not starting with it) is
// "sqlite3" in any letter case: the rule for files the user picks.
bool has_sqlite3_extension(const std::filesystem::path& path);

// Written as "automatic" or "beforeRestore" (json::EnumNames below).
enum class BackupKind { kAutomatic, kBeforeRestore };

// The kind of a file name of the backups folder; nothing for every other name.
std::optional<BackupKind> classify_backup_name(std::string_view name);

struct BackupEntry {
  std::string id;  // the file name
  BackupKind kind = BackupKind::kAutomatic;
  int64_t created_at = 0;  // last-write time, Unix seconds rounded down
  uint64_t bytes = 0;
  friend bool operator==(const BackupEntry&, const BackupEntry&) = default;
};

struct BackupStatus {
  std::vector<BackupEntry> entries;
  std::optional<std::string> automatic_error;
};

// {"id","kind","createdAt","bytes"} and {"entries":[...],"automaticError":null}.
const json::RecordSpec<BackupEntry>& record_spec(json::Of<BackupEntry>);
const json::RecordSpec<BackupStatus>& record_spec(json::Of<BackupStatus>);

struct Recovery {
  Recovery(std::filesystem::path backups_folder_, std::filesystem::path database_path_)
      : backups_folder(std::move(backups_folder_)), database_path(std::move(database_path_)) {}

  const std::filesystem::path backups_folder;
  const std::filesystem::path database_path;
  // The message of the last failed automatic copy, cleared by the next one that works.
  PoisonMutex<std::optional<std::string>> automatic_error;
  // Serialises every backup, listing and restore; taken before the tracker lock.
  PoisonMutex<std::monostate, std::timed_mutex> operation;
  // The longest wait for the operation lock (shorter in tests).
  std::chrono::milliseconds operation_wait = kOperationWait;
};

using RecoveryGuard = PoisonMutex<std::monostate, std::timed_mutex>::Guard;

// Takes the operation lock, waiting at most operation_wait: kDatabaseBusy when another
// operation still holds it, kRecoveryUnavailable when it is poisoned.
Result<RecoveryGuard> lock_recovery(Recovery& recovery);

// Stores or clears the remembered automatic error; a poisoned mutex stores nothing.
void set_automatic_error(Recovery& recovery, std::optional<std::string> message);

// The copies of the folder, newest first (last-write time, then name descending). A
// missing folder lists as empty. The caller holds the operation lock.
Result<std::vector<BackupEntry>> list_backups(const std::filesystem::path& folder);

// Deletes every copy of `kind` but the `keep` newest. The caller holds the operation lock.
Status prune_backups(const std::filesystem::path& folder, BackupKind kind, int keep);

// A second connection to a database file: read-only, no mutex, never created, with a
// 3-second busy timeout and untrusted schema.
Result<database::Connection> open_read_only(const std::filesystem::path& path);

// The temporary copies' prefix: ".backup-" + UUID + ".partial" (and SQLite's "-journal").
inline constexpr std::string_view kPartialPrefix = ".backup-";

// Copies the database of `connection` to `target` (which must not exist) through a
// temporary file in the target's folder; no temporary file is left in any case, and the
// ones a killed copy left in that folder are removed first. The caller holds the
// operation lock.
Status vacuum_into_file(database::Connection& connection, const std::filesystem::path& target);

// Removes the temporary files that a killed copy left in the backups folder; called at
// start, before any copy can run.
void remove_abandoned_copies(const Recovery& recovery);
// Today's automatic copy unless the folder already holds one, then the retention.
Status make_automatic_backup(Recovery& recovery, const calendar::LocalDate& date);

// A copy of the live store named by the current UTC time to the nanosecond. The caller
// holds the operation lock and the tracker lock; pruning is left to the restore.
Result<std::filesystem::path> make_before_restore_backup(Recovery& recovery,
                                                         database::Connection& live,
                                                         const Clock& clock);

// The manual copy to a new ".sqlite3" file at an absolute path.
Status backup_to_file(Recovery& recovery, std::string_view target);

Result<BackupStatus> read_backup_status(Recovery& recovery);

}  // namespace cutloom::recovery

template <>
struct cutloom::json::EnumNames<cutloom::recovery::BackupKind> {
  static constexpr std::array<std::string_view, 2> names = {"automatic", "beforeRestore"};
};
