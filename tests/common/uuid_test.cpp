/*
 * Checks 200 generated ids for the canonical text form, for the version digit at index 14 and the
 * variant digit at index 19, and for being distinct.
 */
#include "common/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace cutloom {
namespace {

TEST(Uuid, VersionFourCanonicalAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = new_uuid_v4();
    ASSERT_TRUE(is_uuid_text(id)) << id;
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_FALSE(is_uuid_text("not-a-uuid"));
  // Has the right length, 36 characters, but no hyphens, so a check of length and hex digits alone
  // would let it pass.
  EXPECT_FALSE(is_uuid_text("0123456789abcdef0123456789abcdef0123"));
}

}  // namespace
}  // namespace cutloom
