// The command layer's own cost: a command through the whole bridge (permission check,
// parsing, dispatch, reading, encoding, the one answer) against the same work in bare
// form, timed beside it in the same iterations: a direct call of its body, a bare parse
// of the arguments' text and a bare serialising of the answer (its tree, parsed once
// beforehand, written out by nlohmann::json; `session_history` runs on the blocking pool,
// so its bare form hands the body to another thread and waits for it, as any work run
// off the event loop must). Targets: for `categories` and for the first page of
// `session_history` over a year of work, the bridge at most 1.2x the bare form
// (medians), the layer's 20 us over the history page's bare work of about 100 us.
// Shown beside: the overhead itself, the median difference between the bridge and a
// direct call of the body (once held to 20 us). Also the start-up share of the layer:
// building the permission authority from the built-in manifests and capability sets,
// which the context building waits for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "catalog/catalog.h"
#include "commands/bridge.h"
#include "database/store.h"
#include "desktop/command_table.h"
#include "json/writer.h"
#include "support/fake_clock.h"
#include "support/fake_host.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"
#include "targets.h"
#include "tracker/tracker_commands.h"

namespace {

using namespace cutloom;
using namespace cutloom::commands;

// The bridge of the program over a store holding a year of work, built once.
struct World {
  World() {
    {
      testing::StoreBuilder builder(dir.file("year.sqlite3"), 6);
      testing::build_year_of_work(builder.connection(), 7);
      builder.close();
    }
    auto db = database::open_store(dir.file("year.sqlite3"), clock);
    if (!db) std::abort();
    auto opened = tracker::open_tracker(std::move(*db), host, clock);
    if (!opened) std::abort();
    registry.emplace<tracker::TrackerMutex>(std::move(*opened));
    mutex = registry.try_get<tracker::TrackerMutex>();
  }
  testing::TempDir dir;
  testing::FakeClock clock{1'735'000'000, 1000};
  testing::FakeHost host;
  shell::StateRegistry registry;
  tracker::TrackerMutex* mutex = nullptr;
  CommandAuthority authority = std::move(built_in_authority().value());
  CommandTable table = desktop::built_in_commands();
  TaskRuntime runtime;
  CommandBridge bridge{authority, table, runtime, nullptr, registry};
};

World& world() {
  static World instance;
  return instance;
}

void expect_resolved(benchmark::State& state, const Answer& answer) {
  if (!answer.resolved) state.SkipWithError(answer.json.c_str());
}

void BM_CategoriesBody(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(catalog::categories());
}
BENCHMARK(BM_CategoriesBody)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_CategoriesBodyEncoded(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(json::write_json(json::OrderedValue(catalog::categories())));
  }
}
BENCHMARK(BM_CategoriesBodyEncoded)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_CategoriesBridge(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    Answer answer = w.bridge.call("main", "categories", "{}");
    expect_resolved(state, answer);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_CategoriesBridge)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The first page (51 rows) of the history of the year.
void BM_SessionHistoryBody(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto rows = tracker::bodies::session_history(*w.mutex, tracker::SessionFilter{});
    if (!rows) state.SkipWithError(rows.error().c_str());
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_SessionHistoryBody)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_SessionHistoryBodyEncoded(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto rows = tracker::bodies::session_history(*w.mutex, tracker::SessionFilter{});
    if (!rows) state.SkipWithError(rows.error().c_str());
    benchmark::DoNotOptimize(commands::encode_value(*rows));
  }
}
BENCHMARK(BM_SessionHistoryBodyEncoded)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_SessionHistoryBridge(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    Answer answer = w.bridge.call("main", "session_history", R"({"filter":{}})");
    expect_resolved(state, answer);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_SessionHistoryBridge)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The overhead itself, timed per iteration as (bridge - direct) with the two calls
// interleaved, so that the drift of a shared machine falls out of the difference. The
// two go in turns first, so that neither always meets the caches the other left. The
// counter `median_us`, the median of the differences, is the figure: a call preempted
// now and then does not move it. The manual time is their mean with the negative ones
// counted as zero (the library takes no negative time), so it reads high.
template <class Direct, class Bridged>
void time_overhead(benchmark::State& state, Direct direct, Bridged bridged) {
  using Clock = std::chrono::steady_clock;
  const auto timed = [](auto& call) {
    auto start = Clock::now();
    call();
    return Clock::now() - start;
  };
  std::vector<double> differences;
  bool direct_first = true;
  for (auto _ : state) {
    Clock::duration direct_time{};
    Clock::duration bridged_time{};
    if (direct_first) {
      direct_time = timed(direct);
      bridged_time = timed(bridged);
    } else {
      bridged_time = timed(bridged);
      direct_time = timed(direct);
    }
    direct_first = !direct_first;
    double overhead = std::chrono::duration<double>(bridged_time - direct_time).count();
    differences.push_back(overhead);
    state.SetIterationTime(std::max(overhead, 0.0));
  }
  if (differences.empty()) return;
  state.counters["median_us"] = cutloom::bench::upper_median(differences) * 1e6;
}

