#include "config/app_config.h"

#include <gtest/gtest.h>

#include "support/error_lines.h"

namespace cutloom::config {
namespace {

// Start-up keeps going whether the icon came or not; only a failure writes a line.
TEST(DefaultWindowIcon, LoadedIconIsHeldAndAFailureWritesTheWarning) {
  auto context = build_app_context();
  ASSERT_TRUE(context) << context.error();
  testing::ErrorLines lines;

  const icons::WindowIcon icon{1, 1, {1, 2, 3, 4}};
  attach_default_window_icon(*context, icon);
  EXPECT_EQ(context->default_window_icon, icon);
  EXPECT_TRUE(lines.lines.empty());

  attach_default_window_icon(*context, fail("no such resource (os error 1813)"));
  EXPECT_FALSE(context->default_window_icon);
  EXPECT_EQ(lines.lines, std::vector<std::string>{
                             "failed to load the default window icon from the application icon "
                             "resource: no such resource (os error 1813)\n"});
}

}  // namespace
}  // namespace cutloom::config
