// Edge coverage for the fuzzer when the code is built by g++: g++ calls
// __sanitizer_cov_trace_pc at every edge, which the fuzzing engine no longer takes, so the
// return addresses are folded into a table of 8-bit counters that the engine reads. Kept
// out of the instrumented code itself.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);

namespace {

constexpr std::size_t kCounters = std::size_t{1} << 16;
alignas(64) std::uint8_t counters[kCounters];

struct Registration {
  Registration() { __sanitizer_cov_8bit_counters_init(counters, counters + kCounters); }
} registration;

}  // namespace

extern "C" __attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  pc = (pc ^ (pc >> 17)) * 0x9E3779B97F4A7C15ull;
  counters[(pc >> 40) & (kCounters - 1)]++;
}

// g++ also reports floating-point comparisons, which the engine has no use for.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
