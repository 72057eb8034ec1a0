/*
 * Reads the real clocks: the wall-clock methods differ only in the unit they cut the time down to,
 * while monotonic uses the steady clock, which does not follow changes of the system time.
 */
#include "common/clock.h"

namespace cutloom {

int64_t SystemClock::unix_seconds() const {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

int64_t SystemClock::unix_millis() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t SystemClock::unix_nanos() const {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

std::chrono::nanoseconds SystemClock::monotonic() const {
  return std::chrono::steady_clock::now().time_since_epoch();
}

const Clock& system_clock() {
  // Built once, on first use, even when threads arrive together.
  static const SystemClock clock;
  return clock;
}

}  // namespace cutloom
