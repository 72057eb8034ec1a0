#include "database/store.h"

#include <gtest/gtest.h>

#include <map>

#include "catalog/catalog.h"
#include "overview/overview.h"
#include "projects/overview_cache.h"
#include "projects/report.h"
#include "support/fake_clock.h"
#include "support/fake_host.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"

namespace cutloom::database {
namespace {

using testing::FakeClock;
using testing::IntervalSpec;
using testing::kFixtureNow;
using testing::query_rows;
using testing::SessionSpec;
using testing::StoreBuilder;
using testing::TempDir;

// One day later than the builder's time: 1700000000 + 86400 = 1700086400, the value in the
// expected applied_at columns.
constexpr int64_t kOpenedAt = kFixtureNow + 86'400;
// Says, in Russian, that the database was created by a newer version of the program. The test
// compares the whole text, so a rewording has to be made here too.
constexpr const char* kNewerStore = "База создана более новой версией Cutloom.";

// Reports a failed query and goes on with -1, which cannot be mistaken for a row count.
int64_t count(Connection& db, const std::string& sql) {
  auto value = db.query_int64(sql);
  EXPECT_TRUE(value) << sql << ": " << value.error();
  return value.value_or(-1);
}

// The two placeholders keep a missing row apart from a row that holds null. A step that fails also
// ends up as "<no row>".
std::string text_of(Connection& db, const std::string& sql) {
  auto statement = db.prepare(sql);
  EXPECT_TRUE(statement) << statement.error();
  if (!statement || statement->step() != true) return "<no row>";
  return statement->column_optional_text(0).value_or("<null>");
}

// The clock is a local and gone once this returns, so it serves the opening alone.
Result<Connection> open_at(const std::string& path, int64_t now = kOpenedAt) {
  FakeClock clock(now);
  return open_store(path, clock);
}

std::vector<std::string> column_names(Connection& db, const std::string& table) {
  std::vector<std::string> names;
  auto statement = db.prepare("SELECT name FROM pragma_table_info('" + table + "')");
  EXPECT_TRUE(statement);
  while (statement && statement->step() == true) names.push_back(statement->column_text(0));
  return names;
}

// Gives the schema as text for comparison. Indexes that SQLite makes by itself for constraints
// have no SQL and are left out. Ordering by name hides the order of creation, but the SQL has to
// match to the letter, spacing included.
std::string schema_of(Connection& db) {
  std::string schema;
  auto statement =
      db.prepare("SELECT type, name, sql FROM sqlite_schema WHERE sql IS NOT NULL ORDER BY name");
  while (statement && statement->step() == true) {
    schema += statement->column_text(0) + " " + statement->column_text(1) + ": " +
              statement->column_text(2) + "\n";
  }
  return schema;
}

TEST(StoreTest, NewFileGetsTheWholeSchemaAndTheCatalog) {
  TempDir dir;
  auto db = open_at(dir.file("cutloom.sqlite3"));
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(read_pragma_int(*db, "user_version"), 6);
  // application_id is a number in the SQLite file header that marks the file as belonging to one
  // program.
  EXPECT_EQ(read_pragma_int(*db, "application_id"), 0x515A4B57);
  EXPECT_EQ(text_of(*db, "PRAGMA journal_mode"), "wal");
  // WAL mode is remembered by the file, but foreign_keys belongs to the connection and is off by
  // default in SQLite, so it has to be switched on at each opening.
  EXPECT_EQ(count(*db, "PRAGMA foreign_keys"), 1);
  // A new file passes through all six steps, and each leaves a row stamped with the time of the
  // opening.
  EXPECT_EQ(query_rows(*db, "SELECT version, applied_at FROM schema_migrations ORDER BY version"),
            (std::vector<std::string>{"1|1700086400", "2|1700086400", "3|1700086400",
                                      "4|1700086400", "5|1700086400", "6|1700086400"}));
  EXPECT_EQ(count(*db, "SELECT count(*) FROM settings WHERE key = 'onboarding_complete'"), 0);

  // Taking the first row by rowid also checks that categories are inserted in the catalog's order.
  EXPECT_EQ(query_rows(*db, "SELECT id, name, color FROM categories ORDER BY rowid").front(),
            "motion|Монтаж и моушн|#ff6269");
  EXPECT_EQ(count(*db, "SELECT count(*) FROM categories"), 7);
  EXPECT_EQ(query_rows(*db, "SELECT * FROM applications WHERE id = 'blender'"),
            (std::vector<std::string>{"blender|Blender|Blender Foundation|3d|null|[]|null|null|"
                                      "1|1|0|0|1|1700086400|0|null"}));
  EXPECT_EQ(count(*db, "SELECT count(*) FROM applications"), 27);
  // The number of rules is worked out from the catalog, one for each process name of each
  // application. Adding a process name there needs no change here, while a new category or
  // application changes the fixed counts 7 and 27.
  size_t patterns = 0;
  for (const auto& app : catalog::catalog_applications()) patterns += app.processes.size();
  EXPECT_EQ(
      count(*db, "SELECT count(*) FROM process_rules WHERE process_path = '' AND enabled = 1"),
      static_cast<int64_t>(patterns));
  EXPECT_EQ(query_rows(*db,
                       "SELECT process_name FROM process_rules WHERE application_id = 'godot' "
                       "ORDER BY rowid"),
            (std::vector<std::string>{"Godot.exe", "Godot_v*.exe"}));
}

TEST(StoreTest, TablesHaveTheirColumnsInOrder) {
  TempDir dir;
  auto db = open_at(dir.file("cutloom.sqlite3"));
  ASSERT_TRUE(db) << db.error();
  // The order of the columns counts as well as their names. Tests here read with SELECT * and
  // insert without a column list, so a column added in the middle would shift the values. The four
  // reported views are listed along with the tables.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"schema_migrations", {"version", "applied_at"}},
      {"categories", {"id", "name", "color"}},
      {"applications",
       {"id", "name", "developer", "category_id", "executable_path", "args", "icon", "cover",
        "tracking", "launchable", "in_library", "deleted", "from_catalog", "created_at", "pinned",
        "last_manual_launch"}},
      {"process_rules", {"application_id", "process_name", "process_path", "enabled"}},
      {"sessions",
       {"id", "application_id", "started_at", "checkpoint_at", "ended_at", "total_seconds",
        "active_seconds", "idle_seconds", "launch_source", "close_reason", "project_id",
        "project_revision", "reminder_dismissed"}},
      {"session_intervals", {"id", "session_id", "started_at", "ended_at", "state"}},
      {"settings", {"key", "value"}},
      {"achievements", {"achievement_id", "unlocked_at"}},
      {"launch_history", {"session_id", "application_id", "launched_at", "source"}},
      {"projects",
       {"id", "name", "client", "hourly_rate_minor", "money_budget_minor", "time_budget_minutes",
        "currency", "last_used_at", "archived_at", "due_date", "project_file", "source_folder",
        "export_folder"}},
      {"session_edits", {"id", "session_id", "trim_end", "excluded"}},
      {"worksets", {"id", "name", "project_id"}},
      {"workset_items", {"workset_id", "application_id", "position"}},
      {"session_project_spans", {"session_id", "started_at", "ended_at", "project_id"}},
      {"launcher_recents", {"kind", "item_id", "used_at"}},
      {"reported_sessions",
       {"id", "application_id", "project_id", "started_at", "checkpoint_at", "ended_at",
        "original_ended_at", "total_seconds", "active_seconds", "idle_seconds", "launch_source",
        "close_reason", "edit_id", "trim_end", "excluded"}},
      {"reported_intervals",
       {"session_id", "application_id", "project_id", "started_at", "ended_at", "state"}},
      {"daily_statistics",
       {"date", "application_id", "total_seconds", "active_seconds", "idle_seconds"}},
      {"reported_project_intervals",
       {"session_id", "application_id", "project_id", "started_at", "ended_at", "state"}},
  };
  for (const auto& [table, columns] : expected) {
    EXPECT_EQ(column_names(*db, table), columns) << table;
  }
  EXPECT_EQ(
      query_rows(*db,
                 "SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL "
                 "ORDER BY name"),
      (std::vector<std::string>{
          "active_project_deadlines", "active_project_recents", "launches_by_application",
          "one_open_session", "session_edits_latest", "session_history", "session_intervals_start",
          "session_intervals_tail", "session_spans_by_project", "sessions_by_application",
          "sessions_by_project", "unassigned_session_candidates"}));
}

TEST(StoreTest, ConstraintsOfTheSchemaHold) {
  TempDir dir;
  auto db = open_at(dir.file("cutloom.sqlite3"));
  ASSERT_TRUE(db) << db.error();
  // The cases below lean on this open session: a second open one for blender collides with it, the
  // interval names it as session 1, and deleting blender would leave it without its application.
  ASSERT_TRUE(
      db->exec("INSERT INTO sessions (application_id, started_at, checkpoint_at, "
               "launch_source) VALUES ('blender', 10, 10, 'external')"));
  // For a CHECK, SQLite's message repeats the expression as the schema writes it, so reformatting
  // a constraint changes the text expected here. The uniqueness concerns open sessions only: other
  // tests add several finished sessions for one application.
  const std::pair<const char*, const char*> refused[] = {
      // a second open session of the same application
      {"INSERT INTO sessions (application_id, started_at, checkpoint_at, launch_source) "
       "VALUES ('blender', 20, 20, 'launcher')",
       "UNIQUE constraint failed: sessions.application_id"},
      {"INSERT INTO sessions (application_id, started_at, checkpoint_at, launch_source) "
       "VALUES ('maya', 20, 20, 'tray')",
       "CHECK constraint failed: launch_source IN ('external', 'launcher', 'resumed')"},
      {"INSERT INTO sessions (application_id, started_at, checkpoint_at, launch_source) "
       "VALUES ('nobody', 20, 20, 'external')",
       "FOREIGN KEY constraint failed"},
      {"INSERT INTO session_intervals (session_id, started_at, ended_at, state) "
       "VALUES (1, 5, 5, 1)",
       "CHECK constraint failed: ended_at > started_at"},
      {"INSERT INTO projects (id, name, currency) VALUES ('p', 'P', 'GBP')",
       "CHECK constraint failed: currency IN ('EUR', 'RUB', 'USD')"},
      {"INSERT INTO projects (id, name, hourly_rate_minor) VALUES ('p', 'P', 0)",
       "CHECK constraint failed: hourly_rate_minor IS NULL OR hourly_rate_minor > 0"},
      {"DELETE FROM applications WHERE id = 'blender'", "FOREIGN KEY constraint failed"},
      {"INSERT INTO launcher_recents VALUES ('file', 'x', 1)",
       "CHECK constraint failed: kind IN ('app', 'project', 'workset')"},
  };
  for (const auto& [sql, message] : refused) {
    auto result = db->exec(sql);
    ASSERT_FALSE(result) << sql;
    EXPECT_EQ(result.error(), message) << sql;
  }
}

TEST(StoreTest, EveryOlderVersionIsBroughtToTheSameSchema) {
  TempDir dir;
  // A file made from nothing gives the schema that each upgraded one is measured against.
  auto fresh = open_at(dir.file("fresh.sqlite3"));
  ASSERT_TRUE(fresh) << fresh.error();
  const std::string expected = schema_of(*fresh);
  // Starts at 0, a file without a schema, and ends at 6, where no step is left to run; both ends
  // have to give the same schema as the versions between.
  for (int version = 0; version <= 6; ++version) {
    SCOPED_TRACE(version);
    const std::string path = dir.file("v" + std::to_string(version) + ".sqlite3");
    {
      // The inner scope ends the builder's hold on the file before open_at() opens it.
      StoreBuilder builder(path, version);
      if (version >= 1) {
        builder.add_session({.started_at = 1000, .intervals = {{1000, 1060, 1}}});
      }
    }
    auto db = open_at(path);
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(schema_of(*db), expected);
    EXPECT_EQ(read_pragma_int(*db, "user_version"), 6);
    EXPECT_EQ(count(*db, "SELECT count(*) FROM schema_migrations"), 6);
    // A version 4 store, for example, arrives with four rows stamped by the builder, so 6 - 4 = 2
    // carry the time of the opening. Version 6 has none and version 0 has six.
    EXPECT_EQ(count(*db, "SELECT count(*) FROM schema_migrations WHERE applied_at = " +
                             std::to_string(kOpenedAt)),
              6 - version);
    // Only a store made by an earlier version skips onboarding.
    EXPECT_EQ(count(*db, "SELECT count(*) FROM settings WHERE key = 'onboarding_complete'"),
              version >= 1 && version <= 5 ? 1 : 0);
    if (version >= 1) {
      // The session written under the old schema is still counted by the final view: 1060 - 1000 =
      // 60 seconds.
      EXPECT_EQ(count(*db, "SELECT total_seconds FROM daily_statistics"), 60);
    }
  }
}

// A copy made without one of the indexes (restored, or edited by hand) gets it back on
// opening, and the report, its CSV and the overview, whose queries name their indexes,
// answer on it.
TEST(StoreTest, AStoreThatLostAnIndexGetsItBackAndItsQueriesAnswer) {
  TempDir dir;
  auto fresh = open_at(dir.file("fresh.sqlite3"));
  ASSERT_TRUE(fresh) << fresh.error();
  const std::string expected = schema_of(*fresh);
  const auto indexes =
      query_rows(*fresh, "SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL");
  ASSERT_FALSE(indexes.empty());
  for (const std::string& index : indexes) {
    SCOPED_TRACE(index);
    const std::string path = dir.file(index + ".sqlite3");
    {
      StoreBuilder builder(path, kSchemaVersion);
      builder.add_project("P", "Pilot");
      const int64_t session = builder.add_session(
          {.started_at = kFixtureNow - 600, .intervals = {{kFixtureNow - 600, kFixtureNow, 1}}});
      builder.add_span(session, kFixtureNow - 600, kFixtureNow, "P");
      builder.exec("DROP INDEX " + index);
    }
    auto db = open_at(path);
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(schema_of(*db), expected);
    auto report = projects::build_project_report(*db, "P", 0, kOpenedAt);
    ASSERT_TRUE(report) << report.error();
    auto csv = projects::build_project_csv(*db, "P", 0, kOpenedAt);
    EXPECT_TRUE(csv) << csv.error();
    testing::FakeHost host;
    FakeClock clock(kOpenedAt);
    auto tracker = tracker::open_tracker(std::move(*db), host, clock);
    ASSERT_TRUE(tracker) << tracker.error();
    projects::OverviewCache cache;
    auto overview = projects::build_overview(*tracker, cache, {});
    EXPECT_TRUE(overview) << overview.error();
  }
}

TEST(StoreTest, VersionThreeStoreKeepsItsDataAndTag) {
  TempDir dir;
  const std::string path = dir.file("cutloom.sqlite3");
  {
    StoreBuilder builder(path, 3);
    builder.add_project("p1", "Клип");
    // The project has no session, so running step 3 again would reset last_used_at to null. That
    // 123000 survives shows that the opening starts at step 4.
    builder.exec("UPDATE projects SET currency = 'RUB', last_used_at = 123000");
    builder.exec("INSERT INTO settings VALUES ('onboarding_complete', '1')");
  }
  auto db = open_at(path);
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(read_pragma_int(*db, "application_id"), 0x515A4B57);
  EXPECT_EQ(
      query_rows(*db, "SELECT * FROM projects"),
      (std::vector<std::string>{"p1|Клип||null|null|null|RUB|123000|null|null|null|null|null"}));
  EXPECT_EQ(query_rows(*db, "SELECT version, applied_at FROM schema_migrations ORDER BY version"),
            (std::vector<std::string>{"1|1700000000", "2|1700000000", "3|1700000000",
                                      "4|1700086400", "5|1700086400", "6|1700086400"}));
  // The mark that was already there is not doubled or changed.
  EXPECT_EQ(query_rows(*db, "SELECT value FROM settings WHERE key = 'onboarding_complete'"),
            (std::vector<std::string>{"1"}));
}

TEST(StoreTest, StepThreeDatesProjectsByTheirLatestSession) {
  TempDir dir;
  const std::string path = dir.file("cutloom.sqlite3");
  {
    // Version 2 is the last one before the step under test.
    StoreBuilder builder(path, 2);
    builder.add_project("used", "Used");
    builder.add_project("unused", "Unused");
    builder.add_session({.started_at = 500, .intervals = {{500, 560, 1}}, .project_id = "used"});
    builder.add_session({.application_id = "maya",
                         .started_at = 900,
                         .intervals = {{900, 960, 1}},
                         .project_id = "used"});
    // The latest session of all, but without a project, so it must not date either of them.
    builder.add_session({.started_at = 2000, .intervals = {{2000, 2060, 1}}});
  }
  auto db = open_at(path);
  ASSERT_TRUE(db) << db.error();
  // The start of the later session counts, not its end at 960, and it is stored in milliseconds:
  // 900 * 1000 = 900000. A project without sessions stays null.
  EXPECT_EQ(query_rows(*db, "SELECT id, last_used_at FROM projects ORDER BY id"),
            (std::vector<std::string>{"unused|null", "used|900000"}));
}

TEST(StoreTest, ReopeningRunsNoStepButRefreshesTheCatalogAndClosesSessions) {
  TempDir dir;
  const std::string path = dir.file("cutloom.sqlite3");
  int64_t running = 0, zero_length = 0, finished = 0;
  {
    // The file is already at the last version, so whatever changes below is done by the opening
    // itself and not by a step.
    StoreBuilder builder(path, 6);
    running = builder.add_session(
        {.started_at = 100, .intervals = {{100, 160, 1}, {160, 200, 2}}, .open = true});
    // Has no interval at all. It is closed at its own start, 300, and not removed.
    zero_length = builder.add_session({.application_id = "maya", .started_at = 300, .open = true});
    finished = builder.add_session(
        {.application_id = "unity", .started_at = 50, .intervals = {{50, 80, 0}}});
    // Categories belong to the catalog, so an opening writes the catalog's name and colour back
    // over this change. Applications and rules are treated the other way round: the edits made to
    // them below survive.
    builder.exec("UPDATE categories SET name = 'old', color = '#000000' WHERE id = 'motion'");
    // The user's changes to catalog rows and rules.
    builder.exec("UPDATE applications SET name = 'My Blender', tracking = 0 WHERE id = 'blender'");
    builder.exec("UPDATE process_rules SET enabled = 0 WHERE process_name = 'maya.exe'");
  }
  auto db = open_at(path);
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(count(*db, "SELECT count(*) FROM schema_migrations WHERE applied_at = " +
                           std::to_string(kOpenedAt)),
            0);
  EXPECT_EQ(text_of(*db, "SELECT name || ' ' || color FROM categories WHERE id = 'motion'"),
            "Монтаж и моушн #ff6269");
  EXPECT_EQ(query_rows(*db, "SELECT name, tracking FROM applications WHERE id = 'blender'"),
            (std::vector<std::string>{"My Blender|0"}));
  // Kept to show that one more opening does not add the same rules again.
  const auto rules_before = count(*db, "SELECT count(*) FROM process_rules");
  EXPECT_EQ(count(*db, "SELECT enabled FROM process_rules WHERE process_name = 'maya.exe'"), 0);

  // The open session ends at 200, where its last interval stops, not at the time of the opening.
  // The finished one keeps its end and its reason.
  EXPECT_EQ(query_rows(*db, "SELECT id, ended_at, close_reason FROM sessions ORDER BY id"),
            (std::vector<std::string>{std::to_string(running) + "|200|recovered",
                                      std::to_string(zero_length) + "|300|recovered",
                                      std::to_string(finished) + "|80|closed"}));
  // Two intervals and one, as written: closing neither adds nor removes any.
  EXPECT_EQ(count(*db, "SELECT count(*) FROM session_intervals"), 3);

  // Assigning an empty connection lets go of the first one before the file is opened again.
  db = Connection();
  auto again = open_at(path);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(count(*again, "SELECT count(*) FROM process_rules"), rules_before);
  EXPECT_EQ(count(*again, "SELECT count(*) FROM applications"), 27);
}

TEST(StoreTest, FailureInsideAStepLeavesTheLastWholeStep) {
  TempDir dir;
  const std::string path = dir.file("cutloom.sqlite3");
  {
    StoreBuilder builder(path, 4);
    // Left open on purpose: it shows later whether the opening went on to close sessions after the
    // failed step.
    builder.add_session({.started_at = 100, .intervals = {{100, 160, 1}}, .open = true});
    // An object in the way of step 5.
    builder.exec("CREATE INDEX active_project_deadlines ON projects(name)");
  }
  auto failed = open_at(path);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "index active_project_deadlines already exists");
  {
    StoreBuilder inspect(path, 0);  // opens the file as it is
    // The version number and the list of steps both stand at 4, so step 5 was undone as a whole
    // and the next opening can start with it again. The session is still open because closing
    // comes after the steps.
    EXPECT_EQ(inspect.query_int64("PRAGMA user_version"), 4);
    EXPECT_EQ(inspect.query_int64("SELECT max(version) FROM schema_migrations"), 4);
    EXPECT_EQ(inspect.query_int64("SELECT count(*) FROM sessions WHERE ended_at IS NULL"), 1);
    inspect.exec("DROP INDEX active_project_deadlines");
  }
  // With the obstacle gone the same file goes through steps 5 and 6, and now its session is closed
  // too.
  auto retried = open_at(path);
  ASSERT_TRUE(retried) << retried.error();
  EXPECT_EQ(read_pragma_int(*retried, "user_version"), 6);
  EXPECT_EQ(count(*retried, "SELECT count(*) FROM sessions WHERE ended_at IS NULL"), 0);
}

