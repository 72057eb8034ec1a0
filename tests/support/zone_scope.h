// ZoneScope: sets the TZ environment variable for a test's scope and restores it after.
// Each test runs in its own process under ctest, so the process-wide zone is safe to change.
// The Windows C runtime reads no zone database: there a zone without daylight saving is
// given in the runtime's own form ("MSK-3"); a zone with daylight saving cannot be told to
// the runtime, and the Windows run leaves out the tests that need one
// (scripts/test-windows.sh).
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

namespace cutloom::testing {

class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    set(zone);
  }
  ~ZoneScope() {
    if (had_) {
      set(old_.c_str());
    } else {
      set(nullptr);
    }
  }

  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
#ifdef _WIN32
  static const char* runtime_form(std::string_view zone) {
    if (zone == "UTC") return "UTC0";
    if (zone == "Europe/Moscow") return "MSK-3";
    return nullptr;
  }
  static void set(const char* zone) {
    const char* form = zone == nullptr ? nullptr : runtime_form(zone);
    _putenv_s("TZ", form != nullptr ? form : (zone != nullptr ? zone : ""));
    _tzset();
  }
#else
  static void set(const char* zone) {
    if (zone != nullptr) {
      setenv("TZ", zone, 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
#endif

  bool had_ = false;
  std::string old_;
};

}  // namespace cutloom::testing
