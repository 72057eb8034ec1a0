/*
 * Moves ranges of one recorded session between projects and checks the stored spans, the project
 * revision and the refusal texts. The tests on SpanStore ask at() for a Transfer carrying the edit
 * id and revision held at that moment, pass it to transfer_session_range, and read the tables back
 * through stored() and revision() with plain SQL. A Transfer goes stale as soon as another change
 * lands, so the order of at() and the changes around it decides the outcome. The rest covers
 * reading a Transfer from JSON, the command bodies behind the tracker's mutex, and a seeded random
 * run that checks the span rules after each step.
 */
#include "session_projects/session_projects.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "json/text_reader.h"
#include "projects/projects.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"
#include "tracker/history.h"
#include "tracker/session_edits.h"
#include "tracker/tracker_harness.h"

namespace cutloom::session_projects {
namespace {

using testing::kFixtureNow;
using testing::StoreBuilder;

// The base for the times in these tests: the other numbers are offsets in seconds from it, so
// 0-1800 in an expected string means T to T + 1800.
constexpr int64_t T = kFixtureNow;

// One hour of Blender under project A: active [0, 600), a gap, then active [1200, 3600).
struct SpanStore {
  explicit SpanStore(bool open = false) : store(dir.file("s.sqlite3"), 6) {
    store.add_project("A", "Alpha");
    store.add_project("B", "Beta");
    store.add_project("Z", "Old");
    // Archived right after it is added, so a case can show that an archived project is still
    // accepted as a target.
    store.exec("UPDATE projects SET archived_at = 5 WHERE id = 'Z'");
    testing::SessionSpec spec;
    spec.started_at = T;
    // No interval covers 600 to 1200. The range 500-700 therefore overlaps 100 recorded seconds
    // and can be moved, while 600-1200 overlaps none and is refused.
    spec.intervals = {{T, T + 600, 1}, {T + 1200, T + 3600, 1}};
    spec.project_id = "A";
    spec.open = open;
    session = store.add_session(spec);
  }
  database::Connection& db() { return store.connection(); }

  // "0-1800:A 1800-3600:B", times after T, "-" for no project.
  std::string stored() {
    std::string out;
    // Reads the rows as stored, not cut at a trim end. A session whose time was never moved has no
    // rows, which gives an empty string.
    for (const auto& row : testing::query_rows(
             db(),
             fmt::format("SELECT (started_at - {}) || '-' || (ended_at - {}) || ':' || "
                         "COALESCE(project_id, '-') "
                         "FROM session_project_spans WHERE session_id = {} ORDER BY started_at",
                         T, T, session))) {
      out += (out.empty() ? "" : " ") + row;
    }
    return out;
  }
  uint64_t revision() {
    return static_cast<uint64_t>(store.query_int64(
        fmt::format("SELECT project_revision FROM sessions WHERE id = {}", session)));
  }
  // Loads the state again on each call, so the result fits the store as it is now. A test that
  // needs a stale Transfer keeps an earlier result or overwrites a field.
  Transfer at(int64_t from, int64_t to, std::optional<std::string> project) {
    auto state = load_reported_session(db(), session);
    EXPECT_TRUE(state.has_value()) << state.error();
    return Transfer{state->edit_id, state->project_revision, T + from, T + to, std::move(project)};
  }

