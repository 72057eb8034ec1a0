#include "common/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace cutloom {
namespace {

Result<std::unique_ptr<int>> boxed(int value) {
  if (value < 0) return fail("negative");
  return std::make_unique<int>(value);
}

Status check(bool good) {
  if (!good) return fail("refused");
  return ok();
}

// A move-only value comes out of the macro, and a void result yields nothing.
Result<int> doubled(int value, bool good) {
  CUTLOOM_TRY(check(good));
  auto box = CUTLOOM_TRY(boxed(value));
  return *box * 2;
}

TEST(CutloomTry, YieldsTheValueOrPassesTheFailureOnUnchanged) {
  EXPECT_EQ(doubled(4, true), 8);
  EXPECT_EQ(doubled(4, false).error(), "refused");
  EXPECT_EQ(doubled(-1, true).error(), "negative");
}

TEST(CutloomTry, EvaluatesItsExpressionOnceAndLeavesANamedResultIntact) {
  int calls = 0;
  const Result<std::string> named = std::string("kept");
  auto use = [&]() -> Result<std::string> {
    auto counted = CUTLOOM_TRY([&]() -> Result<int> { return ++calls; }());
    auto copy = CUTLOOM_TRY(named);
    return copy + std::to_string(counted);
  };
  EXPECT_EQ(use(), "kept1");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(*named, "kept");
}

}  // namespace
}  // namespace cutloom
