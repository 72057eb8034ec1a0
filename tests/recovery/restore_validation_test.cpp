#include "recovery/restore_validation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "database/schema.h"
#include "database/store.h"
#include "recovery/store_dump.h"
#include "support/fake_clock.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"

namespace cutloom::recovery {
namespace {

namespace fs = std::filesystem;
using testing::StoreBuilder;
using testing::TempDir;

constexpr int64_t kNow = testing::kFixtureNow;

class RestoreSourceTest : public ::testing::Test {
 protected:
  // The live file and the backups hold plain text, not databases, so these tests also show that
  // resolving a source does not look at the content. The mixed case in picked.SQLite3 is
  // deliberate: the extension is matched without regard to case.
  RestoreSourceTest()
      : recovery_(dir_.path() / "backups", dir_.path() / "data" / "cutloom.sqlite3") {
    fs::create_directories(dir_.path() / "data");
    fs::create_directories(recovery_.backups_folder);
    std::ofstream(recovery_.database_path) << "live";
    std::ofstream(recovery_.backups_folder / "auto-2026-12-20.sqlite3") << "copy";
    std::ofstream(dir_.path() / "picked.SQLite3") << "copy";
  }
  TempDir dir_;
  Recovery recovery_;
};

TEST_F(RestoreSourceTest, SourceIsAListedNameOrAnAbsoluteSqlite3Path) {
  // The resolver answers with canonical paths, and the temporary folder may itself be reached
  // through a link, so the expected path has to be made canonical too.
  const fs::path canonical_folder = fs::canonical(recovery_.backups_folder);
  EXPECT_EQ(resolve_restore_source(recovery_, "auto-2026-12-20.sqlite3", std::nullopt).value(),
            canonical_folder / "auto-2026-12-20.sqlite3");
  const std::string picked = (dir_.path() / "picked.SQLite3").string();
  EXPECT_EQ(resolve_restore_source(recovery_, std::nullopt, picked).value(), fs::canonical(picked));

  const std::string choose(kChooseBackup);
  struct Case {
    std::optional<std::string> id;
    std::optional<std::string> path;
  };
  // In order: no choice, two choices, an id that climbs out of the folder, an id that is no backup
  // name, a path given as an id, a relative path, a wrong extension, and a name that is only an
  // extension. Files such as picked.db were never created, yet the answer is the same message and
  // not a missing file error, so the form is checked before the disk.
  const std::vector<Case> refused = {
      {std::nullopt, std::nullopt},
      {"auto-2026-12-20.sqlite3", picked},
      {"../data/cutloom.sqlite3", std::nullopt},
      {"cutloom.sqlite3", std::nullopt},
      {(dir_.path() / "picked.SQLite3").string(), std::nullopt},
      {std::nullopt, "picked.SQLite3"},
      {std::nullopt, (dir_.path() / "picked.db").string()},
      {std::nullopt, (dir_.path() / ".sqlite3").string()},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(resolve_restore_source(recovery_, c.id, c.path), fail(choose))
        << c.id.value_or("-") << " " << c.path.value_or("-");
  }
}

// The path is compared after links and dot-dot parts are resolved. Comparing the text alone would
// catch only the first of these three spellings and let a store be restored onto itself.
TEST_F(RestoreSourceTest, TheLiveStoreIsRefusedHoweverItIsWritten) {
  const std::string live(kBackupIsLiveStore);
  fs::create_symlink(recovery_.database_path, dir_.path() / "link.sqlite3");
  for (const fs::path& path :
       {recovery_.database_path, dir_.path() / "data" / ".." / "data" / "cutloom.sqlite3",
        dir_.path() / "link.sqlite3"}) {
    EXPECT_EQ(resolve_restore_source(recovery_, std::nullopt, path.string()), fail(live)) << path;
  }
}

TEST_F(RestoreSourceTest, ListedNameThatIsGoneOrNotAFile) {
  fs::create_directory(recovery_.backups_folder / "auto-2026-12-19.sqlite3");
  // The link leads to a real file with a valid extension and is still refused: under a listed name
  // only a regular file in the folder itself counts.
  fs::create_symlink(dir_.path() / "picked.SQLite3",
                     recovery_.backups_folder / "auto-2026-12-18.sqlite3");
  EXPECT_EQ(resolve_restore_source(recovery_, "auto-2026-12-19.sqlite3", std::nullopt),
            fail(std::string(kBackupGone)));
  EXPECT_EQ(resolve_restore_source(recovery_, "auto-2026-12-18.sqlite3", std::nullopt),
            fail(std::string(kBackupGone)));
  // A well-formed name with nothing behind it gives the system's own error, number 2 for no such
  // file, instead of the fixed message used for a directory or a link.
  const auto gone = resolve_restore_source(recovery_, "auto-2026-12-17.sqlite3", std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().find("(os error 2)"), std::string::npos) << gone.error();
}

// Backups made from fixture stores, each spoiled in one way.
class ValidateBackupTest : public ::testing::Test {
 protected:
  std::string make_store(const std::string& name, int version) {
    const std::string path = dir_.file(name);
    StoreBuilder store(path, version);
    // Version 0 gets no session; the test's own SQL then supplies the only table it needs.
    if (version > 0) {
      store.add_session({.started_at = kNow, .intervals = {{kNow, kNow + 300, 1}}});
    }
    store.close();
    return path;
  }