void BM_CategoriesOverhead(benchmark::State& state) {
  World& w = world();
  time_overhead(
      state, [] { benchmark::DoNotOptimize(catalog::categories()); },
      [&] { benchmark::DoNotOptimize(w.bridge.call("main", "categories", "{}")); });
}
BENCHMARK(BM_CategoriesOverhead)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_SessionHistoryOverhead(benchmark::State& state) {
  World& w = world();
  time_overhead(
      state, [&] { benchmark::DoNotOptimize(tracker::bodies::session_history(*w.mutex, {})); },
      [&] {
        benchmark::DoNotOptimize(w.bridge.call("main", "session_history", R"({"filter":{}})"));
      });
}
BENCHMARK(BM_SessionHistoryOverhead)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The same without the writing of the 51 rows, which the answer cannot do without: the
// cost of the road itself (check, parse, lookup, reading, task-free dispatch, reply).
void BM_SessionHistoryOverheadBeyondWriting(benchmark::State& state) {
  World& w = world();
  time_overhead(
      state,
      [&] {
        auto rows = tracker::bodies::session_history(*w.mutex, {});
        benchmark::DoNotOptimize(commands::encode_value(*rows));
      },
      [&] {
        benchmark::DoNotOptimize(w.bridge.call("main", "session_history", R"({"filter":{}})"));
      });
}
BENCHMARK(BM_SessionHistoryOverheadBeyondWriting)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// One thread that runs what it is handed and says when it is done: the bare form of the
// hand-off every command that runs off the event loop makes (there and back).
class BareHandOff {
 public:
  BareHandOff() : worker_([this] { serve(); }) {}
  ~BareHandOff() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }
  void run(const std::function<void()>& job) {
    std::unique_lock lock(mutex_);
    job_ = &job;
    changed_.notify_all();
    changed_.wait(lock, [&] { return job_ == nullptr; });
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return ending_ || job_ != nullptr; });
      if (ending_) return;
      (*job_)();
      job_ = nullptr;
      changed_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void()>* job_ = nullptr;
  bool ending_ = false;
  std::thread worker_;
};

// The bridge beside its bare form: the body called directly (on another thread for a
// command that runs off the loop), the arguments' text parsed and the answer's tree
// written out.
template <class Body>
void time_against_bare(benchmark::State& state, const char* command, const std::string& args,
                       Body body, BareHandOff* hand_off = nullptr) {
  World& w = world();
  const auto tree = nlohmann::ordered_json::parse(w.bridge.call("main", command, args).json);
  bench::time_beside(
      state,
      [&] {
        Answer answer = w.bridge.call("main", command, args);
        expect_resolved(state, answer);
        benchmark::DoNotOptimize(answer);
      },
      [&] {
        benchmark::DoNotOptimize(nlohmann::json::parse(args));
        if (hand_off != nullptr) {
          hand_off->run(body);
        } else {
          body();
        }
        benchmark::DoNotOptimize(tree.dump());
      });
}

void BM_CategoriesAgainstBare(benchmark::State& state) {
  time_against_bare(state, "categories", "{}",
                    [] { benchmark::DoNotOptimize(catalog::categories()); });
}
BENCHMARK(BM_CategoriesAgainstBare)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The history runs on the blocking pool, so its bare form hands the body to a thread.
void BM_SessionHistoryAgainstBare(benchmark::State& state) {
  World& w = world();
  BareHandOff hand_off;
  time_against_bare(
      state, "session_history", R"({"filter":{}})",
      [&] { benchmark::DoNotOptimize(tracker::bodies::session_history(*w.mutex, {})); }, &hand_off);
}
BENCHMARK(BM_SessionHistoryAgainstBare)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// Only the building counts: the program keeps the authority until it ends.
void BM_BuildAuthority(benchmark::State& state) {
  for (auto _ : state) {
    std::optional<Result<CommandAuthority>> built = built_in_authority();
    if (!*built) state.SkipWithError((*built).error().c_str());
    benchmark::DoNotOptimize(built);
    state.PauseTiming();
    built.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildAuthority)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void declare_targets() {
  using namespace cutloom::bench;
  counter_at_most("categories through the bridge / its body, a bare parse and writing",
                  "BM_CategoriesAgainstBare", "ratio", 1.2, "x");
  counter_shown("command layer overhead, categories", "BM_CategoriesOverhead", "median_us", "us",
                "20 us");
  counter_at_most(
      "session history page through the bridge / its body on another thread, a bare parse "
      "and writing",
      "BM_SessionHistoryAgainstBare", "ratio", 1.2, "x");
  counter_shown("command layer overhead, session history page", "BM_SessionHistoryOverhead",
                "median_us", "us", "20 us");
}

}  // namespace

CUTLOOM_BENCH_MAIN(declare_targets);
