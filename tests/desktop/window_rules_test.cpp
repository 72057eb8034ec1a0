/*
 * Checks the window, navigation, notification and path-opening rules against a HeadlessApp instead
 * of a real display. A test sets a window's flags or names steps in `failing`, calls a rule, then
 * reads back what was recorded: flags and `calls` on a window, `events` and `opened` on the app.
 * Records add up within one app, so an unchanged count after a later call shows that it sent or
 * opened nothing.
 */
#include "desktop/window_rules.h"

#include <gtest/gtest.h>

#include "shell/state_registry.h"
#include "support/headless_shell.h"

namespace cutloom::desktop {
namespace {

using shell::WindowEvent;
using testing::HeadlessApp;

// The handler reports its refusal through the event's close_prevented, so tests keep the event in
// a variable and read it after the call.
WindowEvent close_request() { return {WindowEvent::Kind::kCloseRequested}; }
WindowEvent focus(bool gained) { return {WindowEvent::Kind::kFocused, gained}; }

TEST(WindowRules, CloseRequestsAreRefusedAndHideEveryWindowButStartup) {
  HeadlessApp app;
  for (const char* label : {"main", "launcher", "switcher", "startup"}) {
    auto& window = app.win(label);
    window.visible = true;
    auto event = close_request();
    handle_window_event(window, event);
    EXPECT_TRUE(event.close_prevented) << label;
    // Every window was set visible above, so true is expected for "startup" alone. The std::string
    // makes this a comparison of text, not of pointers.
    EXPECT_EQ(window.visible, std::string(label) == "startup") << label;
  }
  // A failing hide is swallowed and the close is still refused.
  app.win("main").failing = {"hide"};
  auto event = close_request();
  handle_window_event(app.win("main"), event);
  EXPECT_TRUE(event.close_prevented);
}

TEST(WindowRules, PalettesHideOnFocusLossOnlyWhenVisible) {
  HeadlessApp app;
  app.win("launcher").visible = true;
  app.win("main").visible = true;
  // Three cases in one loop: a visible palette, a palette that was never shown, and a visible
  // window that is no palette.
  for (const char* label : {"launcher", "switcher", "main"}) {
    auto lost = focus(false);
    handle_window_event(app.win(label), lost);
    EXPECT_FALSE(lost.close_prevented);
  }
  EXPECT_FALSE(app.win("launcher").visible);
  // An empty call list says more than a false flag: no hide was even attempted.
  EXPECT_EQ(app.win("switcher").calls, std::vector<std::string>{});  // already hidden
  EXPECT_TRUE(app.win("main").visible);

  // Gaining the focus, or a failed visibility query, hides nothing.
  app.win("switcher").visible = true;
  auto gained = focus(true);
  handle_window_event(app.win("switcher"), gained);
  // The query fails while the flag stays true, so the window counts as unknown and must be left
  // alone.
  app.win("switcher").failing = {"visible"};
  auto lost = focus(false);
  handle_window_event(app.win("switcher"), lost);
  EXPECT_TRUE(app.win("switcher").visible);
}

TEST(MainWindow, ShowsRestoresFocusesThenNavigatesOnlyWithARoute) {
  HeadlessApp app;
  auto& main = app.win("main");
  main.minimized = true;
  main.failing = {"show"};  // each step is still tried
  show_main_window(app, "library");
  // The failing "show" is listed too, since `calls` holds attempts, and the order is part of the
  // rule.
  EXPECT_EQ(main.calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
  EXPECT_FALSE(main.minimized);
  EXPECT_TRUE(main.focused);
  // Fatal on purpose: the lines below index events[0].
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].target, "*");
  EXPECT_EQ(app.events[0].event, "navigate");
  EXPECT_EQ(app.events[0].payload, "library");

  show_main_window(app, std::nullopt);
  EXPECT_EQ(app.events.size(), 1u);

  // A second start brings the window forward without a section, whatever its arguments.
  main.focused = false;
  on_second_instance(app, {"cutloom-desktop", "--background"}, "/tmp");
  EXPECT_TRUE(main.focused);
  EXPECT_EQ(app.events.size(), 1u);

  app.remove_window("main");
  show_main_window(app, "home");  // nothing to show, nothing sent
  EXPECT_EQ(app.events.size(), 1u);
}

TEST(MainWindow, TheStartupFlowKeepsTheRouteAndShowsNothing) {
  HeadlessApp app;
  // Filled by the deferral below. Its true answer tells show_main_window that the request was
  // taken over, so the window is left untouched.
  std::optional<std::string> remembered;
  app.state().emplace<MainRouteDeferral>(
      MainRouteDeferral{[&](shell::App&, const std::optional<std::string>& route) {
        if (route) remembered = route;
        return true;
      }});
  show_main_window(app, "home");
  // This call reaches the deferral without a route; the `if (route)` there keeps "home" from being
  // overwritten.
  show_main_window(app, std::nullopt);
  EXPECT_EQ(remembered, "home");
  EXPECT_TRUE(app.win("main").calls.empty());
  EXPECT_TRUE(app.events.empty());
}

TEST(Notifications, OnlyTapsOnTheProgramsFeaturesOpenASection) {
  // An empty `route` means that no event is sent and the main window stays hidden. An absent
  // `extra` and an empty object are separate cases.
  struct Case {
    const char* action;
    std::optional<nlohmann::json> extra;
    std::optional<std::string> route;
  };
  const Case cases[] = {
      {"tap", nlohmann::json{{"feature", "desktop-update"}}, "settings"},
      {"tap", nlohmann::json{{"feature", "unassigned"}, {"session", 4}}, "activity"},
      {"tap", nlohmann::json{{"feature", "other"}}, std::nullopt},
      {"tap", nlohmann::json{{"feature", 3}}, std::nullopt},
      {"tap", nlohmann::json{{"kind", "unassigned"}}, std::nullopt},
      {"tap", nlohmann::json::object(), std::nullopt},
      {"tap", std::nullopt, std::nullopt},
      {"dismiss", nlohmann::json{{"feature", "unassigned"}}, std::nullopt},
      {"Tap", nlohmann::json{{"feature", "unassigned"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new app for each case, so the event count and the main window's visibility start from
    // nothing.
    HeadlessApp app;
    handle_notification_action(app, {c.action, c.extra});
    if (c.route) {
      ASSERT_EQ(app.events.size(), 1u) << c.action;
      EXPECT_EQ(app.events[0].payload, *c.route);
      EXPECT_TRUE(app.win("main").visible);
    } else {
      EXPECT_TRUE(app.events.empty()) << c.action << " " << (c.extra ? c.extra->dump() : "-");
      EXPECT_FALSE(app.win("main").visible);
    }
  }
}

TEST(ShellOpenPath, GivesTheUsersMessageWhenNothingOpensThePath) {
  HeadlessApp app;
  EXPECT_TRUE(shell_open_path(app, "/projects/a.blend"));
  EXPECT_EQ(app.opened, std::vector<std::string>{"/projects/a.blend"});
  app.open_fails = {"/missing"};
  // The explicit length 4 keeps the NUL and the "b" after it; without it the string would end at
  // "/a".
  for (std::string path : {std::string("/missing"), std::string(), std::string("/a\0b", 4)}) {
    auto opened = shell_open_path(app, path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(),
              "Windows не смогла открыть файл или папку. Проверьте путь и программу по умолчанию.");
  }
  // Still only the first path: none of the three refused ones was recorded as opened.
  EXPECT_EQ(app.opened.size(), 1u);
}

}  // namespace
}  // namespace cutloom::desktop
