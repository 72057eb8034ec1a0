// Clocks: the wall clock (Unix time) and the monotonic clock, behind one injectable
// interface.
//
// The tracker compares both clocks to tell sleep, clock jumps and delayed ticks apart, so
// tests drive them independently through a fake (tests/support/fake_clock.h). The system
// clock is stateless and may be shared by every thread.
#pragma once

#include <chrono>
#include <cstdint>

namespace cutloom {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time in whole Unix seconds (UTC).
  virtual int64_t unix_seconds() const = 0;
  // Wall-clock time in Unix milliseconds.
  virtual int64_t unix_millis() const = 0;
  // Wall-clock time in Unix nanoseconds (backup names carry nanoseconds).
  virtual int64_t unix_nanos() const = 0;
  // Monotonic instant; only differences mean anything.
  virtual std::chrono::nanoseconds monotonic() const = 0;
};

// The real clocks of this machine.
class SystemClock final : public Clock {
 public:
  int64_t unix_seconds() const override;
  int64_t unix_millis() const override;
  int64_t unix_nanos() const override;
  std::chrono::nanoseconds monotonic() const override;
};

// A process-wide SystemClock for code that is not handed a clock.
const Clock& system_clock();

}  // namespace cutloom
