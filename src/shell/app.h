// The application handle: what the back end may ask of the desktop shell.
//
// Command bodies, setup, the tray, the palettes and the tracker thread receive an `App&`
// and reach the windows (by label), events to pages, the tray menu, the global
// shortcuts, notifications, file dialogs and the state registry through it. Two shells
// implement it: the GTK/WebKitGTK one of the program (src/shell/gtk) and the headless one
// of the tests (tests/support/headless_shell.h), which records what it was asked.
//
// Threads: every call may be made from any thread. Operations that touch the toolkit are
// carried out on the event-loop thread; a caller on another thread waits for them, and
// once the loop has ended they fail at once with kLoopEndedText. Callers must not hold
// the tracker lock while making a call that waits for the loop (the loop may itself be
// waiting for that lock in a handler). No lock of the caller is taken here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/notification.h"

namespace cutloom::shell {

class App;
class StateRegistry;  // src/shell/state_registry.h

// Failure text of a call that arrives after the event loop has ended.
inline constexpr std::string_view kLoopEndedText = "the event loop is not running";

// An event's payload or a channel's message: its keys reach the page in the order they
// were built, as each record declares them.
using Payload = nlohmann::ordered_json;

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

// A monitor as placement needs it: the work area (without docked bars) in physical
// pixels and the scale factor.
struct Monitor {
  PhysicalPosition origin;
  PhysicalSize size;
  double scale_factor = 1.0;
};

// What the window rules see of a window event.
struct WindowEvent {
  enum class Kind { kCloseRequested, kFocused, kOther };
  Kind kind = Kind::kOther;
  bool focused = false;  // kFocused: gained (true) or lost (false)
  // Set by the window-event rule to keep the window from closing.
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};

// One of the program's windows, found by label. Shareable; every operation is carried
// out on the event-loop thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Status set_outer_position(PhysicalPosition position) = 0;
  // Destroying by code is not a close request and is not stopped by the window rules.
  virtual Status destroy() = 0;
  // An event to this window's page only.
  virtual Status emit(std::string_view event, const Payload& payload) = 0;
};

// A tray menu entry. Items and submenus are created first and then placed in a menu;
// changes made through the handle after that are carried out on the event-loop thread.
class MenuItem {
 public:
  virtual ~MenuItem() = default;
  virtual const std::string& id() const = 0;
  virtual Status set_text(std::string text) = 0;
  virtual Status set_enabled(bool enabled) = 0;
};

class Submenu : public MenuItem {
 public:
  virtual Result<std::vector<std::shared_ptr<MenuItem>>> items() = 0;
  virtual Status remove(const std::shared_ptr<MenuItem>& item) = 0;
  virtual Status append(const std::shared_ptr<MenuItem>& item) = 0;
};

// A menu entry at creation: an item, a submenu (both by handle) or a separator (null).
using MenuEntry = std::shared_ptr<MenuItem>;

enum class MouseButton { kLeft, kRight, kMiddle };
enum class ButtonState { kUp, kDown };

struct TrayEvent {
  enum class Kind { kClick, kDoubleClick, kEnter, kMove, kLeave };
  Kind kind = Kind::kClick;
  MouseButton button = MouseButton::kLeft;
  ButtonState state = ButtonState::kUp;
};

using TrayMenuHandler = std::function<void(App&, const std::string& item_id)>;
using TrayIconHandler = std::function<void(App&, const TrayEvent&)>;

struct TrayIconSpec {
  std::string id;
  std::string tooltip;
  std::vector<std::uint8_t> icon_png;  // decoded by the shell; a bad image is an error
  std::vector<MenuEntry> menu;         // top to bottom; null is a separator
  bool menu_on_left_click = false;
  TrayMenuHandler on_menu;
  TrayIconHandler on_icon;
};

enum class ShortcutState { kPressed, kReleased };
using ShortcutHandler = std::function<void(App&, const std::string& shortcut, ShortcutState state)>;

// A click on a notification: the action id ("tap" for the body) and, when the shell
// still knows it, the notification's extra data.
struct NotificationAction {
  std::string action_id;
  std::optional<nlohmann::json> extra;
};
using NotificationActionListener = std::function<void(App&, const NotificationAction&)>;

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct OpenDialogOptions {
  bool directory = false;
  std::vector<FileFilter> filters;
};

struct SaveDialogOptions {
  std::string default_path;
  std::vector<FileFilter> filters;
};

// A save dialog's answer to a name that already exists: the program writes no file over
// another, so it offers no replacing and the dialog stays open.
inline constexpr std::string_view kExistingFileText =
    "Файл с таким именем уже существует. Выберите другое имя.";

class App {
 public:
  virtual ~App() = default;

  // Windows by label; null when there is no such window (any more).
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  // An event to every window's page.
  virtual Status emit(std::string_view event, const Payload& payload) = 0;
  // Message `index` of a command's channel to a window's page (null: the end marker);
  // fails when the window or its page is gone. Waits for the event loop: a sender that
  // must not wait posts it there.
  virtual Status send_channel_message(std::string_view window, std::uint64_t channel,
                                      std::uint64_t index, const Payload* message) = 0;

  virtual StateRegistry& state() = 0;

  // Tray and menus.
  virtual Result<std::shared_ptr<MenuItem>> create_menu_item(std::string id, std::string text,
                                                             bool enabled) = 0;
  virtual Result<std::shared_ptr<Submenu>> create_submenu(
      std::string id, std::string text, bool enabled,
      std::vector<std::shared_ptr<MenuItem>> items) = 0;
  virtual Status create_tray(TrayIconSpec spec) = 0;

  // Global shortcuts in the notation "Ctrl+Alt+K" (src/shell/shortcut.h).
  virtual bool is_shortcut_registered(std::string_view shortcut) = 0;
  virtual Status register_shortcut(std::string_view shortcut, ShortcutHandler handler) = 0;
  virtual Status unregister_shortcut(std::string_view shortcut) = 0;

  // Notifications; clicks reach the listener registered at setup.
  virtual Status notify(const Notification& notification) = 0;
  virtual void set_notification_action_listener(NotificationActionListener listener) = 0;

  // Cursor and monitors, physical pixels. Nothing when the point is on no monitor.
  virtual Result<PhysicalPosition> cursor_position() = 0;
  virtual Result<std::optional<Monitor>> monitor_at(PhysicalPosition point) = 0;

  // Modal file dialogs; nothing when the user cancels.
  virtual Result<std::optional<std::string>> open_dialog(const OpenDialogOptions& options) = 0;
  virtual Result<std::optional<std::string>> save_dialog(const SaveDialogOptions& options) = 0;

  // Opens a file, folder or web address with the desktop's default handler.
  virtual Status open_with_default(std::string_view path_or_uri) = 0;

  // The program's version text.
  virtual std::string version() const = 0;

  // Carries fn out on the event-loop thread and waits for it; runs it directly when
  // called on that thread; fails with kLoopEndedText once the loop has ended.
  virtual Status run_on_loop(std::function<void()> fn) = 0;
  // Queues fn for the event-loop thread and returns at once, without waiting for it: for
  // threads that must never wait on the loop (the tracker thread's tray texts and
  // notifications, the single-instance guard's hand-overs). Dropped once the loop ended.
  virtual void post_to_loop(std::function<void()> fn) = 0;

  // Ends the event loop; the run callback then sees the exit event and the process ends
  // with the code.
  virtual void exit(int code) = 0;
};

}  // namespace cutloom::shell
