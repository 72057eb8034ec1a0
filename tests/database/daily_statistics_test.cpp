/*
 * Checks the totals per day and application in two settings. A generated year of work, built once
 * for the suite, serves to compare the range query with the daily_statistics view row by row.
 * Small stores made inside single tests cover the query plan, the edges of the range and the error
 * text. The tests on the year only read it; one that wrote to it would change what the others see.
 */
#include "database/daily_statistics.h"

#include <gtest/gtest.h>

#include "common/calendar.h"
#include "database/schema.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"

namespace cutloom::database {
namespace {

using testing::query_rows;
using testing::StoreBuilder;
using testing::TempDir;
using testing::YearOfWork;

// One generated year shared by the tests of this file: building it is the slow part.
class YearOfWorkTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. The directory has to exist before the builder
  // puts its file there, and the builder has to make the schema before the year is filled in. 42
  // is the seed that the fixture test uses again for its second build.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    builder_ = new StoreBuilder(dir_->file("year.sqlite3"), kSchemaVersion);
    year_ = testing::build_year_of_work(builder_->connection(), 42);
  }
  // The reverse of the order of creation: the builder works on a file inside dir_, so it goes
  // before the directory does.
  static void TearDownTestSuite() {
    delete builder_;
    delete dir_;
  }
  static Connection& db() { return builder_->connection(); }

  // Static because gtest makes a new fixture object for each test; ordinary members would mean
  // building the year again every time.
  static inline TempDir* dir_ = nullptr;
  static inline StoreBuilder* builder_ = nullptr;
  static inline YearOfWork year_;
};

TEST_F(YearOfWorkTest, FixtureIsAYearOfFourEditorsAndTheSameForTheSameSeed) {
  // 250 days of four editors give 250 * 4 = 1000 sessions.
  EXPECT_EQ(year_.days, 250);
  EXPECT_EQ(year_.sessions, 1000);
  EXPECT_EQ(builder_->query_int64("SELECT count(*) FROM session_intervals"), year_.intervals);
  // The bounds amount to an average of 190 to 240 intervals a session.
  EXPECT_GT(year_.intervals, 190'000);
  EXPECT_LT(year_.intervals, 240'000);
  // Every session's totals agree with its intervals, as the tracker keeps them.
  EXPECT_EQ(builder_->query_int64(
                "SELECT count(*) FROM sessions s WHERE total_seconds != (SELECT "
                "sum(ended_at - started_at) FROM session_intervals WHERE session_id = s.id) "
                "OR active_seconds != (SELECT coalesce(sum(ended_at - started_at), 0) FROM "
                "session_intervals WHERE session_id = s.id AND state = 1)"),
            0);

  TempDir other;
  StoreBuilder again(other.file("year.sqlite3"), kSchemaVersion);
  const YearOfWork second = testing::build_year_of_work(again.connection(), 42);
  EXPECT_EQ(second.intervals, year_.intervals);
  // A weighted sum in place of comparing some 200,000 rows. The weights make it sensitive to which
  // column a value is in: exchanging session_id and started_at, for example, would change it. It
  // does not depend on the order of the rows.
  const char* digest =
      "SELECT sum(session_id * 7 + started_at * 3 + ended_at + state) FROM session_intervals";
  EXPECT_EQ(again.query_int64(digest), builder_->query_int64(digest));
  EXPECT_EQ(query_rows(again.connection(), "SELECT * FROM session_edits"),
            query_rows(db(), "SELECT * FROM session_edits"));
}

TEST_F(YearOfWorkTest, RangeGivesTheViewsRowsOfThoseDates) {
  // The third full week of the year, Monday to Monday.
  const calendar::LocalDate monday =
      calendar::add_days(calendar::local_date(year_.first_day_start), 14);
  // The week is half-open: Monday is in and the next Monday is out, which the >= and < of the view
  // query repeat. Stepping by calendar days matters, since adding 7 * 86400 seconds would miss
  // midnight in a week with a clock change.
  const calendar::LocalDate next = calendar::add_days(monday, 7);
  auto rows = daily_statistics_between(db(), calendar::start_of_local_date(monday),
                                       calendar::start_of_local_date(next));
  ASSERT_TRUE(rows) << rows.error();
  // Five working days of four editors, less a session or two that was excluded.
  EXPECT_LE(rows->size(), 20u);
  // Five days times four editors is 20 rows; 16 leaves room for four missing ones.
  EXPECT_GE(rows->size(), 16u);

  // Rows are joined with | in the view's column order, the form query_rows gives, so that both
  // sides compare as plain strings, order included.
  std::vector<std::string> ours;
  for (const DailyStatistic& row : *rows) {
    ours.push_back(row.date + "|" + row.application_id + "|" + std::to_string(row.total_seconds) +
                   "|" + std::to_string(row.active_seconds) + "|" +
                   std::to_string(row.idle_seconds));
  }
  EXPECT_EQ(ours,
            query_rows(db(), "SELECT * FROM daily_statistics WHERE date >= '" +
                                 calendar::format_date(monday) + "' AND date < '" +
                                 calendar::format_date(next) + "' ORDER BY date, application_id"));
}

// Without statistics tables the plan does not depend on the data, so a small store shows
// the plan the year gets.
TEST(DailyStatisticsTest, RangeQueryIsServedByTheStartIndex) {
  TempDir dir;
  StoreBuilder builder(dir.file("cutloom.sqlite3"), kSchemaVersion);
  // EXPLAIN QUERY PLAN only describes the query and does not run it, so its parameters can stay
  // unbound.
  const auto plan = query_rows(builder.connection(),
                               "EXPLAIN QUERY PLAN " + std::string(kDailyStatisticsBetweenSql));
  std::string joined;
  for (const std::string& row : plan) joined += row + "\n";
  // Both bounds have to appear. With the lower one alone the index would still be used, but every
  // interval after the start of the range would be read. The wording is SQLite's own and can
  // change with the library.
  EXPECT_NE(joined.find("USING INDEX session_intervals_start (started_at>? AND started_at<?)"),
            std::string::npos)
      << joined;
}

TEST(DailyStatisticsTest, EmptyRangeAndFailure) {
  TempDir dir;
  StoreBuilder builder(dir.file("cutloom.sqlite3"), kSchemaVersion);
  builder.add_session({.started_at = 1000, .intervals = {{1000, 1100, 1}}});
  // The interval runs up to 1100, where this range begins, and is not in it.
  auto none = daily_statistics_between(builder.connection(), 1100, 2000);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  // The range is one second long, yet the row below has the full 100 seconds: an interval is
  // picked by its start and is not clipped to the range.
  auto one = daily_statistics_between(builder.connection(), 1000, 1001);
  ASSERT_TRUE(one) << one.error();
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0], (DailyStatistic{calendar::format_date(calendar::local_date(1000)), "blender",
                                       100, 100, 0}));

  StoreBuilder old(dir.file("old.sqlite3"), 1);  // no reported_intervals yet
  auto failed = daily_statistics_between(old.connection(), 0, 1);
  ASSERT_FALSE(failed);
  // SQLite says "table" for a missing view too.
  EXPECT_EQ(failed.error(), "no such table: reported_intervals");
}

}  // namespace
}  // namespace cutloom::database
