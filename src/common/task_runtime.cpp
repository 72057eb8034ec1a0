#include "common/task_runtime.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/error_line.h"

namespace cutloom {

namespace {

// Quotes and escapes the fault's text as JSON does; ill-formed UTF-8 is replaced so that
// the text itself can never be the next fault.
std::string quoted(const std::string& message) {
  return nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string JobFault::text() const {
  if (kind == Kind::kCancelled) return fmt::format("task {} was cancelled", id);
  if (message) return fmt::format("task {} panicked with message {}", id, quoted(*message));
  return fmt::format("task {} panicked", id);
}

JobFault current_fault(TaskId id) {
  JobFault fault{id, JobFault::Kind::kPanicked, {}};
  try {
    throw;
  } catch (const std::exception& error) {
    fault.message = error.what();
  } catch (const std::string& message) {
    fault.message = message;
  } catch (const char* message) {
    if (message) fault.message = message;
  } catch (...) {
  }
  return fault;
}

TaskRuntime::TaskRuntime(RuntimeOptions options) : options_(options) {
  if (options_.workers == 0) options_.workers = 1;
  if (options_.blocking_threads == 0) options_.blocking_threads = 1;
  try {
    std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < options_.workers; ++i) {
      tasks_.threads.emplace_back([this] { work(tasks_); });
    }
  } catch (...) {
    // A refused thread: the workers already running are stopped and joined, so that the
    // refusal reaches the caller instead of ending the process in a joinable thread's
    // destructor.
    shutdown();
    throw;
  }
}

TaskRuntime::~TaskRuntime() { shutdown(); }

TaskId TaskRuntime::spawn(Task task) {
  std::unique_lock lock(mutex_);
  TaskId id = next_id_++;
  if (stopping_) {
    lock.unlock();
    Item item{id, std::move(task)};
    item.run(id, true);
    return id;
  }
  tasks_.items.push_back({id, std::move(task)});
  tasks_.wake.notify_one();
  return id;
}

TaskId TaskRuntime::enqueue_blocking(Task job) {
  std::unique_lock lock(mutex_);
  TaskId id = next_id_++;
  if (stopping_) {
    lock.unlock();
    job(id, true);
    return id;
  }
  blocking_.items.push_back({id, std::move(job)});
  // Threads are started on demand: a pool that never blocks costs nothing.
  if (blocking_.idle < blocking_.items.size() &&
      blocking_.threads.size() < options_.blocking_threads) {
    blocking_.threads.emplace_back([this] { work(blocking_); });
  }
  blocking_.wake.notify_one();
  return id;
}

void TaskRuntime::run_item(Item& item) {
  try {
    item.run(item.id, false);
  } catch (...) {
    // A task answers its own caller; what still escapes only leaves a trace.
    write_error_line("Task runtime: ", current_fault(item.id).text());
  }
}

void TaskRuntime::work(Queue& queue) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++queue.idle;
    queue.wake.wait(lock, [&] { return stopping_ || !queue.items.empty(); });
    --queue.idle;
    if (queue.items.empty()) return;  // stopping, nothing left to run
    if (stopping_) return;            // queued items are cancelled by shutdown()
    Item item = std::move(queue.items.front());
    queue.items.pop_front();
    lock.unlock();
    run_item(item);
    item.run = nullptr;  // the task's captures go before the lock is taken again
    lock.lock();
  }
}

void TaskRuntime::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    tasks_.wake.notify_all();
    blocking_.wake.notify_all();
  }
  // Running items finish; they may still spawn, which now cancels at once. The thread
  // lists are not changed any more once stopping_ is set.
  for (auto& thread : tasks_.threads) thread.join();
  for (auto& thread : blocking_.threads) thread.join();
  std::deque<Item> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(tasks_.items);
    for (auto& item : blocking_.items) dropped.push_back(std::move(item));
    blocking_.items.clear();
  }
  for (auto& item : dropped) {
    try {
      item.run(item.id, true);
    } catch (...) {
      write_error_line("Task runtime: ", current_fault(item.id).text());
    }
  }
}

}  // namespace cutloom
