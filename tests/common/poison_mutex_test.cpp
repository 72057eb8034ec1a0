#include "common/poison_mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace cutloom {
namespace {

TEST(PoisonMutex, LockGivesTheValue) {
  PoisonMutex<int> mutex(41);
  {
    auto guard = mutex.lock();
    ASSERT_TRUE(guard);
    **guard += 1;
  }
  EXPECT_EQ(**mutex.lock(), 42);
}

TEST(PoisonMutex, AnExceptionLeavingTheHolderPoisons) {
  PoisonMutex<int> mutex(0);
  try {
    auto guard = mutex.lock();
    throw std::runtime_error("body failed");
  } catch (const std::exception&) {
  }
  EXPECT_TRUE(mutex.is_poisoned());
  EXPECT_FALSE(mutex.lock());
  EXPECT_FALSE(mutex.try_lock());
}

TEST(PoisonMutex, AnExceptionCaughtInsideTheScopeDoesNotPoison) {
  PoisonMutex<int> mutex(0);
  {
    auto guard = mutex.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::exception&) {
    }
  }
  EXPECT_FALSE(mutex.is_poisoned());
}

TEST(PoisonMutex, TryLockFailsWhileHeld) {
  PoisonMutex<int> mutex(0);
  auto guard = mutex.lock();
  bool taken = true;
  std::thread([&] { taken = mutex.try_lock().has_value(); }).join();
  EXPECT_FALSE(taken);
  guard->release();
  std::thread([&] { taken = mutex.try_lock().has_value(); }).join();
  EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace cutloom
