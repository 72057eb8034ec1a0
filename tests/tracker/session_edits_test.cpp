/*
 * Checks the correcting of finished sessions by trims, exclusions and undos, first directly on a
 * store and then through the command that works on a shared tracker. Edits pile up as rows over
 * the recorded session, and an undo takes the newest one away, which changes what the history and
 * the daily statistics report. A caller passes the id of the edit it last saw, and a mismatch
 * refuses the change. The fixture's `edit` passes the current id, so tests of stale ids call
 * `apply_session_edit` themselves. The last test only reads edits from JSON.
 */
#include "tracker/session_edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/schema.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"
#include "tracker/tracker_harness.h"

namespace cutloom::tracker {
namespace {

using testing::query_rows;
using testing::StoreBuilder;
using testing::TempDir;

constexpr int64_t kStart = testing::kFixtureNow;

// One finished session of 1000 s: active 0-600, idle 600-800, active 800-1000, and one
// open session.
class SessionEditsTest : public ::testing::Test {
 protected:
  SessionEditsTest() : store_(dir_.file("store.sqlite3"), database::kSchemaVersion) {
    session_ = store_.add_session({.started_at = kStart,
                                   .intervals = {{kStart, kStart + 600, 1},
                                                 {kStart + 600, kStart + 800, 2},
                                                 {kStart + 800, kStart + 1000, 1}}});
    // A different application, so the statistics summed for blender below come from `session_`
    // alone.
    open_ = store_.add_session({.application_id = "davinci_resolve",
                                .started_at = kStart + 2000,
                                .intervals = {{kStart + 2000, kStart + 2100, 1}},
                                .open = true});
  }

  database::Connection& db() { return store_.connection(); }

  // The reported end, totals, edit flag and the seconds the statistics count.
  std::string reported() {
    // The columns come back joined by `|`, the form that `kRecorded` spells out.
    auto rows = query_rows(db(),
                           "SELECT ended_at, total_seconds, active_seconds, idle_seconds, "
                           "excluded, original_ended_at FROM reported_sessions WHERE id = " +
                               std::to_string(session_));
    // SUM over no rows is NULL; COALESCE turns that into a plain 0, the count expected for an
    // excluded session.
    const int64_t counted = store_.query_int64(
        "SELECT COALESCE(SUM(total_seconds), 0) FROM daily_statistics "
        "WHERE application_id = 'blender'");
    return rows.at(0) + " stats " + std::to_string(counted);
  }

  // Reads the newest edit's id afresh, empty while the session has none. Works only for a session
  // that exists, since the result is dereferenced.
  std::optional<int64_t> edit_id() {
    auto state = query_edit_state_row(db(), session_);
    return state.value()->edit_id;
  }

  // Looks up the current id right before the call, so the stale-state check has nothing to refuse
  // in an edit made this way.
  Status edit(const Edit& e) { return apply_session_edit(db(), session_, edit_id(), e); }

  int64_t edit_rows() { return store_.query_int64("SELECT COUNT(*) FROM session_edits"); }

