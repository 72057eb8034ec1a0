// A tracker killed at random moments: each reopen must find an intact store, every session
// the dead run left open closed as "recovered" at its checkpoint, and every interval that
// a committed tick reported still there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>

#include <sqlite3.h>

#include "database/store.h"
#include "support/fake_clock.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "tracker/tick.h"
#include "tracker/tracker.h"

namespace cutloom::tracker {
namespace {

// What a child reports after each committed tick.
struct Committed {
  int64_t interval_seconds = 0;
  int64_t intervals = 0;
};

// Totals cover the whole store, not one run. An empty table gives 0 and 0 through COALESCE; a
// failed query gives -1 for both, which falls below any real count in the parent's comparisons.
Committed count_intervals(database::Connection& db) {
  auto statement =
      db.prepare("SELECT COALESCE(SUM(ended_at - started_at), 0), COUNT(*) FROM session_intervals");
  if (!statement || !statement->step().value_or(false)) return {-1, -1};
  return {statement->column_int64(0), statement->column_int64(1)};
}

// Body of the forked child: it loops until it is killed. It leaves through _exit so that the exit
// handlers and stdio buffers inherited from the test process are not run a second time; codes 2, 3
// and 4 tell which step failed.
[[noreturn]] void run_child(const std::string& path, int64_t start, uint32_t seed, int out) {
  testing::FakeClock clock(start, 1000);
  testing::FakeHost host;
  auto db = database::open_store(path, clock);
  if (!db) _exit(2);
  auto tracker = open_tracker(std::move(*db), host, clock);
  if (!tracker) _exit(3);
  static const char* kNames[] = {"blender.exe", "maya.exe", "AfterFX.exe", "Unity.exe"};
  std::mt19937 random(seed);
  uint32_t next_pid = 100;
  std::map<int, uint32_t> running;
  for (;;) {
    const int app = static_cast<int>(random() % 4);
    // One pass in three toggles the chosen application: it quits if running, otherwise starts
    // under a pid not used before in this run.
    if (random() % 3 == 0) {
      if (running.contains(app)) {
        host.remove_process(running[app]);
        running.erase(app);
      } else {
        running[app] = next_pid;
        host.add_process({next_pid++, std::string(kNames[app]), 1, std::nullopt});
      }
    }
    // The map is ordered by application index, so the lowest running index is in front; when
    // nothing runs, the last pid set stays.
    if (!running.empty()) host.set_foreground_pid(running.begin()->second);
    host.set_idle_millis(static_cast<uint32_t>(random() % 1'200'000));
    clock.advance(2);
    if (run_tracker_tick(*tracker)) {
      // Counted only after the tick has succeeded, so a report never runs ahead of the store. The
      // 16-byte record is below PIPE_BUF, so the pipe takes it whole and a kill cannot leave half
      // of one.
      const Committed committed = count_intervals(tracker->connection);
      if (write(out, &committed, sizeof committed) != sizeof committed) _exit(4);
    }
  }
}

TEST(TrackerCrash, KilledTrackerLosesNoCommittedInterval) {
  testing::TempDir dir;
  const std::string path = dir.file("cutloom.sqlite3");
  std::mt19937 random(20261221);
  // Lives across rounds: the store is never reset, so what an earlier round reported must survive
  // the later ones too.
  Committed reported;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_fds[0]);
      // The seed is drawn from the child's copy of the generator; the parent's copy advances by
      // its own draw for the deadline. Rounds start 100,000 s apart and are reopened 50,000 s in,
      // so round 1 runs from 1'700'100'000 and reopens at 1'700'150'000, and time moves forward
      // while the child makes fewer than 25,000 passes of 2 s.
      run_child(path, 1'700'000'000 + round * 100'000, static_cast<uint32_t>(random()),
                pipe_fds[1]);
    }
    close(pipe_fds[1]);
    // A blocking read would keep the wait loop from checking its deadline and whether the child is
    // still alive.
    fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    // Let it commit a few ticks first, then kill it at a random moment.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(20 + random() % 80);
    int ticks = 0;
    Committed record;
    // Three reports are required even past the deadline, so a slow machine does not kill the child
    // before it has committed anything.
    while (std::chrono::steady_clock::now() < deadline || ticks < 3) {
      const ssize_t got = read(pipe_fds[0], &record, sizeof record);
      if (got == sizeof record) {
        reported = record;
        ++ticks;
      } else {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the child ended early: " << status;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    // Reaping the child ensures its file locks are gone before the store is opened, and that the
    // pipe holds all it will ever hold.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    while (read(pipe_fds[0], &record, sizeof record) == sizeof record) reported = record;
    close(pipe_fds[0]);

    // What the dead run left open, read before the store is migrated again.
    std::map<int64_t, int64_t> left_open;
    {
      auto raw = database::Connection::open(path, SQLITE_OPEN_READWRITE);
      ASSERT_TRUE(raw.has_value()) << raw.error();
      auto statement =
          raw->prepare("SELECT id, checkpoint_at FROM sessions WHERE ended_at IS NULL");
      ASSERT_TRUE(statement.has_value());
      while (statement->step().value_or(false)) {
        left_open[statement->column_int64(0)] = statement->column_int64(1);
      }
    }

    testing::FakeClock clock(1'700'000'000 + round * 100'000 + 50'000);
    auto db = database::open_store(path, clock);
    ASSERT_TRUE(db.has_value()) << db.error();
    auto check = db->prepare("PRAGMA quick_check");
    ASSERT_TRUE(check.has_value() && check->step().value_or(false));
    EXPECT_EQ(check->column_text(0), "ok");

    const Committed found = count_intervals(*db);
    // At least, not equal: the kill can land between a tick's commit and its report, leaving the
    // store one tick ahead of the pipe.
    EXPECT_GE(found.interval_seconds, reported.interval_seconds);
    EXPECT_GE(found.intervals, reported.intervals);
    EXPECT_EQ(db->query_int64("SELECT COUNT(*) FROM sessions WHERE ended_at IS NULL").value(), 0);
    for (const auto& [id, checkpoint] : left_open) {
      auto closed = db->prepare("SELECT ended_at, close_reason FROM sessions WHERE id = ?1");
      ASSERT_TRUE(closed.has_value());
      ASSERT_TRUE(closed->bind(1, id).has_value());
      ASSERT_TRUE(closed->step().value_or(false));
      EXPECT_EQ(closed->column_int64(0), checkpoint);
      EXPECT_EQ(closed->column_text(1), "recovered");
    }
    // Totals always match their intervals: no tick was half stored.
    EXPECT_EQ(db->query_int64("SELECT COUNT(*) FROM sessions s WHERE total_seconds <> "
                              "(SELECT COALESCE(SUM(ended_at - started_at), 0) FROM "
                              "session_intervals i WHERE i.session_id = s.id)")
                  .value(),
              0);
  }
  // With nothing reported, the comparisons above would pass without testing anything.
  EXPECT_GT(reported.intervals, 0);
}

}  // namespace
}  // namespace cutloom::tracker
