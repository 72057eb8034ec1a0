// Second starts that arrive before the shell exists wait for it, then reach its loop in
// the order they came; later ones go to the loop at once. None is carried out on the
// guard's thread.
#include "desktop/second_starts.h"

#include <gtest/gtest.h>

#include "support/headless_shell.h"

namespace cutloom::desktop {
namespace {

using testing::HeadlessApp;

TEST(SecondStarts, EarlyStartsWaitForTheShellAndEachBringsTheMainWindowForward) {
  HeadlessApp app;
  app.hold_posts = true;
  auto& main = app.win("main");
  SecondStarts starts;
  starts.arrive({{"--background"}, "C:\\"});
  starts.arrive({{}, "C:\\Users"});
  EXPECT_TRUE(app.posted.empty());

  starts.attach(app);
  EXPECT_EQ(app.posted.size(), 2u);
  EXPECT_TRUE(main.calls.empty());  // queued for the loop, not run by the caller
  app.run_posted();
  EXPECT_TRUE(main.focused);

  main.focused = false;
  starts.arrive({{}, "/"});
  ASSERT_EQ(app.posted.size(), 1u);
  app.run_posted();
  EXPECT_TRUE(main.focused);
}

}  // namespace
}  // namespace cutloom::desktop
