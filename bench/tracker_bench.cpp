// Tracker speed on a store that holds a year of work, each figure against its bare form
// timed beside it in the same iterations (bench/bare_sql.h):
//   - one steady tick with 400 processes, the catalog rules plus 10 exact rules and four
//     tracked applications running, commit included, against the same tick in bare form
//     (the host's snapshot with each name looked up among the rules' names as lower-cased
//     ASCII, the matches' session and path, the window list; then through the raw
//     interface in one transaction: the rules read, the open sessions read, and per
//     session the interval's tail looked up, the interval and the session rewritten): at
//     most 3x. The median is that of single ticks (one per repetition).
//   - the first page of the session history (51 rows) against a hand-written query of the
//     same rows (the latest sessions with their application, their latest edit, their
//     project at their start and whether a stretch moved): at most 2x.
// Their own medians are shown beside (once held to 1 ms and 2 ms). Also shown without a
// target: the tick that runs the incremental 30-s achievement award, and the host
// reading alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <variant>

#include "bare_sql.h"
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

// A steady tick in bare form. The host: the snapshot, each process name lower-cased (ASCII)
// and looked up among the rules' names, the session and path of each match, the window
// list. The store, raw: every write rewrites its row with the values it holds, so that the
// program's ticks beside it find the store as they left it.
struct BareTick {
  BareTick(sqlite3* db, platform::HostPort& host) : db(db), host(host) {
    while (rules.step()) {
      names.insert(ascii_lower(reinterpret_cast<const char*>(rules.text(1))));
    }
  }
  static std::string ascii_lower(std::string text) {
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
  }
  void observe() {
    auto snapshot = host.take_snapshot();
    if (!snapshot) std::abort();
    for (const auto& process : snapshot->processes) {
      const auto* name = std::get_if<std::string>(&process.exe_file);
      if (name == nullptr || !names.contains(ascii_lower(*name))) continue;
      benchmark::DoNotOptimize(host.process_session(process.pid));
      benchmark::DoNotOptimize(host.process_image_path(process.pid));
    }
    benchmark::DoNotOptimize(host.enumerate_windows());
  }
  void operator()() {
    observe();
    bench::bare_exec(db, "BEGIN DEFERRED");
    rules.run();
    std::vector<std::pair<int64_t, int64_t>> open;
    while (sessions.step()) open.emplace_back(sessions.int64(1), sessions.int64(2));
    for (const auto& [id, checkpoint] : open) {
      int64_t interval = -1;
      if (tail.bind(1, id).bind(2, checkpoint).step()) interval = tail.int64(0);
      tail.reset();
      extend.bind(1, interval).run();
      advance.bind(1, id).run();
    }
    bench::bare_exec(db, "COMMIT");
  }
  sqlite3* db;
  platform::HostPort& host;
  std::unordered_set<std::string> names;
  bench::BareStatement rules{db, bench::kProcessRulesQuery};
  bench::BareStatement sessions{
      db, "SELECT application_id, id, checkpoint_at FROM sessions WHERE ended_at IS NULL"};
  bench::BareStatement tail{db,
                            "SELECT id, state, started_at FROM session_intervals "
                            "WHERE session_id = ?1 AND ended_at = ?2 ORDER BY id DESC LIMIT 1"};
  bench::BareStatement extend{db, "UPDATE session_intervals SET ended_at = ended_at WHERE id = ?1"};
  bench::BareStatement advance{
      db,
      "UPDATE sessions SET checkpoint_at = checkpoint_at, total_seconds = total_seconds + 0, "
      "active_seconds = active_seconds + 0, idle_seconds = idle_seconds + 0 WHERE id = ?1"};
};

// One tick per repetition, so that the median is that of single ticks: one in fifteen
// also runs the incremental achievement award (every 30 s), which the median leaves aside.
void BM_TrackerTick(benchmark::State& state) {
  Year& y = year();
  set_scene(y);
  static BareTick bare(y.tracker->connection.handle(), y.host);
  bench::time_beside(
      state,
      [&] {
        auto ticked = tracker::run_tracker_tick(*y.tracker);
        if (!ticked) state.SkipWithError(ticked.error().c_str());
      },
      bare, [&] { y.clock.advance(2); });
}
BENCHMARK(BM_TrackerTick)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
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

// The hand-written form of the first history page: the latest sessions, each with its
// application, its latest edit (a trim shortens it, an exclusion hides it), its project
// at its start and whether a stretch of it moved to another project.
constexpr std::string_view kHistoryPageQuery = R"sql(
SELECT s.id, s.application_id, a.name, a.category_id, s.started_at,
       CASE WHEN e.trim_end IS NULL THEN s.ended_at ELSE MIN(s.ended_at, e.trim_end) END,
       s.total_seconds, s.active_seconds, s.idle_seconds, s.launch_source, s.close_reason,
       COALESCE(fs.project_id, s.project_id), p.name, e.id, s.project_revision,
       EXISTS (SELECT 1 FROM session_project_spans x WHERE x.session_id = s.id
               AND x.started_at > s.started_at AND x.started_at < s.checkpoint_at)
FROM sessions s
JOIN applications a ON a.id = s.application_id
LEFT JOIN session_edits e ON e.id = (SELECT MAX(id) FROM session_edits WHERE session_id = s.id)
LEFT JOIN session_project_spans fs ON fs.session_id = s.id AND fs.started_at = s.started_at
LEFT JOIN projects p ON p.id = COALESCE(fs.project_id, s.project_id)
WHERE COALESCE(e.excluded, 0) = 0
ORDER BY s.started_at DESC, s.id DESC LIMIT 51
)sql";

void BM_SessionHistoryFirstPage(benchmark::State& state) {
  Year& y = year();
  bench::BareStatement bare(y.tracker->connection.handle(), kHistoryPageQuery);
  bench::time_beside(
      state,
      [&] {
        auto page = tracker::session_history(*y.tracker, tracker::SessionFilter{});
        if (!page || page->size() != 51) state.SkipWithError("no full page");
        benchmark::DoNotOptimize(page);
      },
      [&] {
        if (bare.run() != 51) state.SkipWithError("the bare query found no full page");
      });
}
BENCHMARK(BM_SessionHistoryFirstPage)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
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
  ratio_beside("tracker tick, 400 processes, a year's store", "its bare form", "BM_TrackerTick", 3,
               "us", "1000 us");
  ratio_beside("session history, first page", "a hand-written query", "BM_SessionHistoryFirstPage",
               2, "us", "2000 us");
}

}  // namespace

CUTLOOM_BENCH_MAIN(declare_targets);
