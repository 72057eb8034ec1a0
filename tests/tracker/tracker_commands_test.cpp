/*
 * Calls the command bodies directly on the harness's shared mutex, first with the lock sound and
 * then poisoned, where a bad lock must come back as an error value. A second test converts records
 * to JSON and checks where keys land.
 */
#include "tracker/tracker_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tracker_harness.h"

namespace cutloom::tracker {
namespace {

using testing::TrackerHarness;

TEST(TrackerCommands, EveryBodyAnswersThePoisonedLockWithItsMessage) {
  TrackerHarness h;
  TrackerMutex& mutex = h.share();
  ASSERT_TRUE(bodies::toggle_pause(mutex).value().paused);  // works while the lock is sound
  EXPECT_TRUE(bodies::library(mutex).value().empty());
  // toggle_pause and library have just succeeded on this same tracker, so their errors below come
  // from the lock.
  mutex.poison();
  const std::vector<std::function<std::string()>> calls = {
      [&] { return bodies::save_settings(mutex, default_settings()).error(); },
      [&] { return bodies::toggle_pause(mutex).error(); },
      [&] { return bodies::pause_for(mutex, 15).error(); },
      [&] { return bodies::session_history(mutex, {}).error(); },
      [&] { return bodies::prepare_unassigned_session(mutex, 1).error(); },
      [&] { return bodies::dismiss_unassigned_session(mutex, 1).error(); },
      [&] { return bodies::library(mutex).error(); },
  };
  for (const auto& call : calls) EXPECT_EQ(call(), kTrackerUnavailable);
}

TEST(TrackerCommands, RecordsConvertToOrderedJson) {
  // ordered_json keeps insertion order where plain nlohmann::json sorts its keys, so position
  // shows the order the conversion wrote.
  const nlohmann::ordered_json rows = std::vector<SessionRow>{SessionRow{}};
  EXPECT_EQ(rows[0].begin().key(), "id");
  const nlohmann::ordered_json live = LiveStatus{};
  EXPECT_EQ(live.back(), false);  // observationFailed comes last
}

}  // namespace
}  // namespace cutloom::tracker
