#include "shell/loop_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "shell/app.h"

namespace cutloom::shell {
namespace {

// A stand-in event loop: a thread that runs queued functions until told to stop.
class QueueLoop {
 public:
  QueueLoop()
      : dispatcher([this](std::function<void()> fn) {
          std::lock_guard lock(mutex_);
          queue_.push_back(std::move(fn));
          wake_.notify_all();
        }) {}

  void start(bool paused = false) {
    paused_ = paused;
    thread_ = std::thread([this] {
      dispatcher.attach_current_thread();
      std::unique_lock lock(mutex_);
      while (true) {
        wake_.wait(lock, [&] { return stop_ || (!paused_ && !queue_.empty()); });
        if (stop_) return;
        auto fn = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        fn();
        lock.lock();
      }
    });
  }
  void resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    wake_.notify_all();
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }
  ~QueueLoop() { stop(); }

  LoopDispatcher dispatcher;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool paused_ = false;
  bool stop_ = false;
  std::thread thread_;
};

TEST(LoopDispatcher, RunsWorkOnTheLoopThreadAndWaitsForIt) {
  QueueLoop loop;
  loop.start();
  std::thread::id ran_on;
  int value = 0;
  ASSERT_TRUE(loop.dispatcher.run([&] {
    ran_on = std::this_thread::get_id();
    // A nested call from the loop thread runs at once instead of deadlocking.
    EXPECT_TRUE(loop.dispatcher.run([&] { value = 42; }));
  }));
  EXPECT_EQ(value, 42);  // done before run() returned
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(LoopDispatcher, FailsAtOnceAfterTheLoopEndedAndReleasesQueuedWaiters) {
  QueueLoop loop;
  loop.start(/*paused=*/true);
  std::atomic<bool> ran{false};
  Status waited;
  std::thread caller([&] { waited = loop.dispatcher.run([&] { ran = true; }); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  loop.dispatcher.mark_ended();
  caller.join();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), kLoopEndedText);

  // Work that was queued but never started is dropped, not run late.
  loop.resume();
  auto later = loop.dispatcher.run([&] { ran = true; });
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), kLoopEndedText);
  loop.stop();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace cutloom::shell
