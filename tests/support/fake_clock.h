// FakeClock: wall and monotonic clocks that tests set and advance independently, to play
// sleep and resume, clock jumps and delayed ticks. Not thread-safe for concurrent
// advancing; tests advance it from one thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "common/clock.h"

namespace cutloom::testing {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t wall_seconds = 1'700'000'000, int64_t monotonic_seconds = 1000)
      : wall_nanos_(wall_seconds * 1'000'000'000), mono_nanos_(monotonic_seconds * 1'000'000'000) {}

  int64_t unix_seconds() const override { return floor_div(wall_nanos_.load(), 1'000'000'000); }
  int64_t unix_millis() const override { return floor_div(wall_nanos_.load(), 1'000'000); }
  int64_t unix_nanos() const override { return wall_nanos_.load(); }
  std::chrono::nanoseconds monotonic() const override {
    return std::chrono::nanoseconds(mono_nanos_.load());
  }

  void set_wall(int64_t seconds) { wall_nanos_ = seconds * 1'000'000'000; }
  void set_wall_nanos(int64_t nanos) { wall_nanos_ = nanos; }
  void set_monotonic(int64_t seconds) { mono_nanos_ = seconds * 1'000'000'000; }
  // Advances both clocks together, as time passes on an awake machine.
  void advance(int64_t seconds) {
    wall_nanos_ += seconds * 1'000'000'000;
    mono_nanos_ += seconds * 1'000'000'000;
  }
  void advance_wall(int64_t seconds) { wall_nanos_ += seconds * 1'000'000'000; }
  void advance_monotonic(int64_t seconds) { mono_nanos_ += seconds * 1'000'000'000; }
  void advance_monotonic_nanos(int64_t nanos) { mono_nanos_ += nanos; }

 private:
  static int64_t floor_div(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
  }
  std::atomic<int64_t> wall_nanos_;
  std::atomic<int64_t> mono_nanos_;
};

}  // namespace cutloom::testing
