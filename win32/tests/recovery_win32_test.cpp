// Backups and restore in the Windows build, on the system's own files: the copy made
// through FlushFileBuffers and MoveFileW, listed and pruned from the files' attributes,
// restored into a live tracker. Failures are compared by the system's code: Wine's texts
// differ from Windows'.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/schema.h"
#include "database/store.h"
#include "recovery/backups.h"
#include "recovery/restore.h"
#include "recovery/restore_validation.h"
#include "support/fake_clock.h"
#include "support/fake_host.h"
#include "support/file_text.h"
#include "support/full_disk_vfs.h"
#include "support/store_fixtures.h"
#include "support/win32_fixtures.h"
#include "tracker/tracker.h"

namespace cutloom::recovery {
namespace {

namespace fs = std::filesystem;
using testing::file_names_in;
using testing::kFixtureNow;
using testing::read_file_text;
using testing::StoreBuilder;
using testing::write_file_text;

// Sets a file's last-write time to a Unix second.
void set_last_write(const fs::path& path, int64_t unix_seconds) {
  // FILE_WRITE_ATTRIBUTES is the right SetFileTime needs; the file's data is not opened for
  // reading or writing.
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A fatal assertion returns from this helper alone, so the calling test carries on and fails
  // later on the unchanged time.
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // FILETIME counts ticks of 100 ns from 1601: ten million a second, plus the ticks from 1601 to
  // 1970. Second 1'000'008 becomes 10'000'080'000'000 + 116'444'736'000'000'000 =
  // 116'454'736'080'000'000.
  const uint64_t ticks = static_cast<uint64_t>(unix_seconds) * 10'000'000 + 116'444'736'000'000'000;
  // The low half comes first in FILETIME; the first cast drops the upper 32 bits, the shift keeps
  // them for the second field.
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
  CloseHandle(file);
}

std::string single_text(database::Connection& connection, std::string_view sql) {
  return query_text_row(connection, sql).value();
}

class RecoveryWin32Test : public ::testing::Test {
 protected:
  RecoveryWin32Test()
      : live_path_(dir_.path() / L"cutloom.sqlite3"),
        recovery_(dir_.path() / L"backups", live_path_) {}

  // The live store with one session of `application`.
  void make_live_store(const std::string& application) {
    StoreBuilder store(live_path_.string(), database::kSchemaVersion);
    store.add_session({.application_id = application,
                       .started_at = kFixtureNow,
                       .intervals = {{kFixtureNow, kFixtureNow + 60, 1}}});
    store.close();
  }

  // Members are built in this order, whatever the constructor lists: the folder, then the path
  // inside it, then the recovery that takes both. Moving dir_ down would make the others read an
  // unbuilt object.
  testing::ScratchDir dir_;
  fs::path live_path_;
  Recovery recovery_;
};

// Eight old copies plus today's make nine, and seven stay: today's and days 8 to 3. Days 1 and 2
// are pruned.
TEST_F(RecoveryWin32Test, AutomaticCopyIsMadeListedAndKeptByRetention) {
  make_live_store("blender");
  fs::create_directories(recovery_.backups_folder);
  for (int day = 1; day <= 8; ++day) {
    const fs::path old =
        recovery_.backups_folder / ("auto-2026-11-0" + std::to_string(day) + ".sqlite3");
    write_file_text(old, "old");
    // Times rise with the day in the name, so the order by name and the order by time agree. Day 8
    // gets 1'000'008, which is checked below.
    set_last_write(old, 1'000'000 + day);
  }
  // Neither a folder nor an unrelated file named like nothing we make is a copy.
  fs::create_directory(recovery_.backups_folder / L"auto-2026-10-01.sqlite3");
  write_file_text(recovery_.backups_folder / L"notes.sqlite3", "mine");

  ASSERT_EQ(make_automatic_backup(recovery_, {2026, 12, 21}), ok());

  const auto entries = list_backups(recovery_.backups_folder).value();
  std::vector<std::string> ids;
  for (const auto& entry : entries) ids.push_back(entry.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"auto-2026-12-21.sqlite3", "auto-2026-11-08.sqlite3",
                                           "auto-2026-11-07.sqlite3", "auto-2026-11-06.sqlite3",
                                           "auto-2026-11-05.sqlite3", "auto-2026-11-04.sqlite3",
                                           "auto-2026-11-03.sqlite3"}));
  const fs::path copy = recovery_.backups_folder / L"auto-2026-12-21.sqlite3";
  // The listed size has to be that of the finished file on disk, as the file system reports it.
  EXPECT_EQ(entries[0].bytes, fs::file_size(copy));
  // This file was written just now and has a real time, not one set by the test, so only a lower
  // bound can be checked.
  EXPECT_GT(entries[0].created_at, kFixtureNow);
  EXPECT_EQ(entries[1].created_at, 1'000'008);
  // The three bytes of "old" show that the surviving copy was not rewritten.
  EXPECT_EQ(entries[1].bytes, 3u);
  EXPECT_TRUE(fs::exists(recovery_.backups_folder / L"notes.sqlite3"));

