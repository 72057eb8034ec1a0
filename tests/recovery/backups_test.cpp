#include "recovery/backups.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "database/schema.h"
#include "recovery/store_dump.h"
#include "support/fake_clock.h"
#include "support/file_text.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"

namespace cutloom::recovery {
namespace {

namespace fs = std::filesystem;
using testing::StoreBuilder;
using testing::TempDir;

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets the time to a whole second, so tests can compare it exactly. A symbolic link would get the
// time itself, not its target.
void set_mtime(const fs::path& path, int64_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The expected lists rely on the names coming in ascending order.
std::vector<std::string> files_in(const fs::path& folder) { return testing::file_names_in(folder); }

std::vector<std::string> ids(const std::vector<BackupEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.id);
  return out;
}

TEST(BackupNamesTest, OnlyTheTwoExactFormsAreCopies) {
  struct Case {
    const char* name;
    std::optional<BackupKind> kind;
  };
  // An automatic name needs a real calendar date: 29 February passes for 2024 but not for 2025. A
  // before-restore name needs only digits in the right places, 8 before the T and 15 after it, so
  // even all nines pass. Case matters in both forms.
  const std::vector<Case> cases = {
      {"auto-2026-12-21.sqlite3", BackupKind::kAutomatic},
      {"auto-2024-02-29.sqlite3", BackupKind::kAutomatic},
      {"auto-2026-13-01.sqlite3", std::nullopt},  // no thirteenth month
      {"auto-2025-02-29.sqlite3", std::nullopt},
      {"auto-2026-1-21a.sqlite3", std::nullopt},
      {"AUTO-2026-12-21.sqlite3", std::nullopt},
      {"auto-2026-12-21.SQLITE3", std::nullopt},
      {"auto-2026-12-21.sqlite", std::nullopt},
      {"auto-2026-12-21x.sqlite3", std::nullopt},
      {"before-restore-20261221T210000123456789.sqlite3", BackupKind::kBeforeRestore},
      {"before-restore-99999999T999999999999999.sqlite3", BackupKind::kBeforeRestore},
      {"before-restore-20261221T21000012345678x.sqlite3", std::nullopt},
      {"before-restore-20261221X210000123456789.sqlite3", std::nullopt},
      {"before-restore-20261221T21000012345678.sqlite3", std::nullopt},
      {"cutloom.sqlite3", std::nullopt},
      {".sqlite3", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_backup_name(c.name), c.kind) << c.name;
  }
}

class BackupFolderTest : public ::testing::Test {
 protected:
  BackupFolderTest()
      : store_(dir_.file("cutloom.sqlite3"), database::kSchemaVersion),
        recovery_(dir_.path() / "backups", dir_.path() / "cutloom.sqlite3") {
    // The single session lets later tests recognise a good copy by a count of 1.
    store_.add_session({.started_at = testing::kFixtureNow,
                        .intervals = {{testing::kFixtureNow, testing::kFixtureNow + 60, 1}}});
  }

  fs::path folder() const { return recovery_.backups_folder; }

  // A copy file of the given name and last-write second.
  void place(const std::string& name, int64_t mtime, const std::string& content = "x") {
    fs::create_directories(folder());
    write_file(folder() / name, content);
    // Comes after the write, which would set the time to now.
    set_mtime(folder() / name, mtime);
  }

