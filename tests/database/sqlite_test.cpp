#include "database/sqlite.h"

#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace cutloom::database {
namespace {

using testing::TempDir;

// NOMUTEX leaves out SQLite's lock on the connection, so one connection must not be used by two
// threads at once. CREATE matters to the NUL test below: a path cut short would leave a new file
// behind.
constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

// Uses EXPECT because gtest's ASSERT macros work only in functions that return void.
Connection open_in(const TempDir& dir) {
  auto connection = Connection::open(dir.file("test.sqlite3"), kFlags);
  EXPECT_TRUE(connection) << connection.error();
  return std::move(*connection);
}

TEST(SqliteTest, RefusesPathsThatCannotBePassedWhole) {
  TempDir dir;
  // SQLite takes a C string and would stop at the NUL, opening "a" in place of the file that was
  // asked for.
  const std::string with_nul = dir.file("a") + std::string(1, '\0') + "b.sqlite3";
  auto opened = Connection::open(with_nul, kFlags);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "path contains a NUL character");
  // Nothing was created under the part before the NUL either.
  EXPECT_FALSE(std::filesystem::exists(dir.file("a")));

  // FF does not occur in UTF-8, the encoding SQLite expects for file names.
  EXPECT_FALSE(Connection::open(dir.file("bad\xff.sqlite3"), kFlags));
}

TEST(SqliteTest, OpenFailureCarriesTheStoresText) {
  TempDir dir;
  // SQLite creates a missing file but not the folders above it.
  auto opened = Connection::open(dir.file("missing/folder/x.sqlite3"), kFlags);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "unable to open database file");
}

TEST(SqliteTest, StatementsBindStepAndReadEveryKindOfValue) {
  TempDir dir;
  Connection db = open_in(dir);
  ASSERT_TRUE(db.exec("CREATE TABLE t (n INTEGER, s TEXT)"));
  auto insert = db.prepare("INSERT INTO t (n, s) VALUES (?1, ?2)");
  ASSERT_TRUE(insert);
  // The explicit length keeps the NUL inside the string. Reading it back whole shows that binding
  // and reading both go by length.
  const std::string with_nul("a\0b", 3);
  ASSERT_TRUE(insert->bind(1, int64_t{-5}));
  ASSERT_TRUE(insert->bind(2, with_nul));
  ASSERT_TRUE(insert->run());
  // A statement has to be reset before it can run again. Both parameters are then bound anew,
  // since sqlite3_reset by itself keeps the old values.
  insert->reset();
  ASSERT_TRUE(insert->bind(1, std::optional<int64_t>()));
  ASSERT_TRUE(insert->bind(2, std::optional<std::string>()));
  ASSERT_TRUE(insert->run());
  // Counts the latest insert alone, not both rows.
  EXPECT_EQ(db.changes(), 1);

  auto select = db.prepare("SELECT n, s FROM t ORDER BY rowid");
  ASSERT_TRUE(select);
  // step() gives true for a row and false once the rows are used up.
  ASSERT_EQ(select->step(), true);
  EXPECT_EQ(select->column_int64(0), -5);
  EXPECT_EQ(select->column_text(1), with_nul);
  ASSERT_EQ(select->step(), true);
  EXPECT_TRUE(select->column_is_null(0));
  EXPECT_EQ(select->column_optional_int64(0), std::nullopt);
  EXPECT_EQ(select->column_optional_text(1), std::nullopt);
  EXPECT_EQ(select->step(), false);
}

// A kept statement comes back reset and unbound whatever state it was left in (half
// read, failed), a second user of the same text while it is out gets its own, and it
// survives a change of the schema.
TEST(SqliteTest, CachedStatementsComeBackResetAndUnbound) {
  TempDir dir;
  Connection db = open_in(dir);
  ASSERT_TRUE(db.exec("CREATE TABLE t (n INTEGER UNIQUE); INSERT INTO t VALUES (1), (2), (3)"));
  // An unbound parameter is NULL, which makes the condition true for every row. A value left over
  // from an earlier use would therefore show as too small a count.
  constexpr std::string_view kCount = "SELECT count(*) FROM t WHERE ?1 IS NULL OR n = ?1";
  // Steps just once, so each call gives the statement back while it still stands on its row. The
  // next call with the same text depends on it having been reset.
  const auto count = [&](std::optional<int64_t> n) -> int64_t {
    auto statement = db.prepare_cached(kCount);
    EXPECT_TRUE(statement) << statement.error();
    if (n) {
      EXPECT_TRUE(statement->bind(1, *n));
    }
    EXPECT_EQ(statement->step(), true);
    return statement->column_int64(0);
  };
  EXPECT_EQ(count(2), 1);
  EXPECT_EQ(count(std::nullopt), 3);  // the 2 bound before is gone

  {
    auto outer = db.prepare_cached("SELECT n FROM t ORDER BY n");
    ASSERT_TRUE(outer);
    ASSERT_EQ(outer->step(), true);
    EXPECT_EQ(count(3), 1);  // another text while this one is out
    // The same text is already in use by outer. If the two shared a statement, stepping inner
    // would move outer; instead outer goes on to 2 while inner stands on 1.
    auto inner = db.prepare_cached("SELECT n FROM t ORDER BY n");
    ASSERT_TRUE(inner);
    ASSERT_EQ(inner->step(), true);
    ASSERT_EQ(outer->step(), true);
    EXPECT_EQ(outer->column_int64(0), 2);
    EXPECT_EQ(inner->column_int64(0), 1);
  }  // left half read: comes back reset
  auto again = db.prepare_cached("SELECT n FROM t ORDER BY n");
  ASSERT_TRUE(again);
  ASSERT_EQ(again->step(), true);
  EXPECT_EQ(again->column_int64(0), 1);
  // Lets go of the half-read statement. SQLite refuses to drop a table that a statement is still
  // reading, so the DROP TABLE below would fail.
  again = Statement();

  constexpr std::string_view kInsert = "INSERT INTO t (n) VALUES (?1)";
  // The insert that fails stands in the middle, so the third one shows that the statement works
  // again after an error. Three rows at the start plus 4 and 5 give the count of five.
  const std::vector<std::pair<int64_t, std::string>> inserts = {
      {4, ""}, {4, "UNIQUE constraint failed: t.n"}, {5, ""}};
  for (const auto& [n, failure] : inserts) {
    auto insert = db.prepare_cached(kInsert);
    ASSERT_TRUE(insert);
    ASSERT_TRUE(insert->bind(1, n));
    auto done = insert->run();
    EXPECT_EQ(done ? "" : done.error(), failure);
  }
  EXPECT_EQ(count(std::nullopt), 5);

  // n moves from the first column to the second, so a count that still ran against the old layout
  // would compare 'x' with 7 and find nothing.
  ASSERT_TRUE(
      db.exec("DROP TABLE t; CREATE TABLE t (m TEXT, n INTEGER); INSERT INTO t VALUES ('x', 7)"));
  EXPECT_EQ(count(7), 1);

  auto bad = db.prepare_cached("SELECT nope FROM t");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "no such column: nope");
}