  auto copied = open_read_only(copy).value();
  EXPECT_EQ(copied.query_int64("SELECT COUNT(*) FROM sessions").value(), 1);
  EXPECT_EQ(single_text(copied, "PRAGMA quick_check"), "ok");

  // The same day again keeps the copy as it is.
  set_last_write(copy, 2'000'000);
  ASSERT_EQ(make_automatic_backup(recovery_, {2026, 12, 21}), ok());
  // A copy made anew would carry a fresh time instead of the one just set. As 2'000'000 is later
  // than day 8's 1'000'008, this copy stays first by time as well as by name.
  EXPECT_EQ(list_backups(recovery_.backups_folder).value().front().created_at, 2'000'000);
}

TEST_F(RecoveryWin32Test, ExistingTargetsAndUnusableFoldersAreRefused) {
  make_live_store("blender");
  auto live = open_read_only(live_path_).value();
  const fs::path taken = dir_.path() / L"taken.sqlite3";
  write_file_text(taken, "mine");

  // The same occupied path is tried at two levels: the copy itself answers with the system's code,
  // while backup_to_file answers with its own fixed text. The file must keep its content through
  // both.
  const Status refused = vacuum_into_file(live, taken);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().ends_with("(os error 183)"))
      << refused.error();  // ERROR_ALREADY_EXISTS
  EXPECT_EQ(read_file_text(taken), "mine");
  EXPECT_EQ(backup_to_file(recovery_, taken.string()), fail(std::string(kChooseNewBackupFile)));

  write_file_text(dir_.path() / L"plain", "not a folder");
  // The parent of this target is a plain file, so no copy can be created under it.
  EXPECT_EQ(vacuum_into_file(live, dir_.path() / L"plain" / L"a.sqlite3"),
            fail(std::string(kBackupFolderUnavailable)));
  // The list is exact, so a temporary or half-made file left behind by one of the refusals would
  // show up here.
  EXPECT_EQ(file_names_in(dir_.path()),
            (std::vector<std::string>{"cutloom.sqlite3", "plain", "taken.sqlite3"}));
}

// The pages send paths as UTF-8; the file made and the one restored carry that very name.
TEST_F(RecoveryWin32Test, ChosenFilesAreNamedByTheirUtf8Text) {
  make_live_store("blender");
  const fs::path target = dir_.path() / L"Копия.SQLite3";
  const std::string text = target.string();
  // Five Cyrillic letters of two bytes each and the eight bytes of ".SQLite3" make 18. The check
  // proves that string() gave UTF-8 here before the text is used as a page's path.
  ASSERT_EQ(text.substr(text.size() - 18), "Копия.SQLite3");
  ASSERT_EQ(backup_to_file(recovery_, text), ok());
  EXPECT_TRUE(fs::exists(target));
  auto copied = open_read_only(target).value();
  EXPECT_EQ(copied.query_int64("SELECT COUNT(*) FROM sessions").value(), 1);
  // With no backup id given, the chosen path is the source, and it comes back in canonical form.
  EXPECT_EQ(resolve_restore_source(recovery_, std::nullopt, text).value(), fs::canonical(target));
}