TEST(StoreTest, NewerStoreIsRefusedAndNothingIsWritten) {
  // 7 is the first version past the last known one, and 2147483647 is the largest that SQLite's
  // signed 32-bit field holds. A negative number must not be taken for an old store and upgraded.
  for (const int64_t version : {7, -1, 2147483647}) {
    SCOPED_TRACE(version);
    TempDir dir;
    const std::string path = dir.file("cutloom.sqlite3");
    {
      StoreBuilder builder(path, 6);
      builder.add_session({.started_at = 100, .intervals = {{100, 160, 1}}, .open = true});
      // Together with the open session, this would give away a write: a catalog refresh would
      // bring the category back and make it 7 instead of 6, and closing would end the session.
      builder.exec("DELETE FROM categories WHERE id = 'other'");
      builder.exec("PRAGMA user_version = " + std::to_string(version));
    }
    auto opened = open_at(path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), kNewerStore);
    StoreBuilder inspect(path, 0);
    EXPECT_EQ(inspect.query_int64("PRAGMA user_version"), version);
    EXPECT_EQ(inspect.query_int64("SELECT count(*) FROM sessions WHERE ended_at IS NULL"), 1);
    EXPECT_EQ(inspect.query_int64("SELECT count(*) FROM categories"), 6);
  }
}

