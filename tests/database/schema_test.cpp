// The reported views over a small store: trims, exclusions, latest edits, spans.
#include "database/schema.h"

#include <gtest/gtest.h>

#include "common/calendar.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"

namespace cutloom::database {
namespace {

using testing::query_rows;
using testing::StoreBuilder;
using testing::TempDir;
using Rows = std::vector<std::string>;

// Noon of a fixed local day, so that every instant below stays on that date.
const int64_t kDay = calendar::start_of_local_date({2024, 3, 12}) + 12 * 3600;
// The date of kDay as the views print it; the two have to be changed together.
const std::string kDate = "2024-03-12";

// Gives an instant as SQL text. Queries subtract at(0), so expected rows show seconds from noon
// instead of epoch values that depend on the time zone.
std::string at(int64_t offset) { return std::to_string(kDay + offset); }

// Five sessions, each taking another path through the views: no edit, two trims, a trim then an
// exclusion, an exclusion taken back, and a trim that leaves nothing. They start 1000 seconds
// apart and belong to different applications, so a row in any result can be traced to its session
// by either.
class ReportedViewsTest : public ::testing::Test {
 protected:
  ReportedViewsTest() : builder_(dir_.file("cutloom.sqlite3"), kSchemaVersion) {
    builder_.add_project("p1", "One");
    builder_.add_project("p2", "Two");
    // State 1 is active and state 2 idle, while state 0 adds to the total alone. Here 60 + 100 =
    // 160 active, 40 idle and 100 of neither make 300.
    plain_ = builder_.add_session({.started_at = kDay,
                                   .intervals = {{kDay, kDay + 60, 1},
                                                 {kDay + 60, kDay + 100, 2},
                                                 {kDay + 100, kDay + 200, 0},
                                                 {kDay + 200, kDay + 300, 1}},
                                   .project_id = "p1"});
    trimmed_ = builder_.add_session({.application_id = "maya",
                                     .started_at = kDay + 1000,
                                     .intervals = {{kDay + 1000, kDay + 1100, 1},
                                                   {kDay + 1100, kDay + 1200, 2},
                                                   {kDay + 1200, kDay + 1300, 1}}});
    builder_.add_edit(trimmed_, kDay + 1250);  // superseded by the next one
    builder_.add_edit(trimmed_, kDay + 1150);
    excluded_ = builder_.add_session({.application_id = "unity",
                                      .started_at = kDay + 2000,
                                      .intervals = {{kDay + 2000, kDay + 2100, 1}}});
    builder_.add_edit(excluded_, kDay + 2050);
    // The latest edit replaces the earlier one as a whole. This one has no trim, so the trim at
    // 2050 is gone and the session reports its full 100 seconds.
    builder_.add_edit(excluded_, std::nullopt, /*excluded=*/true);
    restored_ = builder_.add_session({.application_id = "godot",
                                      .started_at = kDay + 3000,
                                      .intervals = {{kDay + 3000, kDay + 3040, 1}}});
    builder_.add_edit(restored_, std::nullopt, /*excluded=*/true);
    // An exclusion is undone by a newer edit, so the session still has an edit_id but counts
    // again.
    builder_.add_edit(restored_, std::nullopt, /*excluded=*/false);
    emptied_ = builder_.add_session({.application_id = "figma",
                                     .started_at = kDay + 4000,
                                     .intervals = {{kDay + 4000, kDay + 4060, 1}}});
    // Ten seconds before the session starts, so no interval survives and the reported end lies at
    // -10.
    builder_.add_edit(emptied_, kDay + 3990);
  }