// The live store has one davinci_resolve session and the backup two of another application, so
// counts and ids tell which store is being read.
TEST_F(RecoveryWin32Test, RestoreReplacesTheLiveStoreWhichStillPassesItsCheck) {
  make_live_store("davinci_resolve");
  fs::create_directories(recovery_.backups_folder);
  {
    StoreBuilder backup((recovery_.backups_folder / L"auto-2026-12-20.sqlite3").string(),
                        database::kSchemaVersion);
    backup.add_session({.started_at = kFixtureNow - 5000,
                        .intervals = {{kFixtureNow - 5000, kFixtureNow - 4000, 1}}});
    backup.add_session({.started_at = kFixtureNow - 3000,
                        .intervals = {{kFixtureNow - 3000, kFixtureNow - 2900, 1}}});
    // The builder is closed and gone before the restore opens this file.
    backup.close();
  }
  testing::FakeClock clock;
  testing::FakeHost host;
  auto store = database::open_store(live_path_.string(), clock);
  ASSERT_TRUE(store) << store.error();
  auto opened = tracker::open_tracker(std::move(*store), host, clock);
  ASSERT_TRUE(opened) << opened.error();
  // Ownership passes from store to tracker to mutex; from here on the test reaches the connection
  // only through lock_tracker.
  tracker::TrackerMutex mutex(std::move(*opened));

  ASSERT_EQ(restore_backup_task(recovery_, mutex, "auto-2026-12-20.sqlite3", std::nullopt, clock),
            ok());

  {
    // This block limits the life of the locked tracker, which ends before the file is opened again
    // below.
    auto tracker = tracker::lock_tracker(mutex).value();
    // The count is asked through the tracker's own connection: it must see the restored sessions
    // without the test reopening anything.
    EXPECT_EQ(tracker->connection.query_int64("SELECT COUNT(*) FROM sessions").value(), 2);
    EXPECT_EQ(single_text(tracker->connection, "PRAGMA quick_check"), "ok");
  }
  // A second, separate connection reads the file by its path, so the restored data is checked
  // there too and not just in the tracker's view.
  auto reopened = open_read_only(live_path_).value();
  EXPECT_EQ(single_text(reopened, "PRAGMA quick_check"), "ok");
  EXPECT_EQ(reopened
                .query_int64("SELECT COUNT(*) FROM sessions WHERE application_id = "
                             "'davinci_resolve'")
                .value(),
            0);
  // The store as it was before sits in a before-restore copy.
  std::optional<std::string> saved;
  // The copy's name isn't known beforehand, so it is found by kind. If there is none, `saved`
  // stays empty and the assertion stops the test before it is dereferenced.
  const auto entries = list_backups(recovery_.backups_folder).value();
  for (const auto& entry : entries) {
    if (entry.kind == BackupKind::kBeforeRestore) saved = entry.id;
  }
  ASSERT_TRUE(saved);
  auto before = open_read_only(recovery_.backups_folder / *saved).value();
  EXPECT_EQ(single_text(before, "SELECT application_id FROM sessions"), "davinci_resolve");
}

// A disk that fills up halfway through the copy: the copy fails and leaves nothing.
TEST_F(RecoveryWin32Test, CopyCutShortLeavesNoTemporaryFile) {
  // The limit is 65'536 bytes, while the filler holds 64 blobs of 4096, or 262'144 bytes, so a
  // full copy cannot fit.
  testing::FullDiskVfs full(".partial", 64 * 1024);
  ASSERT_TRUE(full.registered());
  {
    // Opened after `full` is registered, so this connection uses it. The live file's name lacks
    // ".partial", so the filler itself is written without a limit.
    StoreBuilder store(live_path_.string(), database::kSchemaVersion);
    store.exec(
        "CREATE TABLE filler (data BLOB); "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 64) "
        "INSERT INTO filler SELECT randomblob(4096) FROM n");
    // An own folder keeps the live store's files out of the listing below.
    const fs::path out = dir_.path() / L"out";
    fs::create_directory(out);
    const Status result = vacuum_into_file(store.connection(), out / L"big.sqlite3");
    EXPECT_FALSE(result);
    // Tells a failure from the spent budget apart from one with another cause, and shows that the
    // copy was written under a name holding ".partial".
    EXPECT_TRUE(full.ran_out());
    EXPECT_EQ(file_names_in(out), std::vector<std::string>{});
    // The connection must close while `full` is still registered; `full` is declared outside this
    // block and so outlives it.
    store.close();
  }
}

}  // namespace
}  // namespace cutloom::recovery