  // Runs SQL on a finished store file with the foreign keys off, as a foreign or broken
  // writer would.
  void spoil(const std::string& path, const std::string& sql) {
    auto connection = database::Connection::open(path, database::store_open_flags()).value();
    // The assertion ends only this helper when it fails, not the calling test. It also requires
    // the helper to return void.
    ASSERT_TRUE(connection.exec("PRAGMA foreign_keys=OFF;" + sql));
  }

  // Drops the copy and keeps only the outcome, so that a refusal can be compared with the expected
  // error directly.
  Status validated(const std::string& path) {
    auto copy = validate_backup(path, clock_);
    if (!copy) return fail(copy.error());
    return ok();
  }

  TempDir dir_;
  // Well after the fixture session's end at kNow + 300, so a time taken from the clock cannot be
  // mistaken for one taken from the session.
  testing::FakeClock clock_{kNow + 5000};
};

TEST_F(ValidateBackupTest, RefusesWhatIsNotACompleteStoreOfThisProgram) {
  struct Case {
    const char* name;
    int version;
    std::string sql;  // empty: leave the store as built
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"other-program.sqlite3", 0, "CREATE TABLE t (x); INSERT INTO t VALUES (1);",
       std::string(kForeignFile)},
      {"other-tag.sqlite3", 6, "PRAGMA application_id=1234;", std::string(kForeignFile)},
      {"newer.sqlite3", 6, "PRAGMA user_version=7;", std::string(kForeignFile)},
      {"negative.sqlite3", 6, "PRAGMA user_version=-1;", std::string(kForeignFile)},
      {"no-table.sqlite3", 6, "DROP TABLE launch_history;", std::string(kTablesMissing)},
      {"no-history.sqlite3", 4, "DELETE FROM schema_migrations WHERE version = 2;",
       std::string(kMigrationsMissing)},
      {"broken-link.sqlite3", 6,
       "INSERT INTO session_intervals (session_id, started_at, ended_at, state) "
       "VALUES (424242, 1, 2, 1);",
       std::string(kBrokenReferences)},
      // Objects of its own that would act inside the live store once restored.
      {"planted-trigger.sqlite3", 6,
       "CREATE TRIGGER wipe AFTER UPDATE ON sessions BEGIN "
       "DELETE FROM session_intervals WHERE session_id <> NEW.id; END;",
       std::string(kForeignSchemaObjects)},
      {"old-planted-trigger.sqlite3", 2,
       "CREATE TRIGGER stop BEFORE INSERT ON session_intervals BEGIN "
       "SELECT RAISE(ABORT, 'FOREIGN KEY constraint failed'); END;",
       std::string(kForeignSchemaObjects)},
      {"own-view.sqlite3", 6, "CREATE VIEW everything AS SELECT * FROM sessions;",
       std::string(kForeignSchemaObjects)},
      {"own-table.sqlite3", 6, "CREATE TABLE notes (text TEXT);",
       std::string(kForeignSchemaObjects)},
      {"own-index.sqlite3", 6, "CREATE INDEX by_end ON sessions(ended_at);",
       std::string(kForeignSchemaObjects)},
      // A view in place of a table of the program, under its name.
      {"view-as-table.sqlite3", 6,
       "DROP TABLE launcher_recents; CREATE VIEW launcher_recents AS SELECT 1;",
       std::string(kForeignSchemaObjects)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = make_store(c.name, c.version);
    spoil(path, c.sql);
    auto before = database::Connection::open(path, database::store_open_flags()).value();
    const auto dump = testing::dump_store(before);
    EXPECT_EQ(validated(path), fail(c.expected));
    // Only read: the file is as it was.
    EXPECT_EQ(testing::dump_store(before), dump);
  }
}

TEST_F(ValidateBackupTest, RefusesFilesThatAreNoSoundDatabase) {
  const std::string text = dir_.file("text.sqlite3");
  // 8192 bytes are long enough for a database, but the text does not start with SQLite's header.
  std::ofstream(text) << std::string(8192, 'x');
  EXPECT_EQ(validated(text), fail(std::string("file is not a database")));

  // A store with a large table and its index at the end of the file.
  const std::string whole = make_store("whole.sqlite3", 6);
  {
    auto db = database::Connection::open(whole, database::store_open_flags()).value();
    ASSERT_TRUE(
        db.exec("PRAGMA journal_mode=DELETE; CREATE TABLE filler (b); "
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                "WHERE i < 200) INSERT INTO filler SELECT randomblob(900) FROM n;"
                "CREATE INDEX filler_b ON filler(b);"));
  }
  const auto size = fs::file_size(whole);

  // Cut off: the page copy already misses the pages and reports the store's text.
  const std::string cut = dir_.file("cut.sqlite3");
  fs::copy_file(whole, cut);
  fs::resize_file(cut, size / 2);
  EXPECT_EQ(validated(cut), fail(std::string("database disk image is malformed")));

  // Complete but with one page overwritten: only the check of the content sees it.
  const std::string scribbled = dir_.file("scribbled.sqlite3");
  fs::copy_file(whole, scribbled);
  {
    // Opened for reading and writing, which keeps the content; opening for writing alone would
    // empty the file.
    std::fstream file(scribbled, std::ios::in | std::ios::out | std::ios::binary);
    // Starts at the last page but one, taking pages of 4096 bytes. The 4096 letters written next
    // fill just that page, so the length stays right and the page copy has nothing to complain
    // about.
    file.seekp(static_cast<std::streamoff>(size - 2 * 4096));
    file << std::string(4096, 'U');
  }
  EXPECT_EQ(fs::file_size(scribbled), size);
  EXPECT_EQ(validated(scribbled), fail(std::string(kBackupDamaged)));
}

TEST_F(ValidateBackupTest, OldStoresAreMigratedAndOpenSessionsClosed) {
  // Version 3 still has the index that version 4 replaces.
  for (int version : {1, 2, 3, 6}) {
    SCOPED_TRACE(version);
    const std::string path = dir_.file("v" + std::to_string(version) + ".sqlite3");
    {
      StoreBuilder store(path, version);
      store.add_session({.started_at = kNow, .intervals = {{kNow, kNow + 300, 1}}, .open = true});
      store.close();
    }
    auto copy = validate_backup(path, clock_);
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_EQ(database::read_pragma_int(*copy, "user_version").value(), database::kSchemaVersion);
    EXPECT_EQ(database::read_pragma_int(*copy, "application_id").value(),
              database::kApplicationIdTag);
    EXPECT_EQ(testing::query_rows(*copy, "SELECT ended_at, close_reason FROM sessions"),
              std::vector<std::string>{std::to_string(kNow + 300) + "|recovered"});
    // The backup file itself still has its session open.
    auto source = open_read_only(path).value();
    EXPECT_EQ(source.query_int64("SELECT COUNT(*) FROM sessions WHERE ended_at IS NULL").value(),
              1);
  }
}

TEST_F(ValidateBackupTest, StatisticsOfAnotherToolAreNoForeignObject) {
  const std::string path = make_store("analyzed.sqlite3", 6);
  spoil(path, "ANALYZE;");
  EXPECT_EQ(validated(path), ok());
}

// SQLite's page copy refuses to change the page size of a database in write-ahead logging;
// the copy still replaces the live store, which stays in the log.
TEST_F(ValidateBackupTest, CopyWithOtherPageSizeReplacesALiveStoreInWal) {
  const std::string small_pages = make_store("small.sqlite3", 6);
  {
    auto db = database::Connection::open(small_pages, database::store_open_flags()).value();
    // Page size changes only through VACUUM and only outside write-ahead logging, so the order of
    // these three statements matters.
    ASSERT_TRUE(db.exec("PRAGMA journal_mode=DELETE; PRAGMA page_size=1024; VACUUM;"));
    ASSERT_EQ(database::read_pragma_int(db, "page_size").value(), 1024);
  }
  auto copy = validate_backup(small_pages, clock_).value();

  const std::string live_path = dir_.file("live.sqlite3");
  auto live = database::open_store(live_path, clock_).value();
  ASSERT_EQ(database::read_pragma_int(live, "page_size").value(), 4096);
  const Status copied = copy_database(copy, live);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(testing::query_rows(live, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  // The live store takes over the copy's page size, 4096 becoming 1024, while its journal mode
  // stays as it was.
  EXPECT_EQ(database::read_pragma_int(live, "page_size").value(), 1024);
  EXPECT_EQ(testing::dump_store(live), testing::dump_store(copy));
  EXPECT_EQ(testing::query_rows(live, "PRAGMA quick_check"), std::vector<std::string>{"ok"});
  // A second connection sees the restored data through the log.
  auto reader = open_read_only(live_path).value();
  EXPECT_EQ(reader.query_int64("SELECT COUNT(*) FROM sessions").value(), 1);
}

}  // namespace
}  // namespace cutloom::recovery
