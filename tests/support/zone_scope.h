// ZoneScope: sets the TZ environment variable for a test's scope and restores it after.
// Each test runs in its own process under ctest, so the process-wide zone is safe to change.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace cutloom::testing {

class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace cutloom::testing