TEST(SqliteTest, FailuresAreTheStoresOwnText) {
  TempDir dir;
  Connection db = open_in(dir);
  auto prepared = db.prepare("SELECT * FROM nowhere");
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), "no such table: nowhere");

  ASSERT_TRUE(db.exec("CREATE TABLE t (n INTEGER PRIMARY KEY)"));
  // Outside a transaction each statement commits by itself, so the first row stays when the second
  // insert fails. The prepared insert further down collides with that row.
  auto executed = db.exec("INSERT INTO t VALUES (1); INSERT INTO t VALUES (1);");
  ASSERT_FALSE(executed);
  EXPECT_EQ(executed.error(), "UNIQUE constraint failed: t.n");

  // Preparing succeeds because the text is valid; the constraint is checked only when the
  // statement runs.
  auto insert = db.prepare("INSERT INTO t VALUES (1)");
  ASSERT_TRUE(insert);
  auto stepped = insert->run();
  ASSERT_FALSE(stepped);
  EXPECT_EQ(stepped.error(), "UNIQUE constraint failed: t.n");
}

TEST(SqliteTest, TransactionRollsBackUnlessCommitted) {
  TempDir dir;
  Connection db = open_in(dir);
  ASSERT_TRUE(db.exec("CREATE TABLE t (n INTEGER)"));
  {
    // Leaves the scope without a commit, so the end of its lifetime has to undo the insert.
    auto transaction = Transaction::begin(db);
    ASSERT_TRUE(transaction);
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1)"));
  }
  // Autocommit being on again shows that no transaction was left open.
  EXPECT_TRUE(db.autocommit());
  EXPECT_EQ(db.query_int64("SELECT count(*) FROM t"), 0);
  {
    auto transaction = Transaction::begin(db);
    ASSERT_TRUE(transaction);
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(transaction->commit());
  }
  EXPECT_EQ(db.query_int64("SELECT n FROM t"), 2);

  // A second BEGIN inside an open transaction fails with the store's text.
  auto outer = Transaction::begin(db);
  ASSERT_TRUE(outer);
  auto inner = Transaction::begin(db);
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error(), "cannot start a transaction within a transaction");
}

TEST(SqliteTest, QueryWithoutRowIsAFailure) {
  TempDir dir;
  Connection db = open_in(dir);
  ASSERT_TRUE(db.exec("CREATE TABLE t (n INTEGER)"));
  // An empty result is a failure and not 0, which keeps a missing row apart from a stored zero.
  EXPECT_FALSE(db.query_int64("SELECT n FROM t"));
}

// The row a query must give: there, missing (the caller's text), or the store's failure.
TEST(SqliteTest, StepToRowNamesWhatIsMissing) {
  TempDir dir;
  Connection db = open_in(dir);
  ASSERT_TRUE(db.exec("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (7)"));
  struct Case {
    const char* sql;
    const char* failure;  // null when the row is there
  };
  const Case cases[] = {
      {"SELECT n FROM t WHERE n = 7", nullptr},
      {"SELECT n FROM t WHERE n = 8", "Проект не найден."},
      {"SELECT abs(-9223372036854775807 - 1)", "integer overflow"},
  };
  for (const auto& c : cases) {
    auto statement = db.prepare(c.sql);
    ASSERT_TRUE(statement) << statement.error();
    auto row = statement->step_to_row("Проект не найден.");
    if (c.failure == nullptr) {
      ASSERT_TRUE(row) << c.sql << ": " << row.error();
      EXPECT_EQ(statement->column_int64(0), 7);
    } else {
      ASSERT_FALSE(row) << c.sql;
      EXPECT_EQ(row.error(), c.failure) << c.sql;
    }
  }
}

}  // namespace
}  // namespace cutloom::database