TEST(StoreTest, MigratesAPrivateTemporaryDatabase) {
  // The restore check runs the migration on a copy in a temporary database.
  auto temporary = Connection::open("", store_open_flags());
  ASSERT_TRUE(temporary) << temporary.error();
  FakeClock clock(kOpenedAt);
  // Works on a connection that is already open. The 27 applications below show that the catalog is
  // filled in by the migration and does not need open_store().
  ASSERT_TRUE(migrate_store(*temporary, clock));
  EXPECT_EQ(read_pragma_int(*temporary, "user_version"), 6);
  EXPECT_EQ(count(*temporary, "SELECT count(*) FROM applications"), 27);
}

TEST(StoreTest, OpenFailuresCarryTheirText) {
  TempDir dir;
  // No clock is passed, as both openings fail before there is a step to stamp.
  auto nul = open_store(dir.file("a") + std::string(1, '\0') + ".sqlite3");
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "path contains a NUL character");
  auto missing = open_store(dir.file("no/such/folder/cutloom.sqlite3"));
  ASSERT_FALSE(missing);
  // Here open_store() puts the path in front of SQLite's text, which Connection::open() gives
  // bare. The refusal of a NUL above comes through without such a prefix.
  EXPECT_EQ(missing.error(), "cannot open the store " + dir.file("no/such/folder/cutloom.sqlite3") +
                                 ": unable to open database file");
}

