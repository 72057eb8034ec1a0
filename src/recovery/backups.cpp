#include "recovery/backups.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "common/text.h"
#include "common/uuid.h"
#include "platform/files.h"

namespace cutloom::recovery {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExtension = ".sqlite3";
constexpr std::string_view kAutomaticPrefix = "auto-";
constexpr std::string_view kBeforeRestorePrefix = "before-restore-";
// "auto-" (5) + date (10) + ".sqlite3" (8) = 23.
constexpr std::size_t kAutomaticNameLength = 23;
// "before-restore-" (15) + stamp (24) + ".sqlite3" (8) = 47.
constexpr std::size_t kBeforeRestoreNameLength = 47;
constexpr int kReadOnlyBusyMilliseconds = 3000;

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Status copy_through_read_only(const fs::path& database_path, const fs::path& target) {
  auto source = CUTLOOM_TRY(open_read_only(database_path));
  return vacuum_into_file(source, target);
}

}  // namespace

std::string os_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

bool has_sqlite3_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  constexpr std::string_view kWanted = "sqlite3";
  // Equal lengths keep the index below within kWanted.
  if (extension.size() != kWanted.size()) return false;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    char c = extension[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWanted[i]) return false;
  }
  return true;
}

// The exact length is tested before any slicing, so the fixed offsets stay inside the name.
std::optional<BackupKind> classify_backup_name(std::string_view name) {
  if (!name.ends_with(kExtension)) return std::nullopt;
  if (name.size() == kAutomaticNameLength && name.starts_with(kAutomaticPrefix)) {
    if (calendar::parse_date(name.substr(kAutomaticPrefix.size(), 10))) {
      return BackupKind::kAutomatic;
    }
    return std::nullopt;
  }
  if (name.size() == kBeforeRestoreNameLength && name.starts_with(kBeforeRestorePrefix)) {
    const std::string_view stamp = name.substr(kBeforeRestorePrefix.size(), 24);
    // The stamp is eight date digits, a T, then six time digits and nine of nanoseconds, 8 + 1 +
    // 15 = 24. Only digits are checked, not whether they form a real date.
    if (all_digits(stamp.substr(0, 8)) && stamp[8] == 'T' && all_digits(stamp.substr(9, 15))) {
      return BackupKind::kBeforeRestore;
    }
  }
  return std::nullopt;
}

const json::RecordSpec<BackupEntry>& record_spec(json::Of<BackupEntry>) {
  using json::field;
  namespace kind = json::kind;
  static const json::RecordSpec<BackupEntry> spec(
      "struct BackupEntry", {
                                field<&BackupEntry::id, kind::Text>("id"),
                                field<&BackupEntry::kind, kind::Enum<BackupKind>>("kind"),
                                field<&BackupEntry::created_at, kind::I64>("createdAt"),
                                field<&BackupEntry::bytes, kind::U64>("bytes"),
                            });
  return spec;
}

const json::RecordSpec<BackupStatus>& record_spec(json::Of<BackupStatus>) {
  using json::field;
  namespace kind = json::kind;
  static const json::RecordSpec<BackupStatus> spec(
      "struct BackupStatus",
      {
          field<&BackupStatus::entries, kind::RecordArray<BackupEntry>>("entries"),
          field<&BackupStatus::automatic_error, kind::OptionalText>("automaticError"),
      });
  return spec;
}

Result<RecoveryGuard> lock_recovery(Recovery& recovery) {
  auto guard = recovery.operation.lock_for(recovery.operation_wait);
  if (guard) return std::move(*guard);
  if (recovery.operation.is_poisoned()) return fail(std::string(kRecoveryUnavailable));
  return fail(std::string(kDatabaseBusy));
}

void set_automatic_error(Recovery& recovery, std::optional<std::string> message) {
  auto guard = recovery.automatic_error.lock();
  if (!guard) return;
  **guard = std::move(message);
}

Result<std::vector<BackupEntry>> list_backups(const fs::path& folder) {
  std::vector<BackupEntry> entries;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) {
    if (error == std::errc::no_such_file_or_directory) return entries;
    return fail(os_error_text(error));
  }
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return fail(os_error_text(error));
    const std::string name = it->path().filename().string();
    // The name becomes the entry's id and is written as JSON text, so one that is not UTF-8 is
    // passed over.
    if (!text::is_valid_utf8(name)) continue;
    const auto kind = classify_backup_name(name);
    if (!kind) continue;
    // Our own metadata, links not followed: a link named like a copy is not a copy.
    const auto facts = CUTLOOM_TRY(platform::read_entry_facts(it->path()));
    if (facts.kind == platform::EntryFacts::Kind::kMissing) {
      // Removed between the folder's listing and this look at it.
      return fail(os_error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
    }
    if (facts.kind != platform::EntryFacts::Kind::kRegularFile) continue;
    entries.push_back(BackupEntry{name, *kind, facts.modified_seconds, facts.bytes});
  }
  // A failed increment can leave the iterator at the end, which stops the loop before the check
  // inside it runs.
  if (error) return fail(os_error_text(error));
  // prune_backups relies on this newest-first order. The name settles equal times, so the order
  // does not depend on how the folder was read.
  std::sort(entries.begin(), entries.end(), [](const BackupEntry& a, const BackupEntry& b) {
    if (a.created_at != b.created_at) return a.created_at > b.created_at;
    return a.id > b.id;
  });
  return entries;
}

