// The waiting pieces of the background work: a lock that serves waiters in arrival
// order and may be held across a network request, a wake-up signal that keeps at most
// one pending wake-up, and the handle of a task whose result can be waited for once or
// whose cancellation can be asked for.
//
// All three block the calling thread; they are for threads that may wait (the blocking
// pool of the task runtime, or a thread a never-ending task owns), never for the event
// loop or one of the runtime's two task workers. Each has its own mutex, held only for
// its own bookkeeping, never while a caller's code runs. Nothing here throws.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace cutloom {

// A mutex that hands itself to its waiters first come, first served.
class FifoMutex {
 public:
  void lock() {
    std::unique_lock guard(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      std::lock_guard guard(mutex_);
      ++serving_;
    }
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

// A wake-up that is kept when nobody waits: several notify() calls before the next
// wait count as one.
class WakeSignal {
 public:
  void notify() {
    {
      std::lock_guard guard(mutex_);
      pending_ = true;
    }
    woken_.notify_all();
  }
  // Waits for a wake-up and takes it.
  void wait() {
    std::unique_lock guard(mutex_);
    woken_.wait(guard, [&] { return pending_; });
    pending_ = false;
  }
  // A sleep that a wake-up ends early: true when woken (the wake-up is taken), false
  // when the time passed.
  bool wait_for(std::chrono::nanoseconds duration) {
    std::unique_lock guard(mutex_);
    const bool woken = woken_.wait_for(guard, duration, [&] { return pending_; });
    pending_ = false;
    return woken;
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool pending_ = false;
};

// What a task and its handle share: the result once the task ends, and the request to
// cancel it. The task reads cancel_requested() at its waits.
template <class T>
class TaskState {
 public:
  void finish(T value) {
    {
      std::lock_guard guard(mutex_);
      result_.emplace(std::move(value));
    }
    done_.notify_all();
  }
  void request_cancel() {
    std::lock_guard guard(mutex_);
    cancelled_ = true;
    if (on_cancel_) on_cancel_();
  }
  bool cancel_requested() const {
    std::lock_guard guard(mutex_);
    return cancelled_;
  }
  // Runs `hook` when cancellation is asked for (at once when it already was), under
  // this state's mutex: the hook only raises a flag.
  template <class F>
  void on_cancel(F hook) {
    std::lock_guard guard(mutex_);
    on_cancel_ = std::move(hook);
    if (cancelled_) on_cancel_();
  }
  T wait() {
    std::unique_lock guard(mutex_);
    done_.wait(guard, [&] { return result_.has_value(); });
    return std::move(*result_);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::optional<T> result_;
  bool cancelled_ = false;
  std::move_only_function<void()> on_cancel_;
};

// The owner's side: wait once for the result, or ask for cancellation. Dropping the
// handle leaves the task running to its end with nobody reading its result.
template <class T>
class TaskHandle {
 public:
  explicit TaskHandle(std::shared_ptr<TaskState<T>> state) : state_(std::move(state)) {}
  TaskHandle(TaskHandle&&) noexcept = default;
  TaskHandle& operator=(TaskHandle&&) noexcept = default;

  // The task's result; the handle is used up.
  T wait() && { return std::exchange(state_, nullptr)->wait(); }
  void abort() && { std::exchange(state_, nullptr)->request_cancel(); }

 private:
  std::shared_ptr<TaskState<T>> state_;
};

}  // namespace cutloom
