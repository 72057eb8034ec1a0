// Threads started straight from the system (pthread_create): a refusal (the process at
// its limit) is a value, never an exception, so a caller decides what its work does
// without a thread. Used by the account link for its background work and bounded calls.
// Any thread may start one; nothing here holds a lock.
#pragma once

#include <pthread.h>

#include <functional>
#include <optional>

#include "common/result.h"

namespace cutloom {

class OsThread {
 public:
  // Starts `work` on a new thread; the failure is the system's text.
  static Result<OsThread> start(std::function<void()> work);
  // Starts `work` on a thread nobody joins.
  static Status start_detached(std::function<void()> work);

  OsThread(OsThread&& other) noexcept : thread_(std::exchange(other.thread_, std::nullopt)) {}
  OsThread& operator=(OsThread&&) = delete;
  OsThread(const OsThread&) = delete;
  ~OsThread() { join(); }

  void join();

 private:
  explicit OsThread(pthread_t thread) : thread_(thread) {}
  std::optional<pthread_t> thread_;
};

}  // namespace cutloom