// Counts only entries of the given kind. With keep = 7 and nine automatic copies, seen reaches 8
// and 9 on the two oldest, and those are deleted. The first failed deletion ends the run and
// leaves the rest.
Status prune_backups(const fs::path& folder, BackupKind kind, int keep) {
  auto entries = CUTLOOM_TRY(list_backups(folder));
  int seen = 0;
  for (const BackupEntry& entry : entries) {
    if (entry.kind != kind) continue;
    if (++seen <= keep) continue;
    std::error_code error;
    fs::remove(folder / entry.id, error);
    if (error) return fail(os_error_text(error));
  }
  return ok();
}

Result<database::Connection> open_read_only(const fs::path& path) {
  // Without SQLite's own mutex the connection must not be used by two threads at once.
  auto connection =
      database::Connection::open(path.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!connection) return connection;
  CUTLOOM_TRY(connection->set_busy_timeout(kReadOnlyBusyMilliseconds));
  CUTLOOM_TRY(connection->exec("PRAGMA trusted_schema=OFF;"));
  return connection;
}

Status vacuum_into_file(database::Connection& connection, const fs::path& target) {
  const fs::path parent = target.parent_path();
  std::error_code error;
  if (parent.empty() || !fs::is_directory(parent, error)) {
    return fail(std::string(kBackupFolderUnavailable));
  }
  // What a killed copy left here goes first; every copy holds the operation lock, so
  // none of this program is being written.
  platform::remove_abandoned_partials(parent, kPartialPrefix);
  const fs::path partial = parent / (std::string(kPartialPrefix) + new_uuid_v4() +
                                     std::string(platform::kPartialSuffix));
  auto copy = [&]() -> Status {
    auto vacuum = CUTLOOM_TRY(connection.prepare("VACUUM INTO ?1"));
    CUTLOOM_TRY(vacuum.bind(1, partial.string()));
    CUTLOOM_TRY(vacuum.run());
    // The data reach the disk before the name appears, so a crash cannot leave a named
    // copy with missing pages.
    CUTLOOM_TRY(platform::flush_file(partial));
    return platform::move_without_replacing(partial, target);
  };
  Status result = copy();
  std::error_code ignored;
  fs::remove(partial, ignored);
  return result;
}

void remove_abandoned_copies(const Recovery& recovery) {
  platform::remove_abandoned_partials(recovery.backups_folder, kPartialPrefix);
}

Status make_automatic_backup(Recovery& recovery, const calendar::LocalDate& date) {
  auto guard = CUTLOOM_TRY(lock_recovery(recovery));
  std::error_code error;
  fs::create_directories(recovery.backups_folder, error);
  if (error) return fail(os_error_text(error));
  const fs::path target =
      recovery.backups_folder /
      (std::string(kAutomaticPrefix) + calendar::format_date(date) + std::string(kExtension));
  const auto facts = CUTLOOM_TRY(platform::read_entry_facts(target));
  // Anything already at the name counts as today's copy. Pruning follows either way, so an earlier
  // failed pruning is tried again.
  if (facts.kind == platform::EntryFacts::Kind::kMissing) {
    CUTLOOM_TRY(copy_through_read_only(recovery.database_path, target));
  }
  return prune_backups(recovery.backups_folder, BackupKind::kAutomatic, kAutomaticCopiesKept);
}

Result<fs::path> make_before_restore_backup(Recovery& recovery, database::Connection& live,
                                            const Clock& clock) {
  std::error_code error;
  fs::create_directories(recovery.backups_folder, error);
  if (error) return fail(os_error_text(error));
  const int64_t nanos = clock.unix_nanos();
  int64_t seconds = nanos / 1'000'000'000;
  int64_t fraction = nanos % 1'000'000'000;
  // Division truncates toward zero, so times before 1970 need a correction: -1 ns gives 0 s and
  // -1, which becomes -1 s and 999999999.
  if (fraction < 0) {
    fraction += 1'000'000'000;
    seconds -= 1;
  }
  char digits[16];
  // Zero padding keeps the fraction at nine digits (42 becomes "000000042"), and the name at the
  // length classify_backup_name expects.
  std::snprintf(digits, sizeof digits, "%09lld", static_cast<long long>(fraction));
  const fs::path target =
      recovery.backups_folder /
      (std::string(kBeforeRestorePrefix) + calendar::format_utc(seconds, "%Y%m%dT%H%M%S") + digits +
       std::string(kExtension));
  CUTLOOM_TRY(vacuum_into_file(live, target));
  return target;
}

Status backup_to_file(Recovery& recovery, std::string_view target_text) {
  auto guard = CUTLOOM_TRY(lock_recovery(recovery));
  // The text is UTF-8 on every system; a plain char string would be read in the
  // Windows code page.
  const fs::path target{std::u8string(target_text.begin(), target_text.end())};
  std::error_code error;
  // symlink_status: a dangling link is something at the path too.
  const bool taken = fs::symlink_status(target, error).type() != fs::file_type::not_found;
  // A lookup that fails for another reason than "not found" also counts as taken. A missing parent
  // folder is left to vacuum_into_file, which has its own message for it.
  if (!target.is_absolute() || !has_sqlite3_extension(target) || taken) {
    return fail(std::string(kChooseNewBackupFile));
  }
  return copy_through_read_only(recovery.database_path, target);
}

// The operation lock covers the listing; the message is copied under its own mutex, taken second.
Result<BackupStatus> read_backup_status(Recovery& recovery) {
  auto guard = CUTLOOM_TRY(lock_recovery(recovery));
  auto entries = CUTLOOM_TRY(list_backups(recovery.backups_folder));
  auto error = recovery.automatic_error.lock();
  if (!error) return fail(std::string(kPoisonedErrorLock));
  return BackupStatus{std::move(entries), **error};
}

}  // namespace cutloom::recovery
