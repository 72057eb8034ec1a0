// The Win32 shell under Wine: work carried onto its message loop from other threads and
// refused once the loop has ended, the program's four windows as the configuration makes
// them, close requests and focus reaching the window rule, hot keys with their codes and
// a combination another program holds, and the tray's menu items.
#include <windows.h>

#include <shellapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "config/app_config.h"
#include "shell/win32/win32_app.h"
#include "shell/win32/win32_input.h"
#include "shell/win32/win32_tray.h"

namespace cutloom::shell {
namespace {

class NoOpener final : public platform::ShellOpener {
 public:
  Status shell_open_path(std::string_view) override { return ok(); }
};

std::unique_ptr<Win32App> make_app(WindowEventRule rule = {}) {
  auto context = config::build_app_context();
  EXPECT_TRUE(context) << context.error();
  Win32ShellOptions options;
  options.context = *context;
  options.window_event_rule = std::move(rule);
  options.opener = std::make_shared<NoOpener>();
  auto made = Win32App::create(std::move(options));
  EXPECT_TRUE(made) << made.error();
  return made ? std::move(*made) : nullptr;
}

TEST(Win32Shell, WorkFromOtherThreadsRunsOnTheLoopInOrderAndIsRefusedOnceItEnded) {
  auto app = make_app();
  ASSERT_TRUE(app);
  const auto loop_thread = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<int> exit_callbacks{0};
  std::thread worker([&] {
    app->post_to_loop([&] { order.push_back(1); });
    auto waited = app->run_on_loop([&] {
      EXPECT_EQ(std::this_thread::get_id(), loop_thread);
      order.push_back(2);
    });
    EXPECT_TRUE(waited) << waited.error();
    app->exit(7);
  });
  int code = app->run([&](App&, bool exiting) {
    EXPECT_TRUE(exiting);
    ++exit_callbacks;
  });
  worker.join();
  EXPECT_EQ(code, 7);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(exit_callbacks, 1);

  // Afterwards nothing waits for a loop that will never run again.
  auto late = app->run_on_loop([&] { order.push_back(3); });
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), kLoopEndedText);
  app->post_to_loop([&] { order.push_back(4); });
  EXPECT_EQ(order.size(), 2u);
}

TEST(Win32Shell, TheFourWindowsStartHiddenWithTheirTitlesSizesAndStyles) {
  auto app = make_app();
  ASSERT_TRUE(app);
  struct Expected {
    const char* label;
    const wchar_t* title;
    LONG width, height;
    bool frameless, tool;
  };
  const Expected expected[] = {
      {"main", L"Cutloom Desktop", 1380, 880, false, false},
      {"startup", L"Запуск Cutloom", 420, 210, true, false},
      {"switcher", L"Быстрый доступ Cutloom", 540, 448, true, true},
      {"launcher", L"Быстрый запуск Cutloom", 585, 365, true, true},
  };
  const double scale = GetDpiForSystem() / 96.0;
  for (const auto& want : expected) {
    SCOPED_TRACE(want.label);
    auto window = app->window(want.label);
    ASSERT_TRUE(window);
    auto* native = dynamic_cast<Win32Window*>(window.get());
    ASSERT_NE(native, nullptr);
    HWND hwnd = native->handle();
    EXPECT_FALSE(IsWindowVisible(hwnd));
    wchar_t title[128] = {};
    GetWindowTextW(hwnd, title, 128);
    EXPECT_STREQ(title, want.title);
    RECT client{};
    GetClientRect(hwnd, &client);
    // The system keeps a window that is larger than the screen within it.
    const bool fits = std::lround(want.width * scale) < GetSystemMetrics(SM_CXSCREEN) &&
                      std::lround(want.height * scale) < GetSystemMetrics(SM_CYSCREEN);
    if (fits) {
      EXPECT_EQ(client.right, std::lround(want.width * scale));
      EXPECT_EQ(client.bottom, std::lround(want.height * scale));
    } else {
      EXPECT_LE(client.right, std::lround(want.width * scale));
      EXPECT_LE(client.bottom, std::lround(want.height * scale));
    }
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    const LONG ex_style = GetWindowLongW(hwnd, GWL_EXSTYLE);
    EXPECT_EQ((style & WS_CAPTION) == 0, want.frameless);
    EXPECT_EQ((style & WS_THICKFRAME) == 0, want.frameless);
    EXPECT_EQ((ex_style & WS_EX_TOOLWINDOW) != 0, want.tool);
    EXPECT_EQ((ex_style & WS_EX_TOPMOST) != 0, want.tool);
  }
  EXPECT_EQ(app->window("settings"), nullptr);
  // The main window has the program's icon from the executable's resources.
  auto main = app->window("main");
  HWND hwnd = dynamic_cast<Win32Window*>(main.get())->handle();
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0)), app->icon(false));
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0)),
            app->icon(true));
}

