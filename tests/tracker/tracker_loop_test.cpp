/*
 * Drives the tracker one round at a time on the test's own thread, with time moved by hand and a
 * fake tray that records what each round hands it. The fixture puts the tracker behind a mutex
 * that a round locks itself, and the tests read the tracker, the store and the captured error
 * lines between rounds. Reminder tests mostly insert finished sessions by SQL, while tracking
 * tests script processes and let rounds record them. The last test runs the real loop on a thread
 * and ends it by closing the tracker under the lock.
 */
#include "tracker/tracker_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "database/store.h"
#include "support/error_lines.h"
#include "tracker/reminder.h"
#include "tracker/settings_changes.h"
#include "tracker_harness.h"

namespace cutloom::tracker {
namespace {

using testing::TrackerHarness;
using Strings = std::vector<std::string>;
using std::chrono::seconds;

// Keeps each call for the tests to compare. A notification is stored before notify_error makes the
// call fail, so a failed one still appears in the list.
class FakeTray final : public TraySink {
 public:
  void collect(Tracker& tracker) override {
    collected.push_back(tracker.live.available ? "available" : "unavailable");
  }
  void apply() override { ++applied; }
  Status notify(const shell::Notification& n) override {
    notifications.push_back(n.title + " | " + n.body + " | " + n.extra.dump());
    if (notify_error) return fail(*notify_error);
    return ok();
  }
  Strings collected;
  int applied = 0;
  Strings notifications;
  std::optional<std::string> notify_error;
};

class LoopTest : public ::testing::Test {
 protected:
  // share() moves the tracker into the mutex and lets go of the lock on return, so rounds can take
  // it. From then on tests must reach the tracker through h.t(), since h.tracker has been moved
  // from.
  LoopTest() : mutex(h.share()) {}

  // One pass without the loop's sleep. The reminder deadline lives in `state`, so it carries over
  // from one call to the next.
  RoundResult round() { return run_tracker_round(mutex, tray, h.clock, state); }
  // A finished session without a project, with `active` seconds of active time.
  int64_t unassigned(int64_t started, int64_t active, const std::string& app = "maya") {
    h.exec(
        "INSERT INTO sessions (application_id, started_at, checkpoint_at, ended_at, "
        "total_seconds, active_seconds, launch_source, close_reason) VALUES ('" +
        app + "', " + std::to_string(started) + ", " + std::to_string(started + active) + ", " +
        std::to_string(started + active) + ", " + std::to_string(active) + ", " +
        std::to_string(active) + ", 'external', 'closed')");
    // last_insert_rowid() must still name the session, so no other insert may come between these
    // two statements. State 1 is the one the harness prints as A.
    h.exec("INSERT INTO session_intervals (session_id, started_at, ended_at, state) VALUES (" +
           std::to_string(h.db().last_insert_rowid()) + ", " + std::to_string(started) + ", " +
           std::to_string(started + active) + ", 1)");
    // The interval insert has changed last_insert_rowid() by now, so the session is found by its
    // highest id.
    return h.query("SELECT MAX(id) FROM sessions");
  }
  // MAX over no rows is NULL, which COALESCE turns into 0: nothing announced yet.
  int64_t last_notified() {
    return h.query(
        "SELECT COALESCE(MAX(CAST(value AS INTEGER)), 0) FROM settings "
        "WHERE key = 'last_unassigned_notified'");
  }

