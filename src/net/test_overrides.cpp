// The test overrides' value, shared by every HTTP client implementation; empty in builds
// without CUTLOOM_TEST_OVERRIDES.
#include "net/test_overrides.h"

#ifdef CUTLOOM_TEST_OVERRIDES

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

namespace cutloom::net {

namespace {
std::mutex overrides_mutex;
TestOverrides overrides_value;
}  // namespace

void set_test_overrides(TestOverrides overrides) {
  std::lock_guard lock(overrides_mutex);
  overrides_value = std::move(overrides);
}

TestOverrides current_test_overrides() {
  std::lock_guard lock(overrides_mutex);
  return overrides_value;
}

void load_test_overrides_from_environment() {
  TestOverrides overrides;
  if (const char* ca = std::getenv("CUTLOOM_TEST_CA_FILE"); ca != nullptr && *ca != '\0') {
    overrides.ca_file = ca;
  }
  if (const char* port = std::getenv("CUTLOOM_TEST_SITE_PORT"); port != nullptr) {
    std::uint16_t value = 0;
    std::string_view text(port);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size() && value != 0) {
      overrides.site_port = value;
    }
  }
  set_test_overrides(std::move(overrides));
}

}  // namespace cutloom::net

#endif