  TempDir dir_;
  StoreBuilder store_;
  Recovery recovery_;
};

TEST_F(BackupFolderTest, ListingKeepsOnlyCopyFilesNewestFirst) {
  // The folder does not exist yet, and that counts as an empty list, not an error.
  EXPECT_EQ(list_backups(folder()).value(), std::vector<BackupEntry>{});
  place("auto-2026-12-19.sqlite3", 2000, "12345");
  place("auto-2026-12-20.sqlite3", 1000);
  place("before-restore-20261221T210000123456789.sqlite3", 2000);
  // The next three have the newest time but no valid copy name, so they would head the list if
  // names were not checked.
  place("auto-2026-13-01.sqlite3", 3000);
  place("notes.sqlite3", 3000);
  place(".backup-1234.partial", 3000);
  // A folder and a symbolic link with valid names are left out too, since only regular files count
  // as copies.
  fs::create_directory(folder() / "auto-2026-12-18.sqlite3");
  fs::create_symlink(folder() / "auto-2026-12-19.sqlite3", folder() / "auto-2026-12-17.sqlite3");

  const auto entries = list_backups(folder()).value();
  // Equal seconds: the name in descending byte order decides.
  EXPECT_EQ(ids(entries),
            (std::vector<std::string>{"before-restore-20261221T210000123456789.sqlite3",
                                      "auto-2026-12-19.sqlite3", "auto-2026-12-20.sqlite3"}));
  // The creation time is the file's last-write time, and 5 is the length of its content.
  EXPECT_EQ(entries[1], (BackupEntry{"auto-2026-12-19.sqlite3", BackupKind::kAutomatic, 2000, 5}));
  EXPECT_EQ(json::record_to_json(entries[1]).dump(),
            R"({"id":"auto-2026-12-19.sqlite3","kind":"automatic","createdAt":2000,"bytes":5})");
}

TEST_F(BackupFolderTest, PruningFollowsLastWriteTimesAndOneKindOnly) {
  // Eight automatic copies; the one named oldest was touched last.
  for (int day = 1; day <= 8; ++day) {
    place("auto-2026-12-0" + std::to_string(day) + ".sqlite3", 1000 + day);
  }
  // Makes day 2, at 1002, the oldest by time. Going by name would delete day 1 instead.
  set_mtime(folder() / "auto-2026-12-01.sqlite3", 5000);
  // These two are older than any automatic copy, yet they neither count towards the limit nor get
  // deleted.
  place("before-restore-20261221T210000123456789.sqlite3", 1);
  place("notes.sqlite3", 1);

  ASSERT_TRUE(prune_backups(folder(), BackupKind::kAutomatic, kAutomaticCopiesKept));
  EXPECT_EQ(files_in(folder()),
            (std::vector<std::string>{
                "auto-2026-12-01.sqlite3", "auto-2026-12-03.sqlite3", "auto-2026-12-04.sqlite3",
                "auto-2026-12-05.sqlite3", "auto-2026-12-06.sqlite3", "auto-2026-12-07.sqlite3",
                "auto-2026-12-08.sqlite3", "before-restore-20261221T210000123456789.sqlite3",
                "notes.sqlite3"}));
}

TEST_F(BackupFolderTest, AutomaticCopyOncePerDayThenPruned) {
  // The copy is made from the path in recovery_, so the fixture's own connection is closed first.
  store_.close();
  const calendar::LocalDate day{2026, 12, 21};
  ASSERT_TRUE(make_automatic_backup(recovery_, day));
  const fs::path copy = folder() / "auto-2026-12-21.sqlite3";
  auto live = open_read_only(recovery_.database_path).value();
  auto copied = open_read_only(copy).value();
  EXPECT_EQ(testing::dump_store(copied), testing::dump_store(live));
  EXPECT_EQ(files_in(folder()), std::vector<std::string>{"auto-2026-12-21.sqlite3"});

  // A later run on the same day finds the copy and keeps it as it is, but still prunes.
  set_mtime(copy, 9000);
  // Seven more copies at 101 to 107 s make eight with today's, one above the limit. The oldest,
  // 11-01, must go.
  for (int day_of_month = 1; day_of_month <= 7; ++day_of_month) {
    place("auto-2026-11-0" + std::to_string(day_of_month) + ".sqlite3", 100 + day_of_month);
  }
  ASSERT_TRUE(make_automatic_backup(recovery_, day));
  struct stat info {};
  ASSERT_EQ(::stat(copy.c_str(), &info), 0);
  // The time set above is unchanged, so the copy was not written again.
  EXPECT_EQ(info.st_mtim.tv_sec, 9000);
  const auto left = files_in(folder());
  EXPECT_EQ(left.size(), 7u);
  EXPECT_EQ(left.front(), "auto-2026-11-02.sqlite3");
}

TEST_F(BackupFolderTest, CopyNeverReplacesAnExistingTarget) {
  const fs::path target = dir_.path() / "taken.sqlite3";
  write_file(target, "mine");
  const Status result = vacuum_into_file(store_.connection(), target);
  ASSERT_FALSE(result);
  // Error 17 is EEXIST on Linux: the existing file makes the copy fail instead of being replaced.
  EXPECT_NE(result.error().find("(os error 17)"), std::string::npos) << result.error();
  EXPECT_EQ(read_file(target), "mine");
  EXPECT_EQ(files_in(dir_.path()), (std::vector<std::string>{"cutloom.sqlite3", "taken.sqlite3"}));
}

TEST_F(BackupFolderTest, UnusableFoldersFailAndLeaveNoTemporaryFile) {
  write_file(dir_.path() / "plain", "not a folder");
  const std::string unavailable(kBackupFolderUnavailable);
  // A missing parent, a parent that is a plain file and a relative path all give the same message.
  EXPECT_EQ(vacuum_into_file(store_.connection(), dir_.path() / "missing" / "a.sqlite3"),
            fail(unavailable));
  EXPECT_EQ(vacuum_into_file(store_.connection(), dir_.path() / "plain" / "a.sqlite3"),
            fail(unavailable));
  EXPECT_EQ(vacuum_into_file(store_.connection(), "a.sqlite3"), fail(unavailable));
  // These tests run as root, which writes into folders whatever their mode says; /proc is
  // a folder where nobody can create a file, so the store's own open failure shows here.
  const Status refused = vacuum_into_file(store_.connection(), "/proc/self/a.sqlite3");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error(), unavailable);
  EXPECT_EQ(files_in(dir_.path()), (std::vector<std::string>{"cutloom.sqlite3", "plain"}));
}

// A copy that fails half-written (the file-size limit cuts the write, as a full disk
// would) leaves no temporary file beside the target.
TEST_F(BackupFolderTest, CopyFailingMidwayRemovesItsTemporaryFile) {
  // 64 rows of 4096 bytes are 256 KiB, well over the 64 KiB limit set below. They are written
  // before the limit applies, as it would also stop the store's own file from growing.
  store_.exec(
      "CREATE TABLE filler (data BLOB); "
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 64) "
      "INSERT INTO filler SELECT randomblob(4096) FROM n");
  const fs::path out = dir_.path() / "out";
  fs::create_directory(out);
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default this signal ends the process. When it is ignored, the write beyond the limit fails
  // with an error that the copy can handle.
  auto* previous = ::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered, so the old value can be put back. Both settings hold for the
  // whole process and are restored before the checks, so later tests run without them.
  struct rlimit small = before;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status result = vacuum_into_file(store_.connection(), out / "big.sqlite3");
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, previous);
  EXPECT_FALSE(result);
  EXPECT_EQ(files_in(out), std::vector<std::string>{});
}