TEST(StoreTest, CloseHelpersEndSessionsAtTheirCheckpoint) {
  TempDir dir;
  StoreBuilder builder(dir.file("cutloom.sqlite3"), 6);
  builder.add_session({.started_at = 100, .intervals = {{100, 130, 1}}, .open = true});
  builder.add_session(
      {.application_id = "maya", .started_at = 100, .intervals = {{100, 140, 0}}, .open = true});
  builder.add_session({.application_id = "unity", .started_at = 10, .intervals = {{10, 20, 1}}});
  Connection& db = builder.connection();

  // The result is the number of sessions closed, so a repeat gives 0 and not a failure. The
  // application is matched by its id, and blender stays open.
  EXPECT_EQ(close_app_session(db, "maya", "settings"), 1);
  EXPECT_EQ(close_app_session(db, "maya", "settings"), 0);
  // Only blender is left to close. maya keeps the reason "settings" from before, and unity, which
  // had ended already, is not touched.
  EXPECT_EQ(close_open_sessions(db, "paused"), 1);
  EXPECT_EQ(close_open_sessions(db, "paused"), 0);
  // Each end is where the session's last interval stops, for example 130 for blender, which ran
  // from 100 to 130.
  EXPECT_EQ(
      query_rows(db, "SELECT application_id, ended_at, close_reason FROM sessions ORDER BY id"),
      (std::vector<std::string>{"blender|130|paused", "maya|140|settings", "unity|20|closed"}));
  // A failure is the store's text, for the caller's transaction to roll back.
  builder.exec(
      "DROP TABLE launch_history; DROP TABLE session_project_spans; "
      "DROP VIEW reported_project_intervals; DROP VIEW daily_statistics; "
      "DROP VIEW reported_sessions; DROP VIEW reported_intervals");
  // Takes the table away under its old name so that the update has nothing to work on. The views
  // go first because SQLite also goes through views that mention a table when it renames one.
  builder.exec("ALTER TABLE sessions RENAME TO old_sessions");
  auto failed = close_open_sessions(db, "exit");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no such table: sessions");
}

TEST(StoreTest, PragmaHelpersRefuseNamesThatAreNotPlain) {
  TempDir dir;
  StoreBuilder builder(dir.file("cutloom.sqlite3"), 1);
  Connection& db = builder.connection();
  EXPECT_FALSE(set_pragma_int(db, "user_version = 9; DROP TABLE settings; --", 1));
  EXPECT_FALSE(read_pragma_int(db, "user_version; DROP TABLE settings"));
  // A count of 0 means that the table is there and empty; had it been dropped, the query would
  // fail and count() would give -1.
  EXPECT_EQ(count(db, "SELECT count(*) FROM settings"), 0);
  ASSERT_TRUE(set_user_version(db, 5));
  EXPECT_EQ(read_pragma_int(db, "user_version"), 5);
}

}  // namespace
}  // namespace cutloom::database
