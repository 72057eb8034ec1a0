/*
 * Pins the error suffix format: the text, a space, then the code, even for an empty text.
 */
#include "platform/host.h"

#include <gtest/gtest.h>

namespace cutloom::platform {
namespace {

TEST(OsError, AppendsTheCodeInTheProjectForm) {
  EXPECT_EQ(os_error("Access is denied.", 5), "Access is denied. (os error 5)");
  EXPECT_EQ(os_error("", 18), " (os error 18)");
}

}  // namespace
}  // namespace cutloom::platform