// A copy killed halfway (the file-size limit's signal ends the process) leaves its
// temporary files; the next copy into that folder, and the next start for the backups
// folder, remove them.
TEST_F(BackupFolderTest, WhatAKilledCopyLeftGoesBeforeTheNextCopyAndAtStart) {
  store_.exec(
      "CREATE TABLE filler (data BLOB); "
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 64) "
      "INSERT INTO filler SELECT randomblob(4096) FROM n");
  store_.close();
  auto killed_copy = [&](const fs::path& target) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct rlimit no_core {};
      ::setrlimit(RLIMIT_CORE, &no_core);
      struct rlimit small {
        64 * 1024, 64 * 1024
      };
      ::setrlimit(RLIMIT_FSIZE, &small);
      auto source = open_read_only(recovery_.database_path);
      if (source) (void)vacuum_into_file(*source, target);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    const auto left = files_in(target.parent_path());
    ASSERT_FALSE(left.empty());
    for (const std::string& name : left) EXPECT_TRUE(name.starts_with(".backup-")) << name;
  };

  const fs::path chosen = dir_.path() / "chosen";
  fs::create_directory(chosen);
  killed_copy(chosen / "mine.sqlite3");
  ASSERT_TRUE(backup_to_file(recovery_, (chosen / "again.sqlite3").string()));
  EXPECT_EQ(files_in(chosen), std::vector<std::string>{"again.sqlite3"});

  fs::create_directories(folder());
  killed_copy(folder() / "auto-2026-12-20.sqlite3");
  remove_abandoned_copies(recovery_);
  EXPECT_EQ(files_in(folder()), std::vector<std::string>{});
}

