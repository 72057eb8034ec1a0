/*
 * Checks that a lower bound on session ids, used to shorten the search for an unassigned session,
 * does not change what that search finds. One test walks a single store through a series of
 * moments, advances the floor at each, and compares the search from the floor with the search from
 * id 0. The floor returned by one step is the input of the next, so the order of the steps
 * matters.
 */
#include "tracker/reminder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "support/store_fixtures.h"
#include "support/temp_dir.h"

namespace cutloom::tracker {
namespace {

using testing::SessionSpec;
using testing::StoreBuilder;
using testing::TempDir;

constexpr int64_t T = 1'700'000'000;
constexpr int64_t kDay = 86'400;

// Flattens two layers: a failed query is recorded as a test failure, while an empty result just
// means no candidate. Both come back as nullopt.
std::optional<int64_t> candidate_id(database::Connection& db, int64_t now, int64_t after_id) {
  auto found = find_unassigned_candidate(db, now, after_id);
  EXPECT_TRUE(found.has_value()) << found.error();
  if (!found || !*found) return std::nullopt;
  return (**found).id;
}

// The floor only leaves out what the whole search would not find: checked against it
// at every step, as time passes, sessions come, the clock goes back and history changes.
TEST(ReminderFloor, FindsWhatTheWholeSearchFinds) {
  TempDir dir;
  StoreBuilder store(dir.file("cutloom.sqlite3"), 6);
  // As the first row of a new store this gets id 1, which the last step's `id > 1` relies on.
  const int64_t old_closed = store.add_session(
      {.started_at = T - 3 * kDay, .intervals = {{T - 3 * kDay, T - 3 * kDay + 600, 1}}});
  const int64_t long_open =
      store.add_session({.application_id = "maya",
                         .started_at = T - 3 * kDay + 1000,
                         .intervals = {{T - 3 * kDay + 1000, T - 3 * kDay + 1600, 1}},
                         .open = true});
  store.add_session({.started_at = T - 7200, .intervals = {{T - 7200, T - 6800, 1}}});

  struct Step {
    int64_t now;
    uint64_t revision;
    std::function<void()> before;
  };
  int64_t later = 0;
  const Step steps[] = {
      {T, 0, nullptr},
      {T + 3600, 0, nullptr},
      {T + 23 * 3600, 0, nullptr},
      {T + 2 * kDay, 0,
       [&] {
         later = store.add_session({.started_at = T + 2 * kDay - 900,
                                    .intervals = {{T + 2 * kDay - 900, T + 2 * kDay - 300, 1}}});
       }},
      {T + 3 * kDay, 0, nullptr},
      {T + 3 * kDay, 1,
       [&] {
         // The open session ticks up to the step's own time, and the step's revision rises to 1
         // along with this change to stored history.
         store.exec("UPDATE sessions SET checkpoint_at = " + std::to_string(T + 3 * kDay) +
                    ", active_seconds = 900, total_seconds = 900 "
                    "WHERE id = " +
                    std::to_string(long_open));
       }},
      // The clock went back and every newer session was dismissed: the oldest counts again.
      {T - 3 * kDay + 700, 1,
       [&] { store.exec("UPDATE sessions SET reminder_dismissed = 1 WHERE id > 1"); }},
  };
  ReminderFloor floor;
  int64_t highest_floor = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.now - T);
    // Runs first, so both the floor and the two searches see the change.
    if (step.before) step.before();
    auto advanced = advance_reminder_floor(store.connection(), floor, step.now, step.revision);
    ASSERT_TRUE(advanced.has_value()) << advanced.error();
    floor = *advanced;
    highest_floor = std::max(highest_floor, floor.below);
    EXPECT_LT(floor.below, long_open);  // an open session always stays above the floor
    EXPECT_EQ(candidate_id(store.connection(), step.now, floor.below),
              candidate_id(store.connection(), step.now, 0));
  }
  // Without this, a floor stuck at 0 would pass every comparison above.
  EXPECT_EQ(highest_floor, old_closed);
  // This is the last step's time, 100 seconds after the oldest session ended. The floor had to let
  // that session through again although the revision stayed at 1.
  EXPECT_EQ(candidate_id(store.connection(), T - 3 * kDay + 700, 0), old_closed);
  EXPECT_NE(later, 0);
}

}  // namespace
}  // namespace cutloom::tracker