TEST(Win32Shell, TheMainWindowKeepsItsMinimumSizeAndPalettesMoveWhereTheyAreSent) {
  auto app = make_app();
  ASSERT_TRUE(app);
  auto main = app->window("main");
  HWND hwnd = dynamic_cast<Win32Window*>(main.get())->handle();
  ASSERT_TRUE(main->show());
  // A user's drag goes through the size limits; SetWindowPos by code does not.
  MINMAXINFO limits{};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  const double scale = GetDpiForSystem() / 96.0;
  EXPECT_GE(limits.ptMinTrackSize.x, std::lround(940 * scale));
  EXPECT_GE(limits.ptMinTrackSize.y, std::lround(620 * scale));
  EXPECT_LT(limits.ptMinTrackSize.x, std::lround(1380 * scale));

  auto palette = app->window("switcher");
  ASSERT_TRUE(palette->set_outer_position({120, 80}));
  RECT frame{};
  GetWindowRect(dynamic_cast<Win32Window*>(palette.get())->handle(), &frame);
  EXPECT_EQ(frame.left, 120);
  EXPECT_EQ(frame.top, 80);
  auto size = palette->outer_size();
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, static_cast<std::uint32_t>(frame.right - frame.left));
}

TEST(Win32Shell, CloseRequestsReachTheRuleWhichMayKeepTheWindow) {
  std::vector<std::string> closes;
  auto app = make_app([&](Window& window, WindowEvent& event) {
    if (event.kind != WindowEvent::Kind::kCloseRequested) return;
    closes.push_back(window.label());
    if (window.label() == "main") {
      event.prevent_close();
      (void)window.hide();
    }
  });
  ASSERT_TRUE(app);
  auto main = app->window("main");
  auto startup = app->window("startup");
  ASSERT_TRUE(main->show());
  HWND main_hwnd = dynamic_cast<Win32Window*>(main.get())->handle();
  SendMessageW(main_hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(main_hwnd));
  EXPECT_FALSE(*main->is_visible());
  SendMessageW(dynamic_cast<Win32Window*>(startup.get())->handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(app->window("startup"), nullptr);
  EXPECT_EQ(closes, (std::vector<std::string>{"main", "startup"}));
  // A window that is gone says so instead of acting on a stale handle.
  auto shown = startup->show();
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error(), "the window startup was destroyed");
}

TEST(Win32Shell, HotKeyCodesOfTheShortcutNotation) {
  struct Case {
    const char* text;
    UINT modifiers;
    UINT key;
  };
  const Case cases[] = {
      {"Ctrl+Alt+K", MOD_CONTROL | MOD_ALT, 'K'},
      {"Ctrl+Shift+5", MOD_CONTROL | MOD_SHIFT, '5'},
      {"Super+Space", MOD_WIN, VK_SPACE},
      {"Alt+F9", MOD_ALT, VK_F9},
      {"Ctrl+F24", MOD_CONTROL, VK_F24},
      {"Ctrl+Alt+PageDown", MOD_CONTROL | MOD_ALT, VK_NEXT},
      {"Ctrl+Right", MOD_CONTROL, VK_RIGHT},
      {"Ctrl+Enter", MOD_CONTROL, VK_RETURN},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.text);
    auto parsed = parse_shortcut(one.text);
    ASSERT_TRUE(parsed) << parsed.error();
    auto code = hot_key_code(*parsed);
    EXPECT_EQ(code.modifiers, one.modifiers | MOD_NOREPEAT);
    EXPECT_EQ(code.key, one.key);
  }
}

TEST(Win32Shell, AHotKeyReachesItsHandlerAndOneAnotherProgramHoldsIsRefused) {
  auto app = make_app();
  ASSERT_TRUE(app);
  std::vector<std::string> pressed;
  ASSERT_TRUE(app->register_shortcut("ctrl+alt+k",
                                     [&](App&, const std::string& shortcut, ShortcutState state) {
                                       EXPECT_EQ(state, ShortcutState::kPressed);
                                       pressed.push_back(shortcut);
                                     }));
  EXPECT_TRUE(app->is_shortcut_registered("Ctrl+Alt+K"));
  auto twice = app->register_shortcut("Ctrl+Alt+K", {});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "Ctrl+Alt+K is already registered");

  // Another thread's window stands for another program that holds a combination.
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    HWND other = CreateWindowExW(0, L"STATIC", L"holder", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    held = RegisterHotKey(other, 1, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, 'J') != FALSE;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    UnregisterHotKey(other, 1);
    DestroyWindow(other);
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto taken = app->register_shortcut("Ctrl+Alt+J", {});
  release = true;
  holder.join();
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "the key combination Ctrl+Alt+J is taken by another program");
  EXPECT_FALSE(app->is_shortcut_registered("Ctrl+Alt+J"));

  // The system's press arrives as WM_HOTKEY with the registration's id, the first one.
  SendMessageW(app->loop_window(), WM_HOTKEY, 1, 0);
  EXPECT_EQ(pressed, (std::vector<std::string>{"Ctrl+Alt+K"}));
  ASSERT_TRUE(app->unregister_shortcut("Ctrl+Alt+K"));
  EXPECT_FALSE(app->is_shortcut_registered("Ctrl+Alt+K"));
  SendMessageW(app->loop_window(), WM_HOTKEY, 1, 0);
  EXPECT_EQ(pressed.size(), 1u);
  // Free again, so a later registration (a rollback to the old shortcut) succeeds.
  EXPECT_TRUE(app->register_shortcut("Ctrl+Alt+K", {}));
}

