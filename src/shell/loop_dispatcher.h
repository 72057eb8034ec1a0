// LoopDispatcher: carries work from any thread onto the shell's event-loop thread and
// makes the caller wait for it.
//
// The GTK shell gives it a poster that queues a function on the main context; the loop
// thread attaches itself once. A call from the loop thread runs at once (so handlers may
// use the same App calls as other threads); a call from another thread is queued and
// waited for; once the loop has ended, calls fail at once with kLoopEndedText and
// queued work that has not started is dropped and its waiter released with that text.
// The dispatcher's own mutex is never held while the work runs.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "common/result.h"

namespace cutloom::shell {

class LoopDispatcher {
 public:
  using Poster = std::function<void(std::function<void()>)>;

  explicit LoopDispatcher(Poster poster);

  // Called on the thread that runs the event loop, before it runs.
  void attach_current_thread();
  bool on_loop_thread() const;

  Status run(std::function<void()> fn);

  // The loop has ended (or is about to): later and waiting calls fail.
  void mark_ended();
  bool ended() const;

 private:
  Poster poster_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::thread::id loop_thread_;
  bool ended_ = false;
};

}  // namespace cutloom::shell
