// The figures the benchmarks hold against their targets, for the one table `make bench`
// ends with (scripts/run-bench.sh reads them, prints figure | value | target | held and
// fails when one falls short).
//
// A benchmark calls hold_figure once per repetition; the table shows the median of a
// figure's values. Where a machine's speed matters, the value is a ratio to a baseline
// measured in the same run, so the target is the same on every machine. Each line goes to
// the file named by CUTLOOM_BENCH_FIGURES, or to standard error when it is not set. Called
// from the benchmark's own thread; no lock.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

namespace cutloom::bench {

// `value` holds when it is at most `target`; `unit` is how the table shows both.
inline void hold_figure(std::string_view name, double value, double target, std::string_view unit) {
  const std::string line = fmt::format("{}|{:.4g}|{:.4g}|{}\n", name, value, target, unit);
  const char* path = std::getenv("CUTLOOM_BENCH_FIGURES");
  std::FILE* out = path != nullptr && *path != '\0' ? std::fopen(path, "a") : nullptr;
  std::fputs(line.c_str(), out != nullptr ? out : stderr);
  if (out != nullptr) std::fclose(out);
}

}  // namespace cutloom::bench
