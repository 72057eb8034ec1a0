// Win32App: the desktop shell of the Windows build, on the Win32 API alone.
//
// It creates the four windows of the configuration (hidden, with the program's icon, the
// configured sizes and minimum sizes, frameless where the configuration says so), runs a
// message loop on the thread that made it, and implements the tray (a notification-area
// icon with a popup menu), global shortcuts (RegisterHotKey), notifications (the icon's
// balloon) and file dialogs. Pages need a web view (shell/page_view.h), which this shell
// has none of: the windows show their background only, and what would go to a page is
// dropped. Each concern has a file of its own in src/shell/win32: win32_app (the
// application, its loop and windows), win32_tray (menus, the icon, balloons), win32_input
// (shortcuts and dialogs).
//
// Created (and destroyed) on the program's main thread, which becomes the event-loop thread. Every
// App call from another thread is carried onto the loop through a LoopDispatcher (as a message to
// the shell's hidden loop window, so modal loops such as an open menu or a dialog still carry it
// out) and waited for; post_to_loop only queues.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "config/app_config.h"
#include "platform/shell_open.h"
#include "shell/app.h"
#include "shell/loop_dispatcher.h"
#include "shell/page_bridge.h"
#include "shell/page_view.h"
#include "shell/state_registry.h"

namespace cutloom::shell {

using WindowEventRule = std::function<void(Window&, WindowEvent&)>;
using RunEventCallback = std::function<void(App&, bool exiting)>;

struct Win32ShellOptions {
  config::Context context;
  WindowEventRule window_event_rule;
  std::shared_ptr<platform::ShellOpener> opener;
  // The icon group in the executable's resources that windows and the tray show.
  int icon_resource = 32512;
};

class Win32Window;
class Win32Tray;

class Win32App final : public App {
 public:
  static Result<std::unique_ptr<Win32App>> create(Win32ShellOptions options);
  ~Win32App() override;

  // Serves the shell's own commands for the command layer (after its permission check).
  ShellCommandServer shell_command_server() {
    return [this](const std::string& window, const std::string& command,
                  const nlohmann::json& arguments, PageAnswerFn answer) {
      answer_shell_command(*this, subscriptions_, window, command, arguments, std::move(answer));
    };
  }
  // Runs the message loop until exit() (or the end of the user's session); the callback
  // sees the exit event before the loop ends. Returns the exit code.
  int run(RunEventCallback on_exit);

  std::shared_ptr<Window> window(std::string_view label) override;
  Status emit(std::string_view event, const Payload& payload) override;
  Status send_channel_message(std::string_view window, std::uint64_t channel, std::uint64_t index,
                              const Payload* message) override;
  StateRegistry& state() override { return registry_; }
  Result<std::shared_ptr<MenuItem>> create_menu_item(std::string id, std::string text,
                                                     bool enabled) override;
  Result<std::shared_ptr<Submenu>> create_submenu(
      std::string id, std::string text, bool enabled,
      std::vector<std::shared_ptr<MenuItem>> items) override;
  Status create_tray(TrayIconSpec spec) override;
  bool is_shortcut_registered(std::string_view shortcut) override;
  Status register_shortcut(std::string_view shortcut, ShortcutHandler handler) override;
  Status unregister_shortcut(std::string_view shortcut) override;
  Status notify(const Notification& notification) override;
  void set_notification_action_listener(NotificationActionListener listener) override;
  Result<PhysicalPosition> cursor_position() override;
  Result<std::optional<Monitor>> monitor_at(PhysicalPosition point) override;
  Result<std::optional<std::string>> open_dialog(const OpenDialogOptions& options) override;
  Result<std::optional<std::string>> save_dialog(const SaveDialogOptions& options) override;
  Status open_with_default(std::string_view path_or_uri) override;
  std::string version() const override { return options_.context.config.version; }
  Status run_on_loop(std::function<void()> fn) override;
  void post_to_loop(std::function<void()> fn) override;
  void exit(int code) override;

  // Internal, for the windows and the tray (loop thread only).
  void on_window_event(Win32Window& window, WindowEvent& event);
  void on_notification_action(const NotificationAction& action);
  HICON icon(bool small) const { return small ? small_icon_ : large_icon_; }
  HWND loop_window() const { return loop_window_; }
  HINSTANCE instance() const { return instance_; }
  // The window whose focus a dialog is kept over; null when none of ours has it.
  HWND focused_window() const;

 private:
  explicit Win32App(Win32ShellOptions options);
  Status build();
  static LRESULT CALLBACK loop_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT on_loop_message(UINT message, WPARAM wparam, LPARAM lparam);
  void finish(int code);
  void on_hotkey(int id);

  Win32ShellOptions options_;
  HINSTANCE instance_ = nullptr;
  HWND loop_window_ = nullptr;
  HICON large_icon_ = nullptr;
  HICON small_icon_ = nullptr;
  LoopDispatcher dispatcher_;
  StateRegistry registry_;
  // Pages would listen to events through these; kept so the shell's commands answer alike.
  EventSubscriptions subscriptions_;
  std::map<std::string, std::shared_ptr<Win32Window>, std::less<>> windows_;
  std::unique_ptr<Win32Tray> tray_;
  struct HotKey {
    int id = 0;
    ShortcutHandler handler;
  };
  std::map<std::string, HotKey> shortcuts_;  // by canonical text
  int next_hotkey_ = 1;
  NotificationActionListener action_listener_;
  RunEventCallback on_exit_;
  bool exiting_ = false;
  int exit_code_ = 0;

  friend class Win32Tray;
};

// One window of the configuration. Its Window calls from other threads are carried onto
// the loop and waited for.
class Win32Window final : public Window, public std::enable_shared_from_this<Win32Window> {
 public:
  Win32Window(Win32App& app, const config::WindowConfig& config) : app_(app), config_(config) {}
  ~Win32Window() override = default;

  // Creates the native window, hidden (loop thread).
  Status build();

  const std::string& label() const override { return config_.label; }
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status set_focus() override;
  Result<bool> is_visible() override;
  Result<bool> is_focused() override;
  Result<PhysicalSize> outer_size() override;
  Result<double> scale_factor() override;
  Status set_outer_position(PhysicalPosition position) override;
  Status destroy() override;
  Status emit(std::string_view event, const Payload& payload) override;

  // Loop thread: destroys the native window, if it is still there.
  void destroy_now();
  // Loop thread: a bridge message for the page, dropped without a view.
  void deliver(const Payload& message) {
    if (view_) view_->deliver(message);
  }
  bool has_page() const { return view_ != nullptr; }
  HWND handle() const { return hwnd_; }
  // The window class's procedure (all of the program's windows share the class).
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  Status on_loop(const std::function<Status()>& fn);
  template <class T>
  Result<T> value_on_loop(const std::function<T()>& fn) {
    T value{};
    auto ran = on_loop([&]() -> Status {
      value = fn();
      return ok();
    });
    if (!ran) return fail(ran.error());
    return value;
  }
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);

  Win32App& app_;
  config::WindowConfig config_;
  HWND hwnd_ = nullptr;
  HBRUSH background_ = nullptr;
  std::unique_ptr<PageView> view_;  // none in this build
};

// The style bits a window of this configuration is made with: a frameless window is a
// popup, one that is not resizable has no sizing border or maximise box, a tool window
// stays off the taskbar. Pure; for the tests too.
struct WindowStyle {
  DWORD style = 0;
  DWORD ex_style = 0;
};
WindowStyle window_style(const config::WindowConfig& config);

}  // namespace cutloom::shell
