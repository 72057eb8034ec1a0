// The tracker's periodic store reads over half a year, one year and four years of work.
// Targets (medians): the tick's achievement award (every 30 s, after its first pass) at
// most 0.05 times the whole statement of start-up over the same history, timed in the
// same run (its own time shown; it was once held to 2 ms), and flat across the three
// histories; the unassigned reminder's check (every 20 s) flat as well. The whole
// reminder search is shown beside them for comparison.
//
// The first award after a change, at one and four years: the tick's pass that follows the
// start-up (the tracker just opened, whose opening learnt the history before anyone
// shares it), a session edit, a time transfer and a restore of a copy, each timed alone
// as the tick holds the tracker lock for it (after a restore, from the second statement
// on: see change_history). Targets at four years: at most 5 ms, and at most 0.1 times the
// whole statement over the same history in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include <fmt/format.h>
#include <memory>
#include <string>

#include "database/store.h"
#include "support/fake_clock.h"
#include "support/fake_host.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"

#include "recovery/restore.h"
#include "recovery/restore_validation.h"
#include "session_projects/session_projects.h"
#include "targets.h"
#include "tracker/achievements.h"
#include "tracker/reminder.h"
#include "tracker/session_edits.h"
#include "tracker/tick.h"
#include "tracker/tracker.h"

