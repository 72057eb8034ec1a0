// The benchmarks' targets and their verdicts. Each benchmark binary declares its targets
// (a median against a limit in its own unit, a median against another benchmark's median
// of the same run, or a counter against a limit) and ends with CUTLOOM_BENCH_MAIN(), which
// runs the benchmarks as BENCHMARK_MAIN() does, then appends one row per target,
// "figure<TAB>value<TAB>target<TAB>held", to the file named by CUTLOOM_BENCH_TABLE (and
// prints them). Each file declares its targets in a function handed to the macro.
// scripts/run-bench.sh gathers the rows of every binary into one table and fails when a row is not
// held. Single-threaded: used from main only.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cutloom::bench {

struct Target {
  std::string figure;        // what the row says is measured
  std::string run;           // the benchmark's name (function and arguments)
  std::string baseline;      // another benchmark of the same run, or empty
  std::string counter;       // a counter of `run` instead of its time, or empty
  double limit = 0;          // at most this (times the baseline when there is one)
  std::string unit;          // how the value is shown when there is no baseline
  bool report_only = false;  // shown beside the targets, never failing
  std::string budget;        // of a shown time: the absolute figure it was once held to
};

inline std::vector<Target>& targets() {
  static std::vector<Target> all;
  return all;
}

// The median real time of `run` at most `limit`, in the benchmark's own time unit.
inline void at_most(std::string figure, std::string run, double limit, std::string unit) {
  targets().push_back(
      {std::move(figure), std::move(run), "", "", limit, std::move(unit), false, ""});
}

// The median real time of `run` at most `limit` times that of `baseline`, same run.
inline void ratio_at_most(std::string figure, std::string run, std::string baseline, double limit) {
  targets().push_back(
      {std::move(figure), std::move(run), std::move(baseline), "", limit, "", false, ""});
}

// The median of one of the run's counters at most `limit`.
inline void counter_at_most(std::string figure, std::string run, std::string counter, double limit,
                            std::string unit) {
  targets().push_back({std::move(figure), std::move(run), "", std::move(counter), limit,
                       std::move(unit), false, ""});
}

// A counter shown in the table without a target (a figure that qualifies others, or one
// whose target is a ratio on another row, with the absolute `budget` it was once held to).
inline void counter_shown(std::string figure, std::string run, std::string counter,
                          std::string unit, std::string budget = "") {
  targets().push_back({std::move(figure), std::move(run), "", std::move(counter), 0,
                       std::move(unit), true, std::move(budget)});
}

// The median real time of `run` shown without a target, in the benchmark's own time unit:
// the absolute figure of a cost whose target is a ratio (on another row), with `budget`
// (say "50 ms") the figure it was once held to on the machine the ratio was set on, or
// empty.
inline void time_shown(std::string figure, std::string run, std::string unit,
                       std::string budget = "") {
  targets().push_back(
      {std::move(figure), std::move(run), "", "", 0, std::move(unit), true, std::move(budget)});
}

// The two rows of a benchmark timed by time_beside: `figure` against `bare` (what the bare
// form is) held at most `limit` times, and `figure`'s own median time shown in `unit`
// with the absolute `budget` it was once held to, if any.
inline void ratio_beside(const std::string& figure, const std::string& bare, const std::string& run,
                         double limit, std::string unit, std::string budget = "") {
  counter_at_most(figure + " / " + bare, run, "ratio", limit, "x");
  time_shown(figure, run, std::move(unit), std::move(budget));
}