TEST_F(BackupFolderTest, ManualCopyTargetRules) {
  store_.close();
  write_file(dir_.path() / "taken.sqlite3", "mine");
  const std::string refused(kChooseNewBackupFile);
  struct Case {
    std::string target;
    Status expected;
  };
  // The target must be a new absolute path with a name before the extension. Here the extension
  // may be in any case, unlike in the names of automatic copies. A missing parent folder has its
  // own message.
  const std::vector<Case> cases = {
      {(dir_.path() / "taken.sqlite3").string(), fail(refused)},
      {"relative.sqlite3", fail(refused)},
      {(dir_.path() / "copy.db").string(), fail(refused)},
      {(dir_.path() / ".sqlite3").string(), fail(refused)},
      {(dir_.path() / "missing" / "copy.sqlite3").string(),
       fail(std::string(kBackupFolderUnavailable))},
      {(dir_.path() / "Copy.SQLite3").string(), ok()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(backup_to_file(recovery_, c.target), c.expected) << c.target;
  }
  EXPECT_EQ(read_file(dir_.path() / "taken.sqlite3"), "mine");
  auto copy = open_read_only(dir_.path() / "Copy.SQLite3").value();
  EXPECT_EQ(copy.query_int64("SELECT COUNT(*) FROM sessions").value(), 1);
}

TEST_F(BackupFolderTest, StatusReportsCopiesAndTheLastAutomaticError) {
  EXPECT_EQ(json::record_to_json(read_backup_status(recovery_).value()).dump(),
            R"({"entries":[],"automaticError":null})");
  place("auto-2026-12-20.sqlite3", 1000, "abc");
  set_automatic_error(recovery_, "disk full");
  EXPECT_EQ(json::record_to_json(read_backup_status(recovery_).value()).dump(),
            R"({"entries":[{"id":"auto-2026-12-20.sqlite3","kind":"automatic",)"
            R"("createdAt":1000,"bytes":3}],"automaticError":"disk full"})");
  set_automatic_error(recovery_, std::nullopt);
  EXPECT_EQ(read_backup_status(recovery_).value().automatic_error, std::nullopt);

  // The locks stay poisoned from here on, so the order matters. With both poisoned the status
  // gives the message for `operation`, so that lock is checked first.
  recovery_.automatic_error.poison();
  EXPECT_EQ(read_backup_status(recovery_), fail(std::string(kPoisonedErrorLock)));
  recovery_.operation.poison();
  EXPECT_EQ(read_backup_status(recovery_), fail(std::string(kRecoveryUnavailable)));
  EXPECT_EQ(make_automatic_backup(recovery_, {2026, 12, 21}),
            fail(std::string(kRecoveryUnavailable)));
}

TEST_F(BackupFolderTest, BeforeRestoreCopyIsNamedByUtcNanoseconds) {
  testing::FakeClock clock;
  // The last nine digits of the file name are the nanoseconds, padded with zeros: 42 becomes
  // 000000042.
  clock.set_wall_nanos(1'766'350'800'000'000'042);  // 2025-12-21 21:00:00 UTC
  const fs::path made = make_before_restore_backup(recovery_, store_.connection(), clock).value();
  EXPECT_EQ(made.filename(), "before-restore-20251221T210000000000042.sqlite3");
  EXPECT_EQ(classify_backup_name(made.filename().string()), BackupKind::kBeforeRestore);
  auto copy = open_read_only(made).value();
  EXPECT_EQ(copy.query_int64("SELECT COUNT(*) FROM sessions").value(), 1);
}

TEST_F(BackupFolderTest, ReadOnlyOpenNeverCreatesAFile) {
  // SQLite's default open would create the missing file, so both the failure and the empty place
  // on disk are checked.
  EXPECT_FALSE(open_read_only(dir_.path() / "none.sqlite3"));
  EXPECT_FALSE(fs::exists(dir_.path() / "none.sqlite3"));
}

}  // namespace
}  // namespace cutloom::recovery