TEST(Win32Shell, SubmenusKeepTheirItemsAndMenuTextsShowAmpersands) {
  auto app = make_app();
  ASSERT_TRUE(app);
  auto first = app->create_menu_item("recent:1", "Blender", true);
  auto second = app->create_menu_item("recent:2", "Krita", false);
  ASSERT_TRUE(first && second);
  auto submenu = app->create_submenu("recents", "Недавние", true, {*first});
  ASSERT_TRUE(submenu);
  ASSERT_TRUE((*submenu)->append(*second));
  EXPECT_THAT(*(*submenu)->items(), testing::ElementsAre(*first, *second));
  ASSERT_TRUE((*submenu)->remove(*first));
  EXPECT_THAT(*(*submenu)->items(), testing::ElementsAre(*second));
  auto plain_items = (*first)->set_text("x");
  EXPECT_TRUE(plain_items);
  auto* plain = dynamic_cast<Submenu*>(first->get());
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->items());
  EXPECT_EQ(menu_text("Rock & Roll"), L"Rock && Roll");
}

}  // namespace
}  // namespace cutloom::shell

namespace cutloom::shell {
namespace {

// What the notification area sends the icon's window, as the shell asked it to.
constexpr UINT kTrayMessage = WM_APP + 3;

TEST(Win32Shell, TheTrayIconReportsClicksAndABalloonsClickCarriesItsData) {
  auto app = make_app();
  ASSERT_TRUE(app);
  std::vector<TrayEvent> events;
  std::vector<NotificationAction> actions;
  app->set_notification_action_listener(
      [&](App&, const NotificationAction& action) { actions.push_back(action); });
  // Before there is an icon, there is nowhere to show a balloon.
  EXPECT_FALSE(app->notify({"Cutloom", "text", nlohmann::json::object()}));

  auto exit = app->create_menu_item("exit", "Выход", true);
  ASSERT_TRUE(exit);
  TrayIconSpec spec;
  spec.id = "cutloom";
  spec.tooltip = "Cutloom Desktop";
  spec.menu = {nullptr, *exit};
  spec.on_icon = [&](App&, const TrayEvent& event) { events.push_back(event); };
  ASSERT_TRUE(app->create_tray(std::move(spec)));

  HWND loop = app->loop_window();
  SendMessageW(loop, kTrayMessage, 1, WM_LBUTTONDOWN);
  SendMessageW(loop, kTrayMessage, 1, WM_LBUTTONUP);
  SendMessageW(loop, kTrayMessage, 1, WM_LBUTTONDBLCLK);
  SendMessageW(loop, kTrayMessage, 1, WM_MBUTTONUP);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].state, ButtonState::kDown);
  EXPECT_EQ(events[1].kind, TrayEvent::Kind::kClick);
  EXPECT_EQ(events[1].button, MouseButton::kLeft);
  EXPECT_EQ(events[1].state, ButtonState::kUp);
  EXPECT_EQ(events[2].kind, TrayEvent::Kind::kDoubleClick);
  EXPECT_EQ(events[3].button, MouseButton::kMiddle);

  // A click on a balloon hands over that notification's data, once.
  ASSERT_TRUE(app->notify({"Сессия без проекта", "Blender", {{"feature", "unassigned"}}}));
  SendMessageW(loop, kTrayMessage, 1, NIN_BALLOONUSERCLICK);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].action_id, "tap");
  ASSERT_TRUE(actions[0].extra);
  EXPECT_EQ(*actions[0].extra, (nlohmann::json{{"feature", "unassigned"}}));
  // A balloon that timed out is forgotten: a later click carries no stale data.
  ASSERT_TRUE(app->notify({"Цель недели", "10 ч", {{"feature", "goal"}}}));
  SendMessageW(loop, kTrayMessage, 1, NIN_BALLOONTIMEOUT);
  SendMessageW(loop, kTrayMessage, 1, NIN_BALLOONUSERCLICK);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_FALSE(actions[1].extra);
}

}  // namespace
}  // namespace cutloom::shell