  TempDir dir_;
  StoreBuilder store_;
  int64_t session_ = 0;
  int64_t open_ = 0;
};

// Recorded end, 1000 s in total, 600 + 200 active, 200 idle, not excluded, original end, then the
// counted seconds.
const std::string kRecorded = std::to_string(kStart + 1000) + "|1000|800|200|0|" +
                              std::to_string(kStart + 1000) + " stats 1000";

TEST_F(SessionEditsTest, TrimsStackAndUndoUncoversTheEarlierState) {
  ASSERT_TRUE(edit(TrimEdit{kStart + 900}));
  ASSERT_TRUE(edit(TrimEdit{kStart + 700}));
  // Cut inside the idle stretch: 600 active + 100 idle.
  EXPECT_EQ(reported(), std::to_string(kStart + 700) + "|700|600|100|0|" +
                            std::to_string(kStart + 1000) + " stats 700");
  // A later trim may move the end back towards the recorded one.
  ASSERT_TRUE(edit(TrimEdit{kStart + 950}));
  // Takes away the 950 trim only, so the 700 one below it is reported again.
  ASSERT_TRUE(edit(UndoEdit{}));
  EXPECT_EQ(reported(), std::to_string(kStart + 700) + "|700|600|100|0|" +
                            std::to_string(kStart + 1000) + " stats 700");
  ASSERT_TRUE(edit(UndoEdit{}));
  // At 900 the whole idle stretch is kept: 600 + 100 active and 200 idle.
  EXPECT_EQ(reported(), std::to_string(kStart + 900) + "|900|700|200|0|" +
                            std::to_string(kStart + 1000) + " stats 900");
  ASSERT_TRUE(edit(UndoEdit{}));
  EXPECT_EQ(reported(), kRecorded);
  // Undo removes rows rather than adding opposite ones: three trims and three undos leave none.
  EXPECT_EQ(edit_rows(), 0);
  // An undo of a session without corrections succeeds and changes nothing.
  EXPECT_TRUE(apply_session_edit(db(), session_, std::nullopt, UndoEdit{}));
  EXPECT_EQ(reported(), kRecorded);
}

TEST_F(SessionEditsTest, ExclusionKeepsTheTrimAndBlocksFurtherTrims) {
  ASSERT_TRUE(edit(TrimEdit{kStart + 700}));
  ASSERT_TRUE(edit(ExcludeEdit{}));
  // Out of every count, still in the history with the trimmed end.
  EXPECT_EQ(reported(), std::to_string(kStart + 700) + "|700|600|100|1|" +
                            std::to_string(kStart + 1000) + " stats 0");
  // An end at 500 is within bounds, so the refusal comes from the exclusion alone.
  EXPECT_EQ(edit(TrimEdit{kStart + 500}), fail(std::string(kTrimOfExcluded)));
  // Lifts the exclusion and leaves the trim under it, so the counted seconds return to 700, not
  // 1000.
  ASSERT_TRUE(edit(UndoEdit{}));
  EXPECT_EQ(reported(), std::to_string(kStart + 700) + "|700|600|100|0|" +
                            std::to_string(kStart + 1000) + " stats 700");
  EXPECT_TRUE(edit(TrimEdit{kStart + 500}));
}

TEST_F(SessionEditsTest, RepeatedStatesWriteNothing) {
  ASSERT_TRUE(edit(TrimEdit{kStart + 700}));
  // Accepted, but the session is already in the requested state, so no second row appears.
  ASSERT_TRUE(edit(TrimEdit{kStart + 700}));
  EXPECT_EQ(edit_rows(), 1);
  ASSERT_TRUE(edit(ExcludeEdit{}));
  ASSERT_TRUE(edit(ExcludeEdit{}));
  EXPECT_EQ(edit_rows(), 2);
}

TEST_F(SessionEditsTest, TrimBoundsAreTheStartAndTheRecordedEndExclusive) {
  struct Case {
    int64_t end_at;
    bool accepted;
  };
  // An accepted end keeps at least one second and cuts at least one: start + 1 to start + 999
  // here. The recorded end itself is refused, as it would trim nothing.
  const std::vector<Case> cases = {
      {kStart, false},        {kStart + 1, true},  {kStart + 999, true},
      {kStart + 1000, false}, {kStart - 5, false}, {kStart + 5000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end_at - kStart);
    const Status result = edit(TrimEdit{c.end_at});
    if (c.accepted) {
      EXPECT_TRUE(result);
      // Back to the unedited session, so each case is judged on its own and the row count can be 0
      // at the end.
      ASSERT_TRUE(edit(UndoEdit{}));
    } else {
      EXPECT_EQ(result, fail(std::string(kTrimOutOfBounds)));
    }
  }
  EXPECT_EQ(edit_rows(), 0);
}

TEST_F(SessionEditsTest, RefusalsFollowTheirOrderAndWriteNothing) {
  ASSERT_TRUE(edit(TrimEdit{kStart + 900}));
  // Read while it is current; the next trim turns it into an id that was once right but is now
  // stale.
  const int64_t first = *edit_id();
  ASSERT_TRUE(edit(TrimEdit{kStart + 800}));
  // Whole rows are kept, so an altered edit would show as well as an added or removed one.
  const auto before = query_rows(db(), "SELECT * FROM session_edits");

  // A page that still shows the first trim, or no trim at all.
  EXPECT_EQ(apply_session_edit(db(), session_, first, ExcludeEdit{}),
            fail(std::string(kSessionChanged)));
  EXPECT_EQ(apply_session_edit(db(), session_, std::nullopt, UndoEdit{}),
            fail(std::string(kSessionChanged)));
  // The open-session check comes before the stale-state check.
  EXPECT_EQ(apply_session_edit(db(), open_, int64_t{12345}, ExcludeEdit{}),
            fail(std::string(kSessionStillOpen)));
  EXPECT_EQ(apply_session_edit(db(), 999'999, std::nullopt, ExcludeEdit{}),
            fail(std::string("Сессия не найдена.")));
  EXPECT_EQ(query_rows(db(), "SELECT * FROM session_edits"), before);
  // A refusal must not leave a transaction open on the connection.
  EXPECT_TRUE(db().autocommit());
}

TEST_F(SessionEditsTest, StoreFailureRollsBack) {
  // RAISE(ABORT) undoes only the failing statement and keeps an enclosing transaction open, so
  // ending that transaction is left to the edit code. The trigger's text is also what the caller
  // gets as the error.
  store_.exec(
      "CREATE TEMP TRIGGER refuse AFTER INSERT ON session_edits "
      "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
  EXPECT_EQ(edit(ExcludeEdit{}), fail(std::string("disk on fire")));
  EXPECT_EQ(edit_rows(), 0);
  EXPECT_TRUE(db().autocommit());
}

}  // namespace
}  // namespace cutloom::tracker

namespace cutloom::tracker {
namespace {

// The command body over a tracker: the history revision follows every accepted edit.
TEST(EditSessionTest, HistoryRevisionRisesForEveryAcceptedEdit) {
  testing::TrackerHarness h;
  h.exec(
      "INSERT INTO sessions (application_id, started_at, checkpoint_at, ended_at, "
      "total_seconds, active_seconds, idle_seconds, launch_source, close_reason) "
      "VALUES ('blender', 100, 200, 200, 100, 100, 0, 'external', 'closed')");
  // Read before any edit, because an edit inserts a row of its own and would change this value.
  const int64_t id = h.db().last_insert_rowid();
  TrackerMutex& mutex = h.share();
  Tracker& t = h.t();
  ASSERT_EQ(edit_session(mutex, id, std::nullopt, ExcludeEdit{}), ok());
  EXPECT_EQ(t.live.history_revision, 1u);
  // The exclusion just written is the only edit, so the highest id is the current state that later
  // calls must name.
  const int64_t edit = h.query("SELECT MAX(id) FROM session_edits");
  // Nothing to write: still counted.
  ASSERT_EQ(edit_session(mutex, id, edit, ExcludeEdit{}), ok());
  EXPECT_EQ(t.live.history_revision, 2u);
  // nullopt claims that the session has no edits, which stopped being true after the first
  // exclusion. The refusal leaves the counter at 2.
  EXPECT_EQ(edit_session(mutex, id, std::nullopt, UndoEdit{}), fail(std::string(kSessionChanged)));
  EXPECT_EQ(t.live.history_revision, 2u);
  mutex.poison();
  // The id is still current, so this refusal comes from the poisoned mutex alone.
  EXPECT_EQ(edit_session(mutex, id, edit, UndoEdit{}), fail(std::string(kTrackerUnavailable)));
}

TEST(EditSessionTest, EditArgumentForms) {
  // Returns the error text in place of a result, so one table covers both accepted and refused
  // inputs.
  auto show = [](const char* text) -> std::string {
    auto edit = read_edit(json::Value::parse(text));
    if (!edit) return edit.error();
    if (auto* trim = std::get_if<TrimEdit>(&*edit)) return "trim " + std::to_string(trim->end_at);
    return std::holds_alternative<ExcludeEdit>(*edit) ? "exclude" : "undo";
  };
  // Reading checks the form only: -5 passes, since bounds are checked when the edit is applied.
  // Keys a kind does not need are ignored even with a wrong type, as in exclude with `endAt` "x".
  // In the array form the kind is taken off before counting, which is why `["trim"]` has length 0.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"kind":"trim","endAt":-5,"note":1})", "trim -5"},
      {R"({"kind":"exclude","endAt":"x"})", "exclude"},
      {R"({"kind":"undo"})", "undo"},
      {R"({"kind":"split"})", "unknown variant `split`, expected one of `trim`, `exclude`, `undo`"},
      {R"({"endAt":1})", "missing field `kind`"},
      {R"({"kind":"trim"})", "missing field `endAt`"},
      {R"({"kind":"trim","endAt":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"(["trim"])", "invalid length 0, expected struct variant Edit::Trim with 1 element"},
      {R"(7)", "invalid type: integer `7`, expected internally tagged enum Edit"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(show(text), expected) << text;
}

}  // namespace
}  // namespace cutloom::tracker
