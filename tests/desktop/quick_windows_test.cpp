#include "desktop/quick_windows.h"

#include <gtest/gtest.h>

#include "support/error_lines.h"
#include "support/headless_shell.h"

namespace cutloom::desktop {
namespace {

using shell::Monitor;
using shell::PhysicalPosition;
using shell::PhysicalSize;
using shell::ShortcutState;
using testing::HeadlessApp;

// Collects error lines for the duration of a test.
using testing::ErrorLines;

TEST(QuickWindowPlacement, CentresInTheWorkAreaAcrossScaleFactors) {
  struct Case {
    Monitor area;
    PhysicalSize size;
    double window_scale;
    PhysicalPosition expected;
  };
  const Case cases[] = {
      // 585 px at 1.0 is 877.5 -> 878 at 1.5: free 1920 - 878 = 1042, half 521.
      {{{0, 0}, {1920, 1040}, 1.5}, {585, 365}, 1.0, {521, 246}},
      // Odd free space truncates.
      {{{0, 0}, {1001, 601}, 1.0}, {540, 448}, 1.0, {230, 76}},
      // A second monitor with its own origin and a docked bar at the top.
      {{{1920, 32}, {2560, 1408}, 1.0}, {540, 448}, 1.0, {1920 + 1010, 32 + 480}},
      // Down-scaling a window that was on a 2.0 monitor.
      {{{0, 0}, {1000, 1000}, 1.0}, {1170, 730}, 2.0, {207, 317}},
      // A work area narrower (and lower) than the window: its edge.
      {{{-1280, 100}, {500, 300}, 1.0}, {585, 365}, 1.0, {-1280, 100}},
      {{{0, 0}, {585, 365}, 1.0}, {585, 365}, 1.0, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(centred_position(c.area, c.size, c.window_scale), c.expected)
        << c.area.size.width << "x" << c.area.size.height << " @" << c.area.scale_factor;
  }
  EXPECT_EQ(scale_length(585, 1.0, 1.5), 878u);
  EXPECT_EQ(scale_length(3, 2.0, 1.0), 2u);  // 1.5 rounds away from zero
  EXPECT_EQ(scale_length(4000000000u, 1.0, 2.0), 4294967295u);
}

TEST(QuickWindows, OpeningPlacesShowsFocusesAndAnnounces) {
  HeadlessApp app;
  app.cursor = PhysicalPosition{2500, 300};
  app.monitors = {{{0, 0}, {1920, 1080}, 1.0}, {{1920, 0}, {1000, 800}, 1.0}};
  ASSERT_TRUE(open_quick_window(app, true));
  auto& launcher = app.win("launcher");
  EXPECT_EQ(launcher.position, (PhysicalPosition{1920 + 207, 217}));
  EXPECT_EQ(launcher.calls, (std::vector<std::string>{"move", "show", "focus"}));
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].event, "launcher-opened");
  EXPECT_TRUE(app.events[0].payload.is_null());