// The middle of the sorted values (the upper one of the two middles of an even count), or
// 0 when there are none: the figure of a benchmark's own samples, where `median` below
// is that of the repetitions' results.
inline double upper_median(std::vector<double> values) {
  if (values.empty()) return 0;
  auto at = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

// Times `work` and `bare`, the same work in its bare form, one after the other in every
// iteration (which of the two goes first alternates, so that neither always meets the
// caches the other left), so that a machine's load falls on both alike. The iteration's
// time is that of `work` (the benchmark uses manual time). Counters: `ratio`, the median
// of `work`'s times over the median of `bare`'s, and `bare_ms`, that median in ms; a
// target on `ratio` takes the median over the repetitions. `after`, untimed, runs after
// each pair (say to remove what both made).
template <class Work, class Bare, class After = void (*)()>
void time_beside(
    benchmark::State& state, Work&& work, Bare&& bare, After after = [] {}) {
  using Clock = std::chrono::steady_clock;
  const auto timed = [](auto& call) {
    const auto start = Clock::now();
    call();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  std::vector<double> works, bares;
  // Kept across calls: a benchmark of one iteration per repetition alternates too.
  static bool work_first = true;
  for (auto _ : state) {
    double w = 0;
    double b = 0;
    if (work_first) {
      w = timed(work);
      b = timed(bare);
    } else {
      b = timed(bare);
      w = timed(work);
    }
    work_first = !work_first;
    after();
    works.push_back(w);
    bares.push_back(b);
    state.SetIterationTime(w);
  }
  if (works.empty()) return;
  const double bare_median = upper_median(bares);
  state.counters["ratio"] = bare_median > 0 ? upper_median(works) / bare_median : 0;
  state.counters["bare_ms"] = bare_median * 1e3;
}

struct Caveat {
  std::string run, counter, why;
};

inline std::vector<Caveat>& caveats() {
  static std::vector<Caveat> all;
  return all;
}

// Marks the rows of `run` unreliable while the median of its `counter` is above zero,
// saying `why` after the counter's value.
inline void unreliable_when(std::string run, std::string counter, std::string why) {
  caveats().push_back({std::move(run), std::move(counter), std::move(why)});
}

// A figure a benchmark works out itself (say the ratio of two timings it took side by
// side in one repetition), held at most `target`; its row shows the median of the values
// it was given, `unit` after both ("x" for a ratio).
struct HeldFigure {
  double target = 0;
  std::string unit;
  std::vector<double> values;
};

inline std::map<std::string, HeldFigure>& held_figures() {
  static std::map<std::string, HeldFigure> all;
  return all;
}

inline void hold_figure(std::string_view name, double value, double target, std::string_view unit) {
  HeldFigure& figure = held_figures()[std::string(name)];
  figure.target = target;
  figure.unit = unit;
  figure.values.push_back(value);
}

namespace detail {

struct Measured {
  std::vector<double> times;  // one per repetition, or the median aggregate alone
  std::map<std::string, std::vector<double>> counters;
  bool from_median = false;
  std::string error;
  double per_second = 1;  // the benchmark's time unit in a second: times over it are seconds
};

inline std::string name_of(const benchmark::BenchmarkReporter::Run& run) {
  std::string name = run.run_name.function_name;
  if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
  return name;
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Shows the runs as the console does and keeps what the targets need: the median
// aggregate when there are repetitions, else every run's figure.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, Measured> measured;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      Measured& m = measured[name_of(run)];
      if (run.error_occurred) {
        m.error = run.error_message;
        continue;
      }
      bool is_median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !is_median) continue;
      if (is_median && !m.from_median) {
        m.times.clear();
        m.counters.clear();
        m.from_median = true;
      } else if (!is_median && m.from_median) {
        continue;
      }
      m.times.push_back(run.GetAdjustedRealTime());
      m.per_second = benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (const auto& [key, counter] : run.counters) m.counters[key].push_back(counter.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

inline std::string format(double value) {
  char text[64];
  double magnitude = value < 0 ? -value : value;
  std::snprintf(text, sizeof text,
                magnitude >= 100  ? "%.0f"
                : magnitude >= 10 ? "%.1f"
                                  : "%.3g",
                value);
  return text;
}

struct Row {
  std::string figure, value, target, held;
};

inline Row verdict(const Target& target, const std::map<std::string, Measured>& measured) {
  Row row{target.figure, "", "", ""};
  char limit[32];
  std::snprintf(limit, sizeof limit, "%g", target.limit);
  std::string shown_limit = !target.baseline.empty() ? limit + ("x " + target.baseline)
                            : target.unit == "x"     ? limit + std::string("x")
                                                     : limit + (" " + target.unit);
  row.target = !target.report_only     ? "<= " + shown_limit
               : target.budget.empty() ? "(shown)"
                                       : "(shown; was <= " + target.budget + ")";
  auto value_of = [&](const std::string& name,
                      const std::string& counter) -> std::optional<double> {
    auto it = measured.find(name);
    if (it == measured.end()) {
      row.value = "not run";  // left out by a filter: no row
      return std::nullopt;
    }
    if (!it->second.error.empty() && it->second.times.empty()) {
      row.value = "not measured: " + it->second.error;
      return std::nullopt;
    }
    if (counter.empty()) return median(it->second.times);
    auto c = it->second.counters.find(counter);
    if (c == it->second.counters.end()) {
      row.value = "no counter " + counter;
      return std::nullopt;
    }
    return median(c->second);
  };
  auto value = value_of(target.run, target.counter);
  std::optional<double> base;
  if (value && !target.baseline.empty()) base = value_of(target.baseline, "");
  if (!value || (!target.baseline.empty() && !base)) {
    row.held = target.report_only ? "-" : "no";
    return row;
  }
  // Two benchmarks may count in different units (say microseconds against milliseconds).
  double compared = base ? (*value / measured.at(target.run).per_second) /
                               (*base / measured.at(target.baseline).per_second)
                         : *value;
  row.value = format(compared) + (base || target.unit == "x" ? "x"
                                  : target.unit.empty()      ? ""
                                                             : " " + target.unit);
  for (const auto& caveat : caveats()) {
    if (target.report_only || caveat.run != target.run) continue;
    const auto& counters = measured.at(target.run).counters;
    auto c = counters.find(caveat.counter);
    if (c == counters.end() || median(c->second) <= 0) continue;
    row.value += " (unreliable: " + format(median(c->second)) + " " + caveat.why + ")";
  }
  row.held = target.report_only ? "-" : compared <= target.limit ? "yes" : "no";
  return row;
}

}  // namespace detail

// BENCHMARK_MAIN() with the verdicts; the exit code stays that of the run itself, since
// scripts/run-bench.sh decides from the rows.
inline int run_main(int argc, char** argv, void (*declare_targets)()) {
  declare_targets();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  detail::Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  const char* table = std::getenv("CUTLOOM_BENCH_TABLE");
  FILE* out = table ? std::fopen(table, "a") : nullptr;
  std::vector<detail::Row> rows;
  for (const auto& target : targets()) {
    auto row = detail::verdict(target, collector.measured);
    if (row.value != "not run") rows.push_back(std::move(row));
  }
  for (const auto& [name, figure] : held_figures()) {
    const double value = detail::median(figure.values);
    const std::string unit = figure.unit == "x" ? "x" : " " + figure.unit;
    rows.push_back({name, detail::format(value) + unit,
                    "<= " + detail::format(figure.target) + unit,
                    value <= figure.target ? "yes" : "no"});
  }
  for (const auto& row : rows) {
    std::printf("%s | %s | %s | %s\n", row.figure.c_str(), row.value.c_str(), row.target.c_str(),
                row.held.c_str());
    if (out) {
      std::fprintf(out, "%s\t%s\t%s\t%s\n", row.figure.c_str(), row.value.c_str(),
                   row.target.c_str(), row.held.c_str());
    }
  }
  if (out) std::fclose(out);
  return 0;
}

}  // namespace cutloom::bench

#define CUTLOOM_BENCH_MAIN(declare_targets) \
  int main(int argc, char** argv) { return cutloom::bench::run_main(argc, argv, declare_targets); }
