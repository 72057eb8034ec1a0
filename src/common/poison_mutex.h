// PoisonMutex<T>: a mutex that owns its value and is poisoned when a holder's scope is
// left by an exception.
//
// The tracker lives behind one of these. A body that fails abnormally while holding the
// lock leaves the state in doubt, so every later lock() fails and the caller answers with
// its own text ("Хранилище трекера временно недоступно." for the tracker). Any thread may
// lock; the guard must be released on the thread that took it. With a timed mutex as its
// second parameter it can also be waited for a bounded time (lock_for).
#pragma once

#include <atomic>
#include <chrono>
#include <concepts>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace cutloom {

template <class T, class Mutex = std::mutex>
class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() { release(); }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

    // Releases the lock before the guard's scope ends.
    void release() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
      owner_->mutex_.unlock();
      owner_ = nullptr;
    }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex* owner) : owner_(owner), exceptions_(std::uncaught_exceptions()) {}
    PoisonMutex* owner_;
    int exceptions_;
  };

  template <class... Args>
  explicit PoisonMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

  // Waits for the lock; nothing when the mutex is poisoned (the lock is then not held).
  std::optional<Guard> lock() {
    mutex_.lock();
    if (poisoned_.load()) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Guard(this);
  }

  // Waits for the lock at most `limit`; nothing when the time ran out or the mutex is
  // poisoned (is_poisoned() tells which).
  template <class Rep, class Period>
  requires requires(Mutex& m, std::chrono::duration<Rep, Period> d) {
    { m.try_lock_for(d) } -> std::convertible_to<bool>;
  }
  std::optional<Guard> lock_for(std::chrono::duration<Rep, Period> limit) {
    if (!mutex_.try_lock_for(limit)) return std::nullopt;
    if (poisoned_.load()) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Guard(this);
  }

  // Takes the lock only when it is free at once.
  std::optional<Guard> try_lock() {
    if (!mutex_.try_lock()) return std::nullopt;
    if (poisoned_.load()) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Guard(this);
  }

  bool is_poisoned() const { return poisoned_.load(); }

  // Marks the mutex poisoned, as an abnormal end of a holder would.
  void poison() { poisoned_.store(true); }

 private:
  Mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace cutloom
