/*
 * Runs a function on the loop thread and tells the caller whether it ran. On that thread run()
 * calls it directly; from another it posts a wrapper and sleeps on changed_ until the shared task
 * state says done, or the loop ends first. mutex_ guards that state along with loop_thread_ and
 * ended_.
 */
#include "shell/loop_dispatcher.h"

#include <memory>
#include <string>
#include <utility>

#include "shell/app.h"

namespace cutloom::shell {
namespace {

// A task goes from queued to running to done, or from queued to abandoned, which makes a late
// wrapper return without calling the function.
enum class TaskState { kQueued, kRunning, kDone, kAbandoned };

}  // namespace

LoopDispatcher::LoopDispatcher(Poster poster) : poster_(std::move(poster)) {}

void LoopDispatcher::attach_current_thread() {
  std::lock_guard lock(mutex_);
  loop_thread_ = std::this_thread::get_id();
}

bool LoopDispatcher::on_loop_thread() const {
  std::lock_guard lock(mutex_);
  return loop_thread_ == std::this_thread::get_id();
}

bool LoopDispatcher::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void LoopDispatcher::mark_ended() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

Status LoopDispatcher::run(std::function<void()> fn) {
  bool here = false;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return fail(std::string(kLoopEndedText));
    here = loop_thread_ == std::this_thread::get_id();
  }
  if (here) {
    // Outside the lock: the work may call back into the dispatcher.
    fn();
    return ok();
  }
  // The state outlives this call: the queued function may run after the caller gave up.
  auto state = std::make_shared<TaskState>(TaskState::kQueued);
  auto work = std::make_shared<std::function<void()>>(std::move(fn));
  poster_([this, state, work] {
    {
      std::lock_guard lock(mutex_);
      if (*state != TaskState::kQueued) return;
      *state = TaskState::kRunning;
    }
    (*work)();
    {
      std::lock_guard lock(mutex_);
      *state = TaskState::kDone;
    }
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  // Work already running is waited for even after the loop is marked ended, since it may use the
  // caller's locals by reference.
  changed_.wait(
      lock, [&] { return *state == TaskState::kDone || (ended_ && *state == TaskState::kQueued); });
  if (*state == TaskState::kDone) return ok();
  *state = TaskState::kAbandoned;
  return fail(std::string(kLoopEndedText));
}

}  // namespace cutloom::shell