  // Members are built in the order of declaration and builder_ opens a file inside dir_, so dir_
  // has to stay first.
  TempDir dir_;
  StoreBuilder builder_;
  int64_t plain_ = 0, trimmed_ = 0, excluded_ = 0, restored_ = 0, emptied_ = 0;
};

TEST_F(ReportedViewsTest, SessionsCarryTheirLatestEdit) {
  // For maya the end moves from 300 to 150: the first 100 seconds are active, 50 of the idle
  // interval remain and the third interval is gone, while original_ended_at keeps 300. An excluded
  // session is still listed here, with its flag set and its totals intact; leaving it out is up to
  // the views built on intervals.
  EXPECT_EQ(query_rows(builder_.connection(),
                       "SELECT application_id, project_id, checkpoint_at - started_at, "
                       "ended_at - started_at, original_ended_at - started_at, total_seconds, "
                       "active_seconds, idle_seconds, close_reason, edit_id IS NOT NULL, "
                       "trim_end - started_at, excluded FROM reported_sessions ORDER BY id"),
            (Rows{"blender|p1|300|300|300|300|160|40|closed|0|null|0",
                  "maya|null|150|150|300|150|100|50|closed|1|150|0",
                  "unity|null|100|100|100|100|100|0|closed|1|null|1",
                  "godot|null|40|40|40|40|40|0|closed|1|null|0",
                  "figma|null|-10|-10|60|0|0|0|closed|1|-10|0"}));
}

TEST_F(ReportedViewsTest, IntervalsDropExcludedSessionsAndStopAtTheTrim) {
  // unity is absent because it is excluded, and figma because nothing lies before its trim. The
  // second maya interval is cut from 1200 to 1150, and the third, which starts at 1200, is
  // dropped.
  EXPECT_EQ(query_rows(builder_.connection(),
                       "SELECT application_id, started_at - " + at(0) + ", ended_at - " + at(0) +
                           ", state FROM reported_intervals ORDER BY started_at"),
            (Rows{"blender|0|60|1", "blender|60|100|2", "blender|100|200|0", "blender|200|300|1",
                  "maya|1000|1100|1", "maya|1100|1150|2", "godot|3000|3040|1"}));
}

TEST_F(ReportedViewsTest, DailyStatisticsSumTheReportedIntervals) {
  // Applications with no reported interval get no row at all, not a row of zeros.
  EXPECT_EQ(
      query_rows(builder_.connection(), "SELECT * FROM daily_statistics ORDER BY application_id"),
      (Rows{kDate + "|blender|300|160|40", kDate + "|godot|40|40|0", kDate + "|maya|150|100|50"}));
}

TEST_F(ReportedViewsTest, ProjectIntervalsFollowTheSpansOfTransferredSessions) {
  // The trimmed maya session was split between two projects and "no project".
  builder_.add_span(trimmed_, kDay + 1000, kDay + 1050, "p1");
  // Span edges cut intervals. 1050 splits the active interval 1000 to 1100, and 1120 splits the
  // idle one, so a single interval can give rows for two projects.
  builder_.add_span(trimmed_, kDay + 1050, kDay + 1120, std::nullopt);
  // This span runs to the original end at 1300, but its row stops at 1150: the trim holds for
  // spans as well.
  builder_.add_span(trimmed_, kDay + 1120, kDay + 1300, "p2");
  // Sessions without spans keep their own project, p1 for blender and null for godot.
  EXPECT_EQ(query_rows(builder_.connection(),
                       "SELECT application_id, project_id, started_at - " + at(0) +
                           ", ended_at - " + at(0) +
                           ", state FROM reported_project_intervals ORDER BY started_at, "
                           "project_id"),
            (Rows{"blender|p1|0|60|1", "blender|p1|60|100|2", "blender|p1|100|200|0",
                  "blender|p1|200|300|1", "maya|p1|1000|1050|1", "maya|null|1050|1100|1",
                  "maya|null|1100|1120|2", "maya|p2|1120|1150|2", "godot|null|3000|3040|1"}));
}

TEST(FirstDailyStatisticsTest, VersionOneCountsEveryIntervalWithoutEdits) {
  TempDir dir;
  // Version 1 has no reported_intervals yet, so its daily_statistics view sums the stored
  // intervals directly.
  StoreBuilder builder(dir.file("cutloom.sqlite3"), 1);
  builder.add_session(
      {.started_at = kDay, .intervals = {{kDay, kDay + 30, 1}, {kDay + 30, kDay + 50, 0}}});
  // The 20 seconds in state 0 raise the total to 50 and show in neither of the other columns.
  EXPECT_EQ(query_rows(builder.connection(), "SELECT * FROM daily_statistics"),
            (Rows{kDate + "|blender|50|30|0"}));
}

}  // namespace
}  // namespace cutloom::database
