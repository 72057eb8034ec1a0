#include "common/task_runtime.h"

#include <atomic>
#include <future>
#include <stdexcept>

#include <gtest/gtest.h>

namespace cutloom {
namespace {

using namespace std::chrono_literals;

TEST(JobFaultTest, Texts) {
  struct Case {
    JobFault fault;
    const char* text;
  };
  const Case cases[] = {
      {{4, JobFault::Kind::kCancelled, {}}, "task 4 was cancelled"},
      {{9, JobFault::Kind::kPanicked, {}}, "task 9 panicked"},
      {{9, JobFault::Kind::kPanicked, "boom"}, "task 9 panicked with message \"boom\""},
      {{2, JobFault::Kind::kPanicked, "a \"b\" \\c\n\t\x01"},
       "task 2 panicked with message \"a \\\"b\\\" \\\\c\\n\\t\\u0001\""},
      {{3, JobFault::Kind::kPanicked, "ошибка"}, "task 3 panicked with message \"ошибка\""},
      {{5, JobFault::Kind::kPanicked, std::string("bad \xff")},
       "task 5 panicked with message \"bad \xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fault.text(), c.text);
}

TEST(JobFaultTest, WhatAThrownValueCarries) {
  auto fault_of = [](auto thrown) {
    try {
      throw thrown;
    } catch (...) {
      return current_fault(1);
    }
  };
  EXPECT_EQ(fault_of(std::runtime_error("disk gone")).message, "disk gone");
  EXPECT_EQ(fault_of(std::string("text")).message, "text");
  EXPECT_EQ(fault_of("literal").message, "literal");
  EXPECT_EQ(fault_of(42).message, std::nullopt);
}

TEST(TaskRuntimeTest, RunsTasksAndJobsWithDistinctIds) {
  TaskRuntime runtime;
  std::promise<TaskId> task_ran;
  TaskId task = runtime.spawn([&](TaskId id, bool cancelled) {
    EXPECT_FALSE(cancelled);
    task_ran.set_value(id);
  });
  EXPECT_EQ(task_ran.get_future().get(), task);

  std::promise<JobOutcome<int>> job_done;
  TaskId job = runtime.spawn_blocking<int>([] { return 7; },
                                           [&](JobOutcome<int> got) { job_done.set_value(got); });
  EXPECT_NE(job, task);
  auto outcome = job_done.get_future().get();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, 7);
}

TEST(TaskRuntimeTest, AThrowingJobIsReportedAndTheRuntimeGoesOn) {
  TaskRuntime runtime;
  std::promise<JobOutcome<int>> done;
  TaskId id = runtime.spawn_blocking<int>([]() -> int { throw std::runtime_error("no space"); },
                                          [&](JobOutcome<int> got) { done.set_value(got); });
  auto outcome = done.get_future().get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().id, id);
  EXPECT_EQ(outcome.error().text(),
            "task " + std::to_string(id) + " panicked with message \"no space\"");

  std::promise<void> later;
  runtime.spawn([&](TaskId, bool) { later.set_value(); });
  EXPECT_EQ(later.get_future().wait_for(10s), std::future_status::ready);
}

TEST(TaskRuntimeTest, BlockingJobsDoNotHoldTheWorkers) {
  TaskRuntime runtime(RuntimeOptions{1, 4});
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> job_done;
  runtime.spawn([&](TaskId, bool) {
    runtime.spawn_blocking<int>(
        [released] {
          released.wait();
          return 0;
        },
        [&](JobOutcome<int>) { job_done.set_value(); });
  });
  // With the only worker free again, a second task runs while the job still blocks.
  std::promise<void> second;
  runtime.spawn([&](TaskId, bool) { second.set_value(); });
  EXPECT_EQ(second.get_future().wait_for(10s), std::future_status::ready);
  release.set_value();
  job_done.get_future().wait();
}

TEST(TaskRuntimeTest, ShutdownAnswersEveryDroppedItemOnce) {
  std::atomic<int> runs = 0;
  std::atomic<int> cancels = 0;
  std::vector<std::string> job_texts;
  std::promise<void> release;
  auto released = release.get_future().share();
  {
    TaskRuntime runtime(RuntimeOptions{1, 1});
    std::promise<void> started;
    // Occupies the only worker and the only pool thread, so the rest stays queued.
    runtime.spawn([&, released](TaskId, bool) {
      started.set_value();
      released.wait();
      ++runs;
    });
    started.get_future().wait();
    runtime.spawn_blocking<int>(
        [released] {
          released.wait();
          return 1;
        },
        [&](JobOutcome<int>) {});
    for (int i = 0; i < 3; ++i) {
      runtime.spawn([&](TaskId, bool cancelled) { cancelled ? ++cancels : ++runs; });
      runtime.spawn_blocking<int>([] { return 2; },
                                  [&](JobOutcome<int> outcome) {
                                    job_texts.push_back(outcome ? "value" : outcome.error().text());
                                  });
    }
    std::thread releaser([&] {
      std::this_thread::sleep_for(200ms);
      release.set_value();
    });
    runtime.shutdown();
    releaser.join();
    // After shutdown new work is cancelled at once, on the caller's thread.
    bool cancelled_now = false;
    runtime.spawn([&](TaskId, bool cancelled) { cancelled_now = cancelled; });
    EXPECT_TRUE(cancelled_now);
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(cancels, 3);
  ASSERT_EQ(job_texts.size(), 3u);
  for (const auto& text : job_texts) EXPECT_TRUE(text.ends_with(" was cancelled")) << text;
}

}  // namespace
}  // namespace cutloom