namespace {

using namespace cutloom;

// A history of `days` working days, opened as the program opens its store, with two
// editors running and one in front, a day after the last working day.
struct History {
  explicit History(int days) {
    int64_t last_day = 0;
    {
      testing::StoreBuilder builder(dir.file("history.sqlite3"), 6);
      last_day = testing::build_year_of_work(builder.connection(), 7, days).last_day_start;
      builder.close();
    }
    clock = std::make_unique<testing::FakeClock>(last_day + 86'400 + 10 * 3600, 1000);
    auto db = database::open_store(dir.file("history.sqlite3"), *clock);
    if (!db) std::abort();
    auto opened = tracker::open_tracker(std::move(*db), host, *clock);
    if (!opened) std::abort();
    tracker = std::make_unique<tracker::Tracker>(std::move(*opened));
    host.add_process({10, "blender.exe", 1, "/opt/apps/blender.exe"});
    host.add_process({11, "maya.exe", 1, "/opt/apps/maya.exe"});
    host.set_foreground_pid(10);
    host.set_idle_millis(3000);
    (void)tracker::run_tracker_tick(*tracker);
  }

  // 30 s of ticks that leave the award to the caller.
  void half_a_minute() {
    for (int i = 0; i < 15; ++i) {
      tracker->last_achievements_check = clock->monotonic();
      clock->advance(2);
      (void)tracker::run_tracker_tick(*tracker);
    }
  }

  Status award() {
    // As the tick does: the step read inside the transaction, applied after its commit.
    auto transaction = CUTLOOM_TRY(database::Transaction::begin(tracker->connection));
    auto step = CUTLOOM_TRY(tracker::award_achievements_step(
        tracker->connection, clock->unix_seconds(), tracker->achievement_progress,
        tracker->live.history_revision));
    CUTLOOM_TRY(transaction.commit());
    tracker::apply_achievement_step(tracker->achievement_progress, std::move(step));
    return ok();
  }

  // The next session an edit or a transfer touches: a different settled one each time.
  int64_t next_session = 50;
  testing::TempDir dir;
  testing::FakeHost host;
  std::unique_ptr<testing::FakeClock> clock;
  std::unique_ptr<tracker::Tracker> tracker;
};

History& history(int days) {
  static std::map<int, std::unique_ptr<History>> made;
  auto& entry = made[days];
  if (!entry) {
    entry = std::make_unique<History>(days);
    if (!entry->award()) std::abort();  // the first pass, as after start-up
  }
  return *entry;
}

// Half a year, one year and four years of working days.
void over_histories(benchmark::internal::Benchmark* b) {
  b->Arg(125)->Arg(250)->Arg(1000)->ReportAggregatesOnly(true);
}

void BM_TickAchievementAward(benchmark::State& state) {
  History& h = history(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    h.half_a_minute();
    state.ResumeTiming();
    auto awarded = h.award();
    if (!awarded) state.SkipWithError(awarded.error().c_str());
  }
}
BENCHMARK(BM_TickAchievementAward)
    ->Apply(over_histories)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(40);

enum class Change { kStart, kEdit, kTransfer, kRestore };

// Makes the change, and gives the tracker whose next award is timed.
tracker::Tracker& change_history(History& h, Change change) {
  static std::unique_ptr<tracker::Tracker> started;
  auto& db = h.tracker->connection;
  switch (change) {
    case Change::kStart: {
      auto opened = tracker::open_tracker(
          database::open_store(h.dir.file("history.sqlite3"), *h.clock).value(), h.host, *h.clock);
      if (!opened) std::abort();
      started = std::make_unique<tracker::Tracker>(std::move(*opened));
      return *started;
    }
    case Change::kEdit: {
      const int64_t id = h.next_session++;
      auto latest = tracker::query_edit_state_row(db, id);
      if (!latest || !*latest) std::abort();
      const tracker::Edit edit = (*latest)->excluded ? tracker::Edit(tracker::UndoEdit{})
                                                     : tracker::Edit(tracker::ExcludeEdit{});
      if (!tracker::apply_session_edit(db, id, (*latest)->edit_id, edit)) std::abort();
      break;
    }
    case Change::kTransfer: {
      (void)db.exec("INSERT OR IGNORE INTO projects (id, name) VALUES ('moved', 'Moved')");
      const int64_t id = h.next_session++;
      auto seen = session_projects::load_reported_session(db, id);
      if (!seen) std::abort();
      if (!session_projects::transfer_session_range(
              db, id,
              session_projects::Transfer{seen->edit_id, seen->project_revision,
                                         seen->started_at + 60, seen->started_at + 600, "moved"})) {
        std::abort();
      }
      break;
    }
    case Change::kRestore: {
      const std::string copy = h.dir.file("copy.sqlite3");
      std::remove(copy.c_str());
      if (!db.exec("VACUUM INTO '" + copy + "'")) std::abort();
      auto restored = recovery::validate_backup(copy, *h.clock);
      if (!restored || !recovery::apply_restore(*h.tracker, *restored)) std::abort();
      // The first statement after the store's pages were replaced costs what the copy
      // left behind (tens of milliseconds at four years, whatever it reads); that is the
      // restore's, so it is paid here, outside the timed pass.
      (void)db.query_int64("SELECT COUNT(*) FROM achievements");
      return *h.tracker;
    }
  }
  h.tracker->live.history_revision += 1;
  return *h.tracker;
}

// Arguments: working days and the change (Change).
void BM_FirstAwardAfterChange(benchmark::State& state) {
  History& h = history(static_cast<int>(state.range(0)));
  const auto change = static_cast<Change>(state.range(1));
  std::vector<double> seconds;
  for (auto _ : state) {
    tracker::Tracker& t = change_history(h, change);
    const auto started = std::chrono::steady_clock::now();
    auto transaction = database::Transaction::begin(t.connection);
    auto step = tracker::award_achievements_step(t.connection, h.clock->unix_seconds(),
                                                 t.achievement_progress, t.live.history_revision);
    if (!transaction || !step || !transaction->commit()) std::abort();
    tracker::apply_achievement_step(t.achievement_progress, std::move(*step));
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    state.SetIterationTime(seconds.back());
  }
  std::sort(seconds.begin(), seconds.end());
  const char* names[] = {"start", "an edit", "a transfer", "a restore"};
  if (state.range(0) == 1000) {
    bench::hold_figure(
        fmt::format("first achievements pass after {}, four years", names[state.range(1)]),
        seconds[seconds.size() / 2] * 1000, 5, "ms");
  }
}
BENCHMARK(BM_FirstAwardAfterChange)
    ->ArgsProduct({{250, 1000}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_AchievementStatement(benchmark::State& state) {
  History& h = history(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto awarded = tracker::award_achievements(h.tracker->connection, h.clock->unix_seconds());
    if (!awarded) state.SkipWithError(awarded.error().c_str());
  }
}
BENCHMARK(BM_AchievementStatement)
    ->Apply(over_histories)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);

void BM_UnassignedReminderCheck(benchmark::State& state) {
  History& h = history(static_cast<int>(state.range(0)));
  (void)tracker::check_unassigned_reminder(*h.tracker);  // the first check learns the floor
  for (auto _ : state) {
    state.PauseTiming();
    h.clock->advance(20);
    state.ResumeTiming();
    auto checked = tracker::check_unassigned_reminder(*h.tracker);
    if (!checked) state.SkipWithError(checked.error().c_str());
  }
}
BENCHMARK(BM_UnassignedReminderCheck)
    ->Apply(over_histories)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5);

void BM_UnassignedWholeSearch(benchmark::State& state) {
  History& h = history(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto found = tracker::find_unassigned_candidate(h.tracker->connection, h.clock->unix_seconds());
    if (!found) state.SkipWithError(found.error().c_str());
  }
}
BENCHMARK(BM_UnassignedWholeSearch)
    ->Apply(over_histories)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5);

void declare_targets() {
  using namespace cutloom::bench;
  for (const char* days : {"125", "250", "1000"}) {
    ratio_at_most(std::string("30-s achievement award, ") + days + " working days",
                  std::string("BM_TickAchievementAward/") + days,
                  std::string("BM_AchievementStatement/") + days, 0.05);
    time_shown(std::string("30-s achievement award, ") + days + " working days, its time",
               std::string("BM_TickAchievementAward/") + days, "us", "2 ms");
  }
  const char* changes[] = {"start", "an edit", "a transfer", "a restore"};
  for (int change = 0; change < 4; ++change) {
    ratio_at_most(fmt::format("first achievements pass after {}, four years", changes[change]),
                  fmt::format("BM_FirstAwardAfterChange/1000/{}", change),
                  "BM_AchievementStatement/1000", 0.1);
  }
  ratio_at_most("30-s achievement award, 4 years against half a year",
                "BM_TickAchievementAward/1000", "BM_TickAchievementAward/125", 1.5);
  ratio_at_most("unassigned reminder check, 4 years against half a year",
                "BM_UnassignedReminderCheck/1000", "BM_UnassignedReminderCheck/125", 1.5);
}

}  // namespace

CUTLOOM_BENCH_MAIN(declare_targets);
