/*
 * Checks the tracker from opening to exit: what a fresh or stored state looks like, how a poisoned
 * lock is refused, and how sessions end. Where the behaviour depends on time and processes, the
 * harness runs programs and ticks against a fake clock. Where it depends on stored data, a SQLite
 * file in a temporary directory is seeded with SQL before open_tracker takes over the connection.
 * Results are then read from the tracker's fields, its connection or the harness's session
 * strings.
 */
#include "tracker/tracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tracker_harness.h"

namespace cutloom::tracker {
namespace {

using testing::TrackerHarness;
using Strings = std::vector<std::string>;

TEST(OpenTracker, StartsWithDefaultsAndAnEmptyLiveStatus) {
  TrackerHarness h;
  EXPECT_EQ(h.tracker.settings, default_settings());
  EXPECT_FALSE(h.tracker.cached_active_project.has_value());
  // The whole serialized text is compared, so adding, renaming or reordering a field of the live
  // status fails here. Unknown values must appear as null, not be left out.
  EXPECT_EQ(json::record_to_json(h.tracker.live).dump(),
            "{\"running\":[],\"foreground\":null,\"foregroundName\":null,\"currentSeconds\":0,"
            "\"idle\":false,\"available\":false,\"libraryRevision\":0,\"settingsRevision\":0,"
            "\"historyRevision\":0,\"minimized\":[],\"withoutWindow\":[],"
            "\"rejectedProcesses\":[],\"idleSeconds\":null,\"observedAt\":null,"
            "\"observationFailed\":false}");
}

TEST(OpenTracker, ReadsStoredSettingsAndTheActiveProject) {
  testing::TempDir dir;
  testing::FakeClock clock;
  testing::FakeHost host;
  const std::string path = dir.file("cutloom.sqlite3");
  {
    // This connection lives only inside the block, so the seeded file is closed before it is
    // opened a second time below.
    auto db = database::open_store(path, clock);
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(db->exec("INSERT INTO projects (id, name) VALUES ('p1', 'A'), ('p2', 'B');"
                         "UPDATE projects SET archived_at = 5 WHERE id = 'p2';"
                         "INSERT INTO settings VALUES ('active_project', 'p1'),"
                         "('preferences', '{\"paused\":true}')")
                    .has_value());
  }
  auto db = database::open_store(path, clock);
  auto tracker = open_tracker(std::move(*db), host, clock);
  ASSERT_TRUE(tracker.has_value()) << tracker.error();
  EXPECT_TRUE(tracker->settings.paused);
  EXPECT_EQ(tracker->cached_active_project, "p1");

  ASSERT_TRUE(
      tracker->connection.exec("UPDATE settings SET value = 'p2' WHERE key = 'active_project'")
          .has_value());
  EXPECT_EQ(active_project_id(tracker->connection).value(), std::nullopt);  // archived
  ASSERT_TRUE(
      tracker->connection.exec("UPDATE settings SET value = 'gone' WHERE key = 'active_project'")
          .has_value());
  // An id without a project row gives the same answer as an archived one: success with an empty
  // optional, not an error.
  EXPECT_EQ(active_project_id(tracker->connection).value(), std::nullopt);
}

TEST(OpenTracker, MalformedStoredSettingsStopTheStart) {
  testing::TempDir dir;
  testing::FakeClock clock;
  testing::FakeHost host;
  auto db = database::open_store(dir.file("cutloom.sqlite3"), clock);
  // The JSON breaks off inside the word true. The start must fail with the parser's position in
  // the text instead of falling back to defaults.
  ASSERT_TRUE(
      db->exec("INSERT INTO settings VALUES ('preferences', '{\"tracking\": tru')").has_value());
  auto tracker = open_tracker(std::move(*db), host, clock);
  ASSERT_FALSE(tracker.has_value());
  EXPECT_NE(tracker.error().find(" at line "), std::string::npos) << tracker.error();
}

TEST(LockTracker, PoisonedLockGivesTheUnavailableMessage) {
  TrackerMutex mutex{Tracker{}};
  {
    // The guard is released at the end of the block, before the mutex is poisoned and locked
    // again.
    auto guard = lock_tracker(mutex);
    ASSERT_TRUE(guard.has_value());
  }
  mutex.poison();
  auto refused = lock_tracker(mutex);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kTrackerUnavailable);
}

TEST(CloseTrackerOnExit, ClosesAtTheLastCheckpointAndStopsTracking) {
  TrackerHarness h;
  h.run(100, "blender.exe");
  h.run(200, "maya.exe");
  h.tick();
  h.after(2);
  h.clock.advance(1);  // the exit comes a second after the last tick
  ASSERT_TRUE(close_tracker_on_exit(h.tracker).has_value());
  EXPECT_TRUE(h.tracker.closed);
  // The last tick is at +2 and the close at +3. Both sessions end at +2 with 2 seconds counted, so
  // the unobserved second is credited to neither.
  EXPECT_EQ(h.sessions(), (Strings{"blender +0..+2 +2 2/0/0 external exit",
                                   "maya +0..+2 +2 2/0/0 external exit"}));
  h.after(2);
  EXPECT_EQ(h.sessions().size(), 2u);  // a closed tracker records nothing more
}

TEST(LoadForegroundSession, NeedsAnOpenSession) {
  TrackerHarness h;
  h.run(100, "blender.exe");
  h.tick();
  auto open = load_foreground_session(h.db(), "blender");
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(open->name, "Blender");
  // Nothing ran as maya, so there is no open session to load and the call gives no value.
  EXPECT_FALSE(load_foreground_session(h.db(), "maya").has_value());
}

}  // namespace
}  // namespace cutloom::tracker
