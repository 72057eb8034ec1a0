// FakeStarter: a scripted ProcessStarter that records every start it is asked for and
// answers the next process id, or an injected failure. One internal mutex, so a workset
// run on another thread may use it while the test reads it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_start.h"

namespace cutloom::testing {

class FakeStarter final : public platform::ProcessStarter {
 public:
  Result<uint32_t> start_process(const platform::ProcessStart& start) override {
    std::lock_guard lock(mutex_);
    starts_.push_back(start);
    if (failure_) return fail(*failure_);
    return next_pid_++;
  }

  void fail_with(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
  }
  std::vector<platform::ProcessStart> starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  uint32_t next_pid() const {
    std::lock_guard lock(mutex_);
    return next_pid_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<platform::ProcessStart> starts_;
  std::optional<std::string> failure_;
  uint32_t next_pid_ = 5000;
};

}  // namespace cutloom::testing