  // Has to stay declared above store: members are built in this order and destroyed in reverse, so
  // the directory exists before the store file is opened and outlives the store.
  testing::TempDir dir;
  StoreBuilder store;
  int64_t session = 0;
};

// Uses the same form as stored(), so loaded spans and stored rows can be compared with the same
// kind of literal.
std::string shown(const std::vector<SessionProjectSpan>& spans) {
  std::string out;
  for (const auto& s : spans) {
    out += fmt::format("{}{}-{}:{}", out.empty() ? "" : " ", s.from - T, s.to - T,
                       s.project_id.value_or("-"));
  }
  return out;
}

struct TransferCase {
  std::string name;
  // Applied before: earlier transfers as (from, to, project), then an optional trim end.
  std::vector<std::tuple<int64_t, int64_t, std::optional<std::string>>> before;
  // An offset after T like the other times; T is added when the trim is applied.
  std::optional<int64_t> trim_end;
  std::tuple<int64_t, int64_t, std::optional<std::string>> transfer;
  std::string_view message;  // empty: applied
  // Compared only for an applied transfer, as is the revision; a refused one is checked against
  // the state read just before it.
  std::string spans;         // stored after the transfer ("" for none stored)
  uint64_t revision = 0;
};

TEST(TransferSessionRange, RewritesTheSpansOrRefuses) {
  // In "middle to B and back merges" the first transfer leaves 0-1200:A 1200-2400:B 2400-3600:A at
  // revision 1. Giving 1200-2400 back to A makes three touching spans of A, which become the
  // single row 0-3600:A at revision 2; the row stays stored although it equals the default. In
  // "joins a neighbour" 0-600:B and the moved 600-1300 become 0-1300:B. Moving the whole to its
  // own project stores nothing and leaves the revision at 0.
  const std::vector<TransferCase> cases = {
      {"second half to B", {}, {}, {1800, 3600, "B"}, "", "0-1800:A 1800-3600:B", 1},
      {"the whole to its own project", {}, {}, {0, 3600, "A"}, "", "", 0},
      {"middle to B and back merges",
       {{1200, 2400, "B"}},
       {},
       {1200, 2400, "A"},
       "",
       "0-3600:A",
       2},
      {"to no project", {}, {}, {0, 1800, std::nullopt}, "", "0-1800:- 1800-3600:A", 1},
      {"to an archived project",
       {},
       {},
       {2000, 2100, "Z"},
       "",
       "0-2000:A 2000-2100:Z 2100-3600:A",
       1},
      {"over a gap edge", {}, {}, {500, 700, "B"}, "", "0-500:A 500-700:B 700-3600:A", 1},
      {"joins a neighbour of the same project",
       {{0, 600, "B"}},
       {},
       {600, 1300, "B"},
       "",
       "0-1300:B 1300-3600:A",
       2},
      {"trimmed: the stored spans still reach the recorded end",
       {},
       2400,
       {1200, 2400, "B"},
       "",
       "0-1200:A 1200-2400:B 2400-3600:A",
       1},
      {"trimmed: past the trim end", {}, 2400, {1200, 3000, "B"}, kRangeOutside, "", 0},
      {"before the start", {}, {}, {-1, 100, "B"}, kRangeOutside, "", 0},
      {"after the end", {}, {}, {100, 3601, "B"}, kRangeOutside, "", 0},
      {"empty range", {}, {}, {100, 100, "B"}, kRangeOutside, "", 0},
      {"unknown project", {}, {}, {100, 200, "nope"}, projects::kProjectNotFound, "", 0},
      {"only the gap", {}, {}, {600, 1200, "B"}, kNoRecordedTime, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case, so the expected revision counts from 0 and no spans carry over.
    SpanStore s;
    for (const auto& [from, to, project] : c.before) {
      // at() runs again for each earlier transfer because the one before it may have raised the
      // revision.
      ASSERT_TRUE(transfer_session_range(s.db(), s.session, s.at(from, to, project)));
    }
    // The trim gives the session a new edit id, so it has to come before the at() call of the
    // transfer under test.
    if (c.trim_end) {
      auto state = load_reported_session(s.db(), s.session).value();
      ASSERT_TRUE(tracker::apply_session_edit(s.db(), s.session, state.edit_id,
                                              tracker::TrimEdit{T + *c.trim_end}));
    }
    // Read after the preparation, so a refusal is measured against the prepared state and not
    // against a new store.
    const std::string spans_before = s.stored();
    const auto revision_before = s.revision();
    const auto& [from, to, project] = c.transfer;
    auto result = transfer_session_range(s.db(), s.session, s.at(from, to, project));
    // Applied or refused, the call must leave no transaction open on the connection.
    EXPECT_TRUE(s.db().autocommit());
    if (c.message.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(s.stored(), c.spans);
      // The trimmed case that is applied expects 1, which shows that a trim does not count towards
      // the project revision.
      EXPECT_EQ(s.revision(), c.revision);
    } else {
      EXPECT_EQ(result.error(), c.message);
      EXPECT_EQ(s.stored(), spans_before);
      EXPECT_EQ(s.revision(), revision_before);
    }
  }
}

TEST(TransferSessionRange, RefusesWhatThePageDidNotSee) {
  SpanStore s;
  // Holds no edit id and revision 0. Its first use raises the revision to 1, so the same value no
  // longer matches on the second use.
  const Transfer seen = s.at(0, 100, "B");
  ASSERT_TRUE(transfer_session_range(s.db(), s.session, seen));
  // Built on revision 0 again: another transfer came in between.
  EXPECT_EQ(transfer_session_range(s.db(), s.session, seen).error(), kSessionChanged);

  ASSERT_TRUE(tracker::apply_session_edit(s.db(), s.session, std::nullopt, tracker::ExcludeEdit{}));
  Transfer stale_edit = s.at(0, 100, "A");
  // Only the edit id is made stale; the revision from at() is current, so the refusal can come
  // from nothing else.
  stale_edit.expected_edit_id = std::nullopt;
  // The session is excluded by now, yet the answer is kSessionChanged: the comparison with what
  // the page saw comes first. With the current edit id the next call gets as far as
  // kSessionExcluded.
  EXPECT_EQ(transfer_session_range(s.db(), s.session, stale_edit).error(), kSessionChanged);
  EXPECT_EQ(transfer_session_range(s.db(), s.session, s.at(0, 100, "A")).error(), kSessionExcluded);

  EXPECT_EQ(transfer_session_range(s.db(), 999, seen).error(), tracker::kSessionNotFound);
  SpanStore open(true);
  EXPECT_EQ(transfer_session_range(open.db(), open.session, open.at(0, 100, "B")).error(),
            kSessionOpen);
  // Reading the spans of a session that is still open is refused too, not answered with a partial
  // list.
  EXPECT_EQ(load_session_project_spans(open.db(), open.session).error(), kSessionOpen);
  EXPECT_EQ(open.stored(), "");
}

TEST(TransferSessionRange, AStoreErrorRollsBack) {
  SpanStore s;
  // The trigger stops only rows for B, so a row for A may already be written when it fires.
  // RAISE(ABORT) undoes just its own statement, which leaves the transaction for
  // transfer_session_range to roll back; the empty stored() and revision 0 below prove that it
  // does.
  s.store.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON session_project_spans WHEN NEW.project_id = 'B' "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  EXPECT_EQ(transfer_session_range(s.db(), s.session, s.at(1800, 3600, "B")).error(),
            "refused by test");
  EXPECT_TRUE(s.db().autocommit());
  EXPECT_EQ(s.stored(), "");
  EXPECT_EQ(s.revision(), 0u);
}

TEST(SessionProjectSpans, ShowsTheSpansCutAtTheTrimEnd) {
  SpanStore s;
  // Nothing is stored yet, so the whole session is reported as one span under its own project.
  EXPECT_EQ(shown(load_session_project_spans(s.db(), s.session).value()), "0-3600:A");
  ASSERT_TRUE(transfer_session_range(s.db(), s.session, s.at(1200, 2400, "B")));
  ASSERT_TRUE(transfer_session_range(s.db(), s.session, s.at(3000, 3600, std::nullopt)));
  auto state = load_reported_session(s.db(), s.session).value();
  ASSERT_TRUE(
      tracker::apply_session_edit(s.db(), s.session, state.edit_id, tracker::TrimEdit{T + 2000}));
  EXPECT_EQ(s.stored(), "0-1200:A 1200-2400:B 2400-3000:A 3000-3600:-");
  // With the trim end at 2000, the B span 1200-2400 is cut to 1200-2000 and the two spans behind
  // it drop out, while the stored rows above keep their full length.
  EXPECT_EQ(shown(load_session_project_spans(s.db(), s.session).value()), "0-1200:A 1200-2000:B");
  EXPECT_EQ(load_session_project_spans(s.db(), 999).error(), tracker::kSessionNotFound);
}

TEST(TransferArgument, ReadsBothFormsAndNamesTheRecord) {
  auto read = [](std::string_view text) -> Result<Transfer> {
    auto value = json::parse_json_text(text);
    if (!value) return fail(value.error());
    return json::kind::Record<Transfer>::from_value(*value);
  };
  // The object form may leave out the edit id and the project; both are then read as no value.
  EXPECT_EQ(read(R"({"expectedRevision":2,"from":1,"to":5})").value(),
            (Transfer{std::nullopt, 2, 1, 5, std::nullopt}));
  EXPECT_EQ(read(R"([7, 2, 1, 5, "B"])").value(), (Transfer{7, 2, 1, 5, "B"}));
  // The array form goes by position and needs all five elements, even where the last would only be
  // null.
  EXPECT_EQ(read(R"([null, 2, 1, 5])").error(),
            "invalid length 4, expected struct Transfer with 5 elements");
  EXPECT_EQ(read(R"([null, 2, 1, 5, null, 1])").error(),
            "invalid length 6, expected fewer elements in array");
  EXPECT_EQ(read(R"({"from":1,"to":5})").error(), "missing field `expectedRevision`");
  EXPECT_EQ(read(R"({"expectedRevision":-1,"from":1,"to":5})").error(),
            "invalid value: integer `-1`, expected u64");
}

TEST(TransferCommand, RaisesTheHistoryRevisionAlsoWithoutChange) {
  testing::TrackerHarness h;
  h.exec("INSERT INTO projects (id, name) VALUES ('A', 'Alpha')");
  h.exec(
      fmt::format("INSERT INTO sessions (application_id, started_at, checkpoint_at, ended_at, "
                  "total_seconds, active_seconds, launch_source, project_id) VALUES "
                  "('blender', {0}, {1}, {1}, 100, 100, 'external', 'A')",
                  T, T + 100));
  // Names session 1, the id the row above gets as the first one in the table.
  h.exec(
      fmt::format("INSERT INTO session_intervals (session_id, started_at, ended_at, state) "
                  "VALUES (1, {}, {}, 1)",
                  T, T + 100));
  auto& mutex = h.share();
  // Taken after the rows are in place, so the later comparisons see only what the commands add.
  const auto before = h.t().live.history_revision;
  // The session already belongs to A, so no span changes, but the history revision still goes up
  // by one.
  ASSERT_TRUE(bodies::transfer_session_time(mutex, 1, Transfer{{}, 0, T, T + 100, "A"}));
  EXPECT_EQ(h.t().live.history_revision, before + 1);
  // The transfer before this changed nothing, so the stored revision is not 5. The refusal leaves
  // the history revision where it was.
  EXPECT_EQ(bodies::transfer_session_time(mutex, 1, Transfer{{}, 5, T, T + 100, "A"}).error(),
            kSessionChanged);
  EXPECT_EQ(h.t().live.history_revision, before + 1);
  EXPECT_EQ(shown(bodies::session_project_spans(mutex, 1).value()), "0-100:A");
  // Kept last, as the spans can no longer be read through this mutex once it is poisoned.
  mutex.poison();
  EXPECT_EQ(bodies::session_project_spans(mutex, 1).error(), tracker::kTrackerUnavailable);
}

// After any mix of transfers, trims and undos the stored spans cover the session from its
// start to its recorded end without overlap or touching neighbours of one project, and the
// per-project sums of the reported intervals add up to the session's reported time.
TEST(TransferSessionRange, KeepsItsInvariantsUnderRandomChanges) {
  SpanStore s;
  // A fixed seed gives the same sequence on every run, so a failing step number can be reproduced.
  std::mt19937_64 random(20261226);
  const std::vector<std::optional<std::string>> targets = {"A", "B", "Z", std::nullopt};
  for (int step = 0; step < 300; ++step) {
    // Out of ten values one trims, one undoes and eight transfer. Refusals are part of the mix, so
    // the results are ignored and only the state afterwards is checked.
    const auto choice = random() % 10;
    auto state = load_reported_session(s.db(), s.session).value();
    if (choice == 0) {
      // Lies between T + 1 and T + 3600, so the trim end is never the start itself.
      const int64_t end = T + 1 + static_cast<int64_t>(random() % 3600);
      (void)tracker::apply_session_edit(s.db(), s.session, state.edit_id, tracker::TrimEdit{end});
    } else if (choice == 1) {
      (void)tracker::apply_session_edit(s.db(), s.session, state.edit_id, tracker::UndoEdit{});
    } else {
      // Both ends range over 0 to 3600 inclusive. Equal ends give an empty range, which is
      // refused.
      int64_t a = static_cast<int64_t>(random() % 3601);
      int64_t b = static_cast<int64_t>(random() % 3601);
      if (a > b) std::swap(a, b);
      (void)transfer_session_range(s.db(), s.session,
                                   s.at(a, b, targets[random() % targets.size()]));
    }
    ASSERT_TRUE(s.db().autocommit());

    state = load_reported_session(s.db(), s.session).value();
    // Falls back to one default span while nothing is stored. The recorded end is passed, not a
    // trim end, so the last span must reach T + 3600 even while a trim is in force.
    auto spans = load_spans_or_default(s.db(), s.session, state, *state.recorded_end).value();
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans.front().from, T);
    EXPECT_EQ(spans.back().to, T + 3600);
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_LT(spans[i].from, spans[i].to);
      if (i > 0) {
        EXPECT_EQ(spans[i - 1].to, spans[i].from) << shown(spans);
        EXPECT_NE(spans[i - 1].project_id, spans[i].project_id) << shown(spans);
      }
    }
    const int64_t by_projects = s.store.query_int64(fmt::format(
        "SELECT COALESCE(SUM(ended_at - started_at), 0) FROM reported_project_intervals "
        "WHERE session_id = {}",
        s.session));
    // An excluded session must report no time, so the sum over its projects has to be 0 as well.
    const int64_t reported = s.store.query_int64(fmt::format(
        "SELECT CASE WHEN excluded = 1 THEN 0 ELSE total_seconds END FROM reported_sessions "
        "WHERE id = {}",
        s.session));
    ASSERT_EQ(by_projects, reported) << "step " << step << ": " << shown(spans);
  }
  // Guards against a run in which nearly every transfer was refused and the checks above proved
  // little.
  EXPECT_GT(s.revision(), 10u);
}

}  // namespace
}  // namespace cutloom::session_projects
