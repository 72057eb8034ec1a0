// TaskRuntime: the asynchronous task runtime: a few worker threads for tasks and a pool
// of threads for blocking work (file copies, disk scans, process lists).
//
// The command layer starts one task per asynchronous command; later subsystems start
// their background tasks here too. Every task and every blocking job is handed its
// outcome exactly once: a task that the runtime drops at shutdown is still called (with
// `cancelled` set), and a job that throws or is dropped reports a JobFault whose text is
// what the page receives. Nothing here takes a lock of the caller; the runtime's own
// mutex is never held while user code runs. Any thread may spawn; shutdown() must not be
// called from one of the runtime's own threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cutloom {

using TaskId = std::uint64_t;

// How a blocking job ended when it did not return a value.
struct JobFault {
  enum class Kind { kCancelled, kPanicked };
  TaskId id = 0;
  Kind kind = Kind::kPanicked;
  // The text the fault carried, when it carried one.
  std::optional<std::string> message;

  // "task 7 was cancelled", "task 7 panicked with message \"...\"", "task 7 panicked".
  std::string text() const;
};

// The fault of whatever is being thrown right now; call only inside a catch block.
JobFault current_fault(TaskId id);

template <class T>
using JobOutcome = std::expected<T, JobFault>;

struct RuntimeOptions {
  unsigned workers = 2;
  unsigned blocking_threads = 16;
};

class TaskRuntime {
 public:
  // Called exactly once: on a worker with cancelled == false, or with cancelled == true
  // when the runtime shuts down before the task ran (on the thread shutting it down, or
  // at once on the caller's thread when spawned after shutdown).
  using Task = std::move_only_function<void(TaskId id, bool cancelled)>;

  // Throws std::system_error when the system refuses a worker thread (nothing is left
  // running then); the program's wiring turns that into its start-up failure.
  explicit TaskRuntime(RuntimeOptions options = {});
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  TaskId spawn(Task task);

  // Runs job on the blocking pool and hands its value, or the fault of its abnormal end,
  // to then(), on the pool thread that ran it; a job that never started is reported
  // cancelled. No worker waits for the job.
  template <class T>
  TaskId spawn_blocking(std::move_only_function<T()> job,
                        std::move_only_function<void(JobOutcome<T>)> then) {
    struct Shared {
      std::move_only_function<T()> job;
      std::move_only_function<void(JobOutcome<T>)> then;
    };
    auto shared = std::make_shared<Shared>(std::move(job), std::move(then));
    return enqueue_blocking([shared](TaskId id, bool cancelled) {
      if (cancelled) {
        shared->then(std::unexpected(JobFault{id, JobFault::Kind::kCancelled, {}}));
        return;
      }
      std::optional<JobOutcome<T>> outcome;
      try {
        outcome.emplace(shared->job());
      } catch (...) {
        outcome.emplace(std::unexpected(current_fault(id)));
      }
      shared->then(std::move(*outcome));
    });
  }

  // Stops taking work, waits for what is running, and cancels what is queued. Idempotent.
  void shutdown();

 private:
  struct Item {
    TaskId id;
    Task run;
  };
  struct Queue {
    std::deque<Item> items;
    std::vector<std::thread> threads;
    std::condition_variable wake;
    unsigned idle = 0;
  };

  TaskId enqueue_blocking(Task job);
  void work(Queue& queue);
  // Runs an item and keeps whatever escapes from reaching the thread's top.
  static void run_item(Item& item);

  RuntimeOptions options_;
  std::mutex mutex_;
  bool stopping_ = false;
  TaskId next_id_ = 1;
  Queue tasks_;
  Queue blocking_;
};

}  // namespace cutloom