  // Cursor off every monitor, or no cursor at all: opened where it was, no message.
  app.cursor = PhysicalPosition{-5000, -5000};
  ASSERT_TRUE(open_quick_window(app, false));
  app.cursor.reset();
  ASSERT_TRUE(open_quick_window(app, false));
  EXPECT_FALSE(app.win("switcher").position);
  EXPECT_EQ(app.events.back().event, "switcher-opened");
}

TEST(QuickWindows, OpeningReportsAMissingWindowAndShellFailures) {
  HeadlessApp app;
  app.win("switcher").failing = {"focus"};
  auto focused = open_quick_window(app, false);
  ASSERT_FALSE(focused);
  EXPECT_EQ(focused.error(), "focus failed");
  EXPECT_TRUE(app.events.empty());

  app.remove_window("launcher");
  auto missing = open_quick_window(app, true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Панель быстрого доступа недоступна.");
  EXPECT_TRUE(hide_quick_window(app, true));  // missing is fine when hiding

  app.win("switcher").failing = {"hide"};
  EXPECT_EQ(hide_quick_window(app, false).error(), "hide failed");
}

TEST(QuickWindows, TheShortcutTogglesOnPressesOnly) {
  HeadlessApp app;
  ErrorLines errors;
  ASSERT_TRUE(replace_quick_shortcut(app, true, "", "Ctrl+K"));
  auto& launcher = app.win("launcher");

  app.press("Ctrl+K");
  EXPECT_TRUE(launcher.visible && launcher.focused);
  app.press("Ctrl+K", ShortcutState::kReleased);
  EXPECT_TRUE(launcher.visible);
  app.press("Ctrl+K");  // focused: hides
  EXPECT_FALSE(launcher.visible);

  // Shown but without the focus: opened (placed, shown, focused, announced) again.
  launcher.visible = true;
  launcher.calls.clear();
  app.events.clear();
  app.press("Ctrl+K");
  EXPECT_EQ(launcher.calls, (std::vector<std::string>{"show", "focus"}));
  EXPECT_EQ(app.events.size(), 1u);

  // A failed focus query opens; a failed opening becomes an error line.
  launcher.focused = true;
  launcher.failing = {"focused", "show"};
  app.press("Ctrl+K");
  EXPECT_EQ(errors.lines, std::vector<std::string>{"launcher: show failed\n"});
}

TEST(QuickShortcuts, ReplacementKeepsToThePalettesChoices) {
  HeadlessApp app;
  for (const char* refused : {"Ctrl+Alt+K", "ctrl+k", "Ctrl+J", "Ctrl+K "}) {
    auto replaced = replace_quick_shortcut(app, true, "", refused);
    ASSERT_FALSE(replaced) << refused;
    EXPECT_EQ(replaced.error(), "Выберите сочетание из списка.");
  }
  EXPECT_TRUE(app.shortcuts.empty());

  ASSERT_TRUE(replace_quick_shortcut(app, false, "", "Ctrl+Alt+K"));
  ASSERT_TRUE(replace_quick_shortcut(app, false, "Ctrl+Alt+K", "Ctrl+Alt+K"));
  EXPECT_EQ(app.shortcuts.size(), 1u);
  ASSERT_TRUE(replace_quick_shortcut(app, false, "Ctrl+Alt+K", "Ctrl+Alt+F9"));
  EXPECT_FALSE(is_shortcut_registered(app, "Ctrl+Alt+K"));
  EXPECT_TRUE(is_shortcut_registered(app, "Ctrl+Alt+F9"));
  // The empty text switches the palette's shortcut off.
  ASSERT_TRUE(replace_quick_shortcut(app, false, "Ctrl+Alt+F9", ""));
  EXPECT_TRUE(app.shortcuts.empty());
  EXPECT_FALSE(is_shortcut_registered(app, ""));
  EXPECT_FALSE(is_shortcut_registered(app, "not a shortcut"));
}

TEST(QuickShortcuts, FailuresLeaveTheRegistrationsAsTheyWere) {
  HeadlessApp app;
  ASSERT_TRUE(replace_quick_shortcut(app, true, "", "Ctrl+K"));

  // Held by another program: the message names it, the old one keeps working.
  app.shortcut_register_fails = {"Ctrl+Shift+K"};
  auto taken = replace_quick_shortcut(app, true, "Ctrl+K", "Ctrl+Shift+K");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(),
            "Не удалось зарегистрировать Ctrl+Shift+K. Возможно, сочетание уже занято. "
            "the key is grabbed by another client");
  EXPECT_TRUE(is_shortcut_registered(app, "Ctrl+K"));

  // The old one cannot be released: the new one is released again.
  app.shortcut_unregister_fails = {"Ctrl+K"};
  auto stuck = replace_quick_shortcut(app, true, "Ctrl+K", "Ctrl+Alt+L");
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error(), "unregistering failed");
  EXPECT_TRUE(is_shortcut_registered(app, "Ctrl+K"));
  EXPECT_FALSE(is_shortcut_registered(app, "Ctrl+Alt+L"));
  EXPECT_EQ(app.shortcuts.size(), 1u);

  // An old text that is not registered is nothing to release.
  ASSERT_TRUE(replace_quick_shortcut(app, true, "Ctrl+Shift+K", "Ctrl+Alt+L"));
  EXPECT_EQ(app.shortcuts.size(), 2u);
}

TEST(QuickShortcuts, AFailedSettingsWriteRestoresThePreviousShortcut) {
  HeadlessApp app;
  ErrorLines errors;
  ASSERT_TRUE(replace_quick_shortcut(app, true, "", "Ctrl+K"));
  std::vector<std::string> stored;
  auto store_ok = [&](const std::string& value) {
    stored.push_back(value);
    return ok();
  };
  auto store_fails = [&](const std::string&) -> Status { return fail("disk I/O error"); };

  ASSERT_TRUE(change_quick_shortcut(app, true, "Ctrl+K", "", store_ok));
  EXPECT_EQ(stored, std::vector<std::string>{""});
  EXPECT_TRUE(app.shortcuts.empty());

  auto failed = change_quick_shortcut(app, true, "", "Ctrl+Alt+L", store_fails);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "disk I/O error");
  EXPECT_TRUE(app.shortcuts.empty());  // nothing was registered before

  ASSERT_TRUE(replace_quick_shortcut(app, true, "", "Ctrl+K"));
  failed = change_quick_shortcut(app, true, "Ctrl+K", "Ctrl+Shift+K", store_fails);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(is_shortcut_registered(app, "Ctrl+K"));
  EXPECT_FALSE(is_shortcut_registered(app, "Ctrl+Shift+K"));
  EXPECT_TRUE(errors.lines.empty());

  // The undo itself fails (the previous shortcut was taken meanwhile): a rollback line.
  app.shortcut_register_fails = {"Ctrl+K"};
  failed = change_quick_shortcut(app, true, "Ctrl+K", "Ctrl+Alt+L", store_fails);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "disk I/O error");
  EXPECT_EQ(errors.lines, std::vector<std::string>{
                              "Shortcut rollback: Не удалось зарегистрировать Ctrl+K. Возможно, "
                              "сочетание уже занято. the key is grabbed by another client\n"});
}

}  // namespace
}  // namespace cutloom::desktop
