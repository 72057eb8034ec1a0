// The application context as the Windows program builds it: the default window icon from
// the executable's icon group at the system's icon size, or the warning and none.
#include <windows.h>

#include <gtest/gtest.h>

#include "config/app_config.h"
#include "platform/window_icon.h"
#include "support/error_lines.h"

namespace cutloom::config {
namespace {

// The error lines are collected from before the icon is attached, so an unexpected warning would
// fail the last check.
TEST(AppContextWin32, DefaultWindowIconComesFromTheIconGroupAtTheSystemSize) {
  auto context = build_app_context();
  ASSERT_TRUE(context) << context.error();
  testing::ErrorLines lines;
  attach_default_window_icon(*context, platform::load_default_window_icon());
  ASSERT_TRUE(context->default_window_icon);
  // The raw system metric is passed through icon_size_for_metric first, because the icon is loaded
  // at the mapped size and not at the metric itself.
  const int size = platform::icon_size_for_metric(GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(context->default_window_icon->width, size);
  EXPECT_EQ(context->default_window_icon->height,
            platform::icon_size_for_metric(GetSystemMetrics(SM_CYICON)));
  // Four bytes per pixel, so a 32 by 32 icon would hold 4096 bytes. The cast makes the product
  // size_t from its first factor.
  EXPECT_EQ(context->default_window_icon->rgba.size(), static_cast<size_t>(size) * size * 4);
  EXPECT_TRUE(lines.lines.empty());
}

TEST(AppContextWin32, AnIconThatCannotBeLoadedWritesTheWarningAndStartUpGoesOn) {
  auto context = build_app_context();
  ASSERT_TRUE(context) << context.error();
  auto missing = platform::load_icon_resource(4242, 32, 32);
  ASSERT_FALSE(missing);
  // Copied before the failed result is moved away, since the expected warning has to end with this
  // text.
  const std::string error = missing.error();
  testing::ErrorLines lines;
  attach_default_window_icon(*context, std::move(missing));
  EXPECT_FALSE(context->default_window_icon);
  EXPECT_EQ(lines.lines, std::vector<std::string>{
                             "failed to load the default window icon from the application icon "
                             "resource: " +
                             error + "\n"});
  // The rest of the context is still filled in after the warning.
  EXPECT_EQ(context->config.windows.size(), 4u);
  EXPECT_EQ(context->package.package_name, "cutloom-desktop");
}

}  // namespace
}  // namespace cutloom::config
