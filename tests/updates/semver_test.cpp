/*
 * Checks version parsing and ordering. Parsing is strict and takes no prefix, blanks or missing
 * parts; ordering is tested on parsed versions in both directions.
 */
#include "updates/semver.h"

#include <gtest/gtest.h>

namespace cutloom::updates {
namespace {

TEST(SemVerTest, OnlyTheStrictFormIsRead) {
  for (const char* good :
       {"0.8.5", "1.2.3-alpha.1", "1.2.3+build.7", "1.2.3-rc.1+x-y", "18446744073709551615.0.0"}) {
    EXPECT_TRUE(parse_semver(good).has_value()) << good;
  }
  // The long number is one above the largest unsigned 64-bit value accepted above, so it must be
  // refused and not wrap to 0.
  for (const char* bad :
       {"", "v0.9.0", "0.9", "0.9.0.1", "01.2.3", "1.2.3-01", "1.2.3-", "1.2.3+", "1.2.3-a..b",
        " 1.2.3", "1.2.3 ", "1.x.3", "18446744073709551616.0.0", "1.2.3-ä"}) {
    EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
  }
}

TEST(SemVerTest, PrecedenceFollowsTheStandard) {
  // Each entry ranks strictly above the one before it.
  const char* ascending[] = {
      "0.8.5",      "0.8.10",       "0.9.0-alpha",   "0.9.0-alpha.1", "0.9.0-alpha.beta",
      "0.9.0-beta", "0.9.0-beta.2", "0.9.0-beta.11", "0.9.0-rc.1",    "0.9.0",
      "1.0.0"};
  // Neighbours are compared both ways. Numbers rank by value, so 0.8.10 is above 0.8.5 and beta.11
  // above beta.2; a numeric part ranks below a word.
  for (std::size_t i = 1; i < std::size(ascending); ++i) {
    auto low = *parse_semver(ascending[i - 1]);
    auto high = *parse_semver(ascending[i]);
    EXPECT_EQ(compare_precedence(low, high), std::strong_ordering::less)
        << ascending[i - 1] << " < " << ascending[i];
    EXPECT_EQ(compare_precedence(high, low), std::strong_ordering::greater) << ascending[i];
  }
  // Build metadata is ignored for precedence, so the two count as equal here.
  EXPECT_EQ(compare_precedence(*parse_semver("0.8.5+1"), *parse_semver("0.8.5")),
            std::strong_ordering::equal);
}

}  // namespace
}  // namespace cutloom::updates
