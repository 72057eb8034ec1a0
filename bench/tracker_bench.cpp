// Tracker speed on a store that holds a year of work. Targets (medians): one tick with
// 400 processes, the catalog rules plus 10 exact rules and four tracked applications
// running, commit included: 1 ms; the first page of the session history: 2 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "database/store.h"
#include "support/fake_clock.h"
#include "support/fake_host.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"
#include "targets.h"
#include "tracker/history.h"
#include "tracker/tick.h"
#include "tracker/tracker.h"
#include "windows_host/windows_host.h"

namespace {

using namespace cutloom;

// The year is built once per process, then opened as the program opens its store.
struct Year {
  Year() {
    {
      testing::StoreBuilder builder(dir.file("year.sqlite3"), 6);
      testing::build_year_of_work(builder.connection(), 7);
      // Ten applications added by hand, each with its exact rule.
      for (int i = 0; i < 10; ++i) {
        const std::string id = "user" + std::to_string(i);
        builder.exec(
            "INSERT INTO applications (id, name, developer, category_id, in_library, "
            "from_catalog, created_at, executable_path) VALUES ('" +
            id + "', 'Tool " + std::to_string(i) + "', '', 'other', 1, 0, 0, '/opt/tools/tool" +
            std::to_string(i) + ".exe')");
        builder.exec(
            "INSERT INTO process_rules (application_id, process_name, process_path) "
            "VALUES ('" +
            id + "', 'tool" + std::to_string(i) + ".exe', '/opt/tools/tool" + std::to_string(i) +
            ".exe')");
      }
      builder.close();
    }
    auto db = database::open_store(dir.file("year.sqlite3"), clock);
    if (!db) std::abort();
    auto opened = tracker::open_tracker(std::move(*db), host, clock);
    if (!opened) std::abort();
    tracker = std::make_unique<tracker::Tracker>(std::move(*opened));
  }
  testing::TempDir dir;
  testing::FakeClock clock{1'735'000'000, 1000};
  testing::FakeHost host;
  std::unique_ptr<tracker::Tracker> tracker;
};

Year& year() {
  static Year instance;
  return instance;
}

// 396 other processes, four tracked editors with a window each, the first one in front.
void set_scene(Year& y) {
  static bool done = false;
  if (done) return;
  done = true;
  std::vector<testing::FakeProcess> processes;
  for (uint32_t pid = 1000; pid < 1396; ++pid) {
    processes.push_back({pid, "service" + std::to_string(pid % 97) + ".exe", 1, std::nullopt});
  }
  const char* tracked[] = {"blender.exe", "maya.exe", "AfterFX.exe", "Unity.exe"};
  for (uint32_t i = 0; i < 4; ++i) {
    processes.push_back(
        {10 + i, std::string(tracked[i]), 1, "/opt/apps/" + std::string(tracked[i])});
  }
  y.host.set_processes(std::move(processes));
  y.host.set_foreground_pid(10);
  y.host.set_idle_millis(3000);
  for (uint32_t i = 0; i < 4; ++i) y.host.add_window(10 + i);
  (void)tracker::run_tracker_tick(*y.tracker);
}

// One tick per repetition, so that the median is that of single ticks: one in fifteen
// also runs the incremental achievement award (every 30 s), which the median leaves aside.
void BM_TrackerTick(benchmark::State& state) {
  Year& y = year();
  set_scene(y);
  for (auto _ : state) {
    y.clock.advance(2);
    auto ticked = tracker::run_tracker_tick(*y.tracker);
    if (!ticked) state.SkipWithError(ticked.error().c_str());
  }
}
BENCHMARK(BM_TrackerTick)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(450)
    ->ReportAggregatesOnly(true);

// The tick that also runs the 30-s achievement award. The award carries on from what the
// ticks before it counted, so this is the incremental award, not the first pass after
// start-up (the full statement, in store_bench and achievements_bench).
void BM_TrackerTickWithAchievements(benchmark::State& state) {
  Year& y = year();
  set_scene(y);
  for (auto _ : state) {
    y.tracker->last_achievements_check.reset();
    y.clock.advance(2);
    auto ticked = tracker::run_tracker_tick(*y.tracker);
    if (!ticked) state.SkipWithError(ticked.error().c_str());
  }
}
BENCHMARK(BM_TrackerTickWithAchievements)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_SessionHistoryFirstPage(benchmark::State& state) {
  Year& y = year();
  for (auto _ : state) {
    auto page = tracker::session_history(*y.tracker, tracker::SessionFilter{});
    if (!page || page->size() != 51) state.SkipWithError("no full page");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_SessionHistoryFirstPage)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

// The reading alone, to tell the host's share of a tick from the store's.
namespace {

void BM_ObserveHost400Processes(benchmark::State& state) {
  Year& y = year();
  set_scene(y);
  auto rules = tracker::load_process_rules(y.tracker->connection);
  if (!rules) state.SkipWithError(rules.error().c_str());
  for (auto _ : state) {
    auto reading = windows_host::observe_host(*rules, y.host);
    benchmark::DoNotOptimize(reading);
  }
}
BENCHMARK(BM_ObserveHost400Processes)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void declare_targets() {
  using namespace cutloom::bench;
  at_most("tracker tick, 400 processes, a year's store", "BM_TrackerTick", 1000, "us");
  at_most("session history, first page", "BM_SessionHistoryFirstPage", 2000, "us");
}

}  // namespace

CUTLOOM_BENCH_MAIN(declare_targets);