  // Must stay ahead of `mutex` and `state`, whose initializers use it; members are built in
  // declaration order.
  TrackerHarness h;
  TrackerMutex& mutex;
  FakeTray tray;
  TrackerLoopState state{h.clock.monotonic()};
  testing::ErrorLines errors;
};

TEST_F(LoopTest, AnnouncesTheNewestCandidateOnceThenWaitsFiveMinutes) {
  const int64_t now = h.clock.unix_seconds();
  const int64_t morning = unassigned(now - 5 * 3600, 360);
  ASSERT_EQ(round(), RoundResult::kContinue);
  EXPECT_EQ(tray.notifications,
            Strings{"Время без проекта | Maya · Откройте Cutloom, чтобы привязать записанное "
                    "время. | {\"feature\":\"unassigned\"}"});
  EXPECT_EQ(last_notified(), morning);
  EXPECT_EQ(state.reminder_deadline, h.clock.monotonic() + seconds(300));
  EXPECT_EQ(tray.applied, 1);

  // The announcement set the deadline to +300 s. At +298 the check is not yet due; at +300 it
  // runs, finds nothing and sets the short wait, giving +320. A check made too early, at +298,
  // would leave +318 instead.
  h.clock.advance(298);
  round();
  h.clock.advance(2);
  round();  // checked again: nothing newer
  EXPECT_EQ(tray.notifications.size(), 1u);
  EXPECT_EQ(state.reminder_deadline, h.clock.monotonic() + seconds(20));
}

// Each session misses one condition: 299 active seconds is one short of 300; 400 seconds trimmed
// at +200 leaves 200; 90,000 seconds ago is past the 86,400 of a day; the last has 400 seconds but
// belongs to a project.
TEST_F(LoopTest, CandidatesNeedFiveActiveMinutesAfterEditsAndNoProject) {
  const int64_t now = h.clock.unix_seconds();
  unassigned(now - 3000, 299);
  const int64_t trimmed = unassigned(now - 2000, 400, "blender");
  h.exec("INSERT INTO session_edits (session_id, trim_end, excluded) VALUES (" +
         std::to_string(trimmed) + ", " + std::to_string(now - 2000 + 200) + ", 0)");
  const int64_t old = unassigned(now - 90'000, 400, "unity");  // older than a day
  h.exec("INSERT INTO projects (id, name) VALUES ('p', 'P')");
  const int64_t assigned = unassigned(now - 1000, 400, "vegas");
  h.exec("UPDATE sessions SET project_id = 'p' WHERE id = " + std::to_string(assigned));
  (void)old;
  EXPECT_EQ(find_unassigned_candidate(h.db(), now).value(), std::nullopt);
}

TEST_F(LoopTest, DismissedAndOlderSessionsAreNotAnnounced) {
  const int64_t now = h.clock.unix_seconds();
  unassigned(now - 7200, 400);
  const int64_t newer = unassigned(now - 3600, 400, "blender");
  round();
  ASSERT_EQ(last_notified(), newer);
  ASSERT_TRUE(dismiss_unassigned_session(h.t(), newer).has_value());
  // The full five minutes must pass, or the next round would stay silent just because no check was
  // due.
  h.clock.advance(300);
  round();
  EXPECT_EQ(tray.notifications.size(), 1u);  // the older one stays below the mark
}

TEST_F(LoopTest, ReminderIsSilentWhilePausedOrSwitchedOff) {
  unassigned(h.clock.unix_seconds() - 3600, 400);
  Settings off = h.t().settings;
  off.unassigned_reminders = false;
  ASSERT_TRUE(apply_settings(h.t(), off).has_value());
  round();
  EXPECT_TRUE(tray.notifications.empty());
  EXPECT_EQ(state.reminder_deadline, h.clock.monotonic() + seconds(20));
  off.unassigned_reminders = true;
  ASSERT_TRUE(apply_settings(h.t(), off).has_value());
  ASSERT_TRUE(toggle_pause(h.t()).has_value());
  // Reaches the 20 s deadline, so a check is due and the pause alone keeps the round silent.
  h.clock.advance(20);
  round();
  EXPECT_TRUE(tray.notifications.empty());
  // Silent rounds must leave the mark alone, or the session would be passed over once reminders
  // are back.
  EXPECT_EQ(last_notified(), 0);
}

TEST_F(LoopTest, FailedNotificationIsWrittenAndCountsAsAnnounced) {
  const int64_t id = unassigned(h.clock.unix_seconds() - 3600, 400);
  tray.notify_error = "no notification server";
  round();
  EXPECT_EQ(errors.lines, Strings{"Unassigned notification: no notification server\n"});
  // The mark moves although notify failed, so later checks do not announce the same session again.
  EXPECT_EQ(last_notified(), id);
}

TEST_F(LoopTest, PrepareClosesTheCandidateAndRefusesAnyOther) {
  const int64_t older = unassigned(h.clock.unix_seconds() - 7200, 400);
  h.run(100, "blender.exe");
  h.front(100);
  h.idle(0);
  round();
  // 160 steps of 2 s pass the 300 seconds a candidate needs, so the session still open replaces
  // `older` as the candidate.
  for (int i = 0; i < 160; ++i) {  // 320 active seconds
    h.clock.advance(2);
    round();
  }
  const int64_t open = h.query("SELECT id FROM sessions WHERE ended_at IS NULL");

  auto refused = prepare_unassigned_session(h.t(), older);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kReminderSessionChanged);

  const uint64_t revision = h.t().live.history_revision;
  auto prepared = prepare_unassigned_session(h.t(), open);
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  EXPECT_EQ(prepared->close_reason, "assign");
  EXPECT_EQ(prepared->ended_at, h.clock.unix_seconds());  // its last checkpoint
  EXPECT_EQ(h.t().live.history_revision, revision + 1);

  // Blender is still running, so the round after the assignment opens a fresh session with the
  // next id.
  h.clock.advance(2);
  round();
  EXPECT_EQ(h.query("SELECT COUNT(*) FROM sessions WHERE ended_at IS NULL AND "
                    "application_id = 'blender'"),
            1);
  EXPECT_EQ(h.query("SELECT MAX(id) FROM sessions WHERE ended_at IS NULL"), open + 1);
}

TEST_F(LoopTest, FailingTicksAreWrittenOnceAfterEachSuccess) {
  h.run(100, "blender.exe");
  h.host.fail_snapshot("snapshot failed (os error 8)");
  round();  // before the first success: not written
  EXPECT_TRUE(errors.lines.empty());
  EXPECT_TRUE(h.t().live.observation_failed);

  // A success arms the message: the three failures that follow share one line, and the later
  // success arms it again for the second.
  h.host.fail_snapshot(std::nullopt);
  h.clock.advance(2);
  round();
  const auto observed = h.t().live.observed_at;
  const auto running = h.t().live.running;
  h.host.fail_snapshot("snapshot failed (os error 8)");
  for (int i = 0; i < 3; ++i) {
    h.clock.advance(2);
    round();
  }
  EXPECT_EQ(errors.lines, Strings{"Tracker: snapshot failed (os error 8)\n"});
  EXPECT_FALSE(h.t().live.available);
  EXPECT_TRUE(h.t().live.observation_failed);
  EXPECT_EQ(h.t().live.observed_at, observed);  // the last good reading stays
  EXPECT_EQ(h.t().live.running, running);
  EXPECT_EQ(tray.collected.back(), "unavailable");

  h.host.fail_snapshot(std::nullopt);
  h.clock.advance(2);
  round();
  h.host.fail_snapshot("snapshot failed (os error 8)");
  h.clock.advance(2);
  round();
  EXPECT_EQ(errors.lines.size(), 2u);
}

// Another process holds the store's write lock for several rounds, each longer than the
// busy timeout: one line, and once it lets go the next round records again.
TEST_F(LoopTest, StoreHeldByAnotherProcessIsOneLineAndTrackingResumes) {
  // Keeps the real waiting on the held lock short; the fake clock does not move during it.
  ASSERT_TRUE(h.db().set_busy_timeout(50).has_value());
  h.run(100, "blender.exe");
  h.front(100);
  h.idle(1);
  round();
  h.clock.advance(2);
  round();
  auto other =
      database::Connection::open(h.dir.file("cutloom.sqlite3"), database::store_open_flags());
  ASSERT_TRUE(other.has_value()) << other.error();
  ASSERT_TRUE(other->exec("BEGIN EXCLUSIVE").has_value());
  ASSERT_TRUE(other->exec("UPDATE sessions SET launch_source = launch_source").has_value());
  for (int i = 0; i < 5; ++i) {
    h.clock.advance(2);
    round();
  }
  ASSERT_TRUE(other->exec("COMMIT").has_value());
  EXPECT_EQ(errors.lines, Strings{"Tracker: database is locked\n"});
  EXPECT_FALSE(h.t().live.available);

  // Rounds at +0 and +2 recorded, those from +4 to +12 were blocked, and +14 records again. The
  // old session therefore ends at its checkpoint +2 as a gap, the twelve seconds between count
  // nowhere, and a second session opens at +14.
  for (int i = 0; i < 2; ++i) {
    h.clock.advance(2);
    round();
  }
  EXPECT_TRUE(h.t().live.available);
  EXPECT_EQ(h.sessions(), (Strings{"blender +0..+2 +2 2/2/0 external gap",
                                   "blender +14..+16 open 2/2/0 resumed"}));
  EXPECT_EQ(errors.lines.size(), 1u);
}

TEST_F(LoopTest, RoundStopsWhenClosedOrPoisoned) {
  h.t().closed = true;
  EXPECT_EQ(round(), RoundResult::kStop);
  h.t().closed = false;
  EXPECT_EQ(round(), RoundResult::kContinue);
  // The loop below runs on the test's own thread, so if it did not stop on the poisoned lock the
  // test would hang.
  mutex.poison();
  EXPECT_EQ(round(), RoundResult::kStop);
  run_tracker_loop(mutex, tray, h.clock, std::chrono::milliseconds(1));  // returns at once
}

TEST_F(LoopTest, ThreadRunsRoundsUntilTheTrackerIsClosedAtExit) {
  h.run(100, "blender.exe");
  // Atomic because the loop's thread counts while the test's thread polls. Waiting for three
  // rounds shows that the loop repeats and gives it time to open the session that the exit must
  // close.
  std::atomic<int> rounds{0};
  class CountingTray final : public TraySink {
   public:
    explicit CountingTray(std::atomic<int>& rounds) : rounds_(rounds) {}
    void collect(Tracker&) override {}
    void apply() override { ++rounds_; }
    Status notify(const shell::Notification&) override { return ok(); }

   private:
    std::atomic<int>& rounds_;
  } counting(rounds);
  std::thread thread(
      [&] { run_tracker_loop(mutex, counting, h.clock, std::chrono::milliseconds(1)); });
  while (rounds < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    // While the thread runs, the tracker may be touched only under the lock. The guard's scope
    // must end before join(), or the loop could not take the lock to see the flag and both threads
    // would wait forever.
    auto guard = lock_tracker(mutex);
    ASSERT_TRUE(guard.has_value());
    ASSERT_TRUE(close_tracker_on_exit(**guard).has_value());
  }
  thread.join();  // the next round sees the flag and ends the thread
  EXPECT_EQ(h.query("SELECT COUNT(*) FROM sessions WHERE close_reason = 'exit'"), 1);
}

}  // namespace
}  // namespace cutloom::tracker
