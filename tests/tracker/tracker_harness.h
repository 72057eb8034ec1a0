// TrackerHarness: a migrated store in a TempDir, a FakeHost, a FakeClock and an open
// Tracker over them, with short helpers to script processes and to read the sessions and
// intervals back as compact text rows (times relative to the harness's start second).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "database/store.h"
#include "support/fake_clock.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "tracker/tick.h"
#include "tracker/tracker.h"

namespace cutloom::testing {

class TrackerHarness {
 public:
  explicit TrackerHarness(int64_t start = 1'700'000'000) : start_(start), clock(start, 1000) {
    auto db = database::open_store(dir.file("cutloom.sqlite3"), clock);
    EXPECT_TRUE(db.has_value()) << db.error();
    auto opened = tracker::open_tracker(std::move(*db), host, clock);
    EXPECT_TRUE(opened.has_value()) << opened.error();
    tracker = std::move(*opened);
  }

  database::Connection& db() { return current_->connection; }

  // Moves the tracker behind a mutex, as setup registers it, for code that locks it
  // itself (the loop). Helpers keep working on it; tests are single-threaded.
  tracker::TrackerMutex& share() {
    mutex_.emplace(std::move(tracker));
    auto guard = mutex_->lock();
    current_ = &**guard;
    return *mutex_;
  }
  tracker::Tracker& t() { return *current_; }

  // A process of a catalog application, e.g. run(100, "blender.exe").
  void run(uint32_t pid, const std::string& name) {
    host.add_process({pid, name, FakeHost::kOwnSession, "/opt/apps/" + name});
  }
  void quit(uint32_t pid) { host.remove_process(pid); }
  void front(uint32_t pid) { host.set_foreground_pid(pid); }
  void idle(uint32_t seconds) { host.set_idle_millis(seconds * 1000); }

  void tick() {
    auto result = tracker::run_tracker_tick(*current_);
    ASSERT_TRUE(result.has_value()) << result.error();
  }
  // Both clocks move on by `seconds`, then a tick.
  void after(int64_t seconds) {
    clock.advance(seconds);
    tick();
  }

  void exec(const std::string& sql) {
    auto done = db().exec(sql);
    ASSERT_TRUE(done.has_value()) << done.error();
  }

  // "app +start..+checkpoint end|open total/active/idle source reason"
  std::vector<std::string> sessions() {
    return rows(
        "SELECT application_id, started_at, checkpoint_at, ended_at, total_seconds, "
        "active_seconds, idle_seconds, launch_source, COALESCE(close_reason, '') "
        "FROM sessions ORDER BY id",
        [&](database::Statement& s) {
          const auto ended = s.column_optional_int64(3);
          return fmt::format("{} {}..{} {} {}/{}/{} {}{}", s.column_text(0), rel(s.column_int64(1)),
                             rel(s.column_int64(2)), ended ? rel(*ended) : "open",
                             s.column_int64(4), s.column_int64(5), s.column_int64(6),
                             s.column_text(7),
                             s.column_text(8).empty() ? "" : " " + s.column_text(8));
        });
  }
  // "session: +start..+end state"
  std::vector<std::string> intervals() {
    return rows("SELECT session_id, started_at, ended_at, state FROM session_intervals ORDER BY id",
                [&](database::Statement& s) {
                  return fmt::format("{}: {}..{} {}", s.column_int64(0), rel(s.column_int64(1)),
                                     rel(s.column_int64(2)), "RAI"[s.column_int64(3)]);
                });
  }

  template <class F>
  std::vector<std::string> rows(const std::string& sql, F format) {
    std::vector<std::string> out;
    auto statement = db().prepare(sql);
    EXPECT_TRUE(statement.has_value()) << statement.error();
    if (!statement) return out;
    while (true) {
      auto row = statement->step();
      EXPECT_TRUE(row.has_value()) << row.error();
      if (!row || !*row) break;
      out.push_back(format(*statement));
    }
    return out;
  }

  int64_t query(const std::string& sql) {
    auto value = db().query_int64(sql);
    EXPECT_TRUE(value.has_value()) << value.error();
    return value.value_or(-1);
  }

  std::string rel(int64_t t) const {
    const int64_t d = t - start_;
    return d >= 0 ? "+" + std::to_string(d) : std::to_string(d);
  }

  int64_t start_;
  TempDir dir;
  FakeClock clock;
  FakeHost host;
  tracker::Tracker tracker;

 private:
  tracker::Tracker* current_ = &tracker;
  std::optional<tracker::TrackerMutex> mutex_;
};

}  // namespace cutloom::testing
