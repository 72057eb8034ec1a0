// HeadlessApp: the shell for tests. It implements the application handle without any
// toolkit and records what the back end asked of it: windows shown, hidden, focused and
// placed, events emitted (to all or to one window), the tray and its menu, shortcuts
// registered, notifications sent and files opened. Failures of single operations can be
// injected to drive the error paths. Calls run on the calling thread (run_on_loop runs
// the work at once); tests that need a real loop thread use LoopDispatcher directly.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/state_registry.h"

namespace cutloom::testing {

// The eight bytes that open every PNG file: enough for the headless tray's image check.
inline const std::vector<std::uint8_t> kPngSignature = {0x89, 'P',  'N',  'G',
                                                        '\r', '\n', 0x1a, '\n'};

// One channel message as the shell would deliver it to a window's page.
struct ChannelDelivery {
  std::string window;
  nlohmann::json message;
  // The message as the page receives it, keys in the order sent.
  std::string text;
};

struct EmittedEvent {
  std::string target;  // "*" for all windows, else a window label
  std::string event;
  nlohmann::json payload;
  // The payload as the page receives it, keys in the order sent.
  std::string text;
};

class HeadlessWindow : public shell::Window {
 public:
  explicit HeadlessWindow(std::string label, shell::PhysicalSize size = {800, 600},
                          double scale = 1.0);

  const std::string& label() const override { return label_; }
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status set_focus() override;
  Result<bool> is_visible() override;
  Result<bool> is_focused() override;
  Result<shell::PhysicalSize> outer_size() override;
  Result<double> scale_factor() override;
  Status set_outer_position(shell::PhysicalPosition position) override;
  Status destroy() override;
  Status emit(std::string_view event, const shell::Payload& payload) override;

  // State, for assertions and set-up.
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool destroyed = false;
  shell::PhysicalSize size;
  double scale = 1.0;
  std::optional<shell::PhysicalPosition> position;
  // The operations asked, in order: "show", "hide", "unminimize", "focus", "move".
  std::vector<std::string> calls;
  // Names of operations ("show", "hide", "focus", "visible", "focused", "size",
  // "scale", "move", "emit") that fail with "<name> failed".
  std::set<std::string> failing;
  std::vector<EmittedEvent>* event_log = nullptr;

 private:
  Status step(const std::string& name);
  std::string label_;
};

class HeadlessMenuItem : public shell::MenuItem {
 public:
  HeadlessMenuItem(std::string id, std::string text, bool enabled)
      : text(std::move(text)), enabled(enabled), id_(std::move(id)) {}
  const std::string& id() const override { return id_; }
  Status set_text(std::string value) override;
  Status set_enabled(bool value) override;

  std::string text;
  bool enabled;
  bool fail_changes = false;

 private:
  std::string id_;
};

class HeadlessSubmenu : public shell::Submenu {
 public:
  HeadlessSubmenu(std::string id, std::string text, bool enabled,
                  std::vector<std::shared_ptr<shell::MenuItem>> items)
      : text(std::move(text)), enabled(enabled), children(std::move(items)), id_(std::move(id)) {}
  const std::string& id() const override { return id_; }
  Status set_text(std::string value) override;
  Status set_enabled(bool value) override;
  Result<std::vector<std::shared_ptr<shell::MenuItem>>> items() override;
  Status remove(const std::shared_ptr<shell::MenuItem>& item) override;
  Status append(const std::shared_ptr<shell::MenuItem>& item) override;

  // The children's ids and texts, for assertions.
  std::vector<std::string> texts() const;

  std::string text;
  bool enabled;
  std::vector<std::shared_ptr<shell::MenuItem>> children;
  bool fail_items = false;
  bool fail_remove = false;
  int fail_append_after = -1;  // appends that succeed before the next one fails

 private:
  std::string id_;
};

class HeadlessApp : public shell::App {
 public:
  // Creates the four windows with the outer sizes of their definitions.
  HeadlessApp();

  std::shared_ptr<shell::Window> window(std::string_view label) override;
  Status emit(std::string_view event, const shell::Payload& payload) override;
  // Recorded in channel_messages; fails like a page that has gone for a window that is
  // missing, destroyed or listed in channel_fails.
  Status send_channel_message(std::string_view window, std::uint64_t channel, std::uint64_t index,
                              const shell::Payload* message) override;
  shell::StateRegistry& state() override { return registry_; }
  Result<std::shared_ptr<shell::MenuItem>> create_menu_item(std::string id, std::string text,
                                                            bool enabled) override;
  Result<std::shared_ptr<shell::Submenu>> create_submenu(
      std::string id, std::string text, bool enabled,
      std::vector<std::shared_ptr<shell::MenuItem>> items) override;
  Status create_tray(shell::TrayIconSpec spec) override;
  bool is_shortcut_registered(std::string_view shortcut) override;
  Status register_shortcut(std::string_view shortcut, shell::ShortcutHandler handler) override;
  Status unregister_shortcut(std::string_view shortcut) override;
  Status notify(const shell::Notification& notification) override;
  void set_notification_action_listener(shell::NotificationActionListener listener) override;
  Result<shell::PhysicalPosition> cursor_position() override;
  Result<std::optional<shell::Monitor>> monitor_at(shell::PhysicalPosition point) override;
  Result<std::optional<std::string>> open_dialog(const shell::OpenDialogOptions& options) override;
  Result<std::optional<std::string>> save_dialog(const shell::SaveDialogOptions& options) override;
  Status open_with_default(std::string_view path_or_uri) override;
  std::string version() const override { return "0.8.5"; }
  Status run_on_loop(std::function<void()> fn) override;
  // Runs fn at once, as run_on_loop does (tests see its effect when the call returns),
  // unless `hold_posts` is set: then it is queued until run_posted().
  void post_to_loop(std::function<void()> fn) override;
  void run_posted();
  void exit(int code) override;

  HeadlessWindow& win(const std::string& label) { return *windows.at(label); }
  void remove_window(const std::string& label) { windows.erase(label); }
  // Presses (or releases) a registered shortcut as the desktop would.
  void press(const std::string& shortcut,
             shell::ShortcutState state = shell::ShortcutState::kPressed);
  // Clicks a tray menu item or sends a tray icon event through the registered handlers.
  void click_menu(const std::string& id);
  void tray_event(const shell::TrayEvent& event);
  void notification_action(const shell::NotificationAction& action);

  std::map<std::string, std::shared_ptr<HeadlessWindow>> windows;
  std::vector<EmittedEvent> events;
  std::vector<ChannelDelivery> channel_messages;
  std::set<std::string> channel_fails;  // window labels
  std::optional<shell::TrayIconSpec> tray;
  std::map<std::string, shell::ShortcutHandler> shortcuts;  // by canonical text
  std::set<std::string> shortcut_register_fails;            // canonical texts
  std::set<std::string> shortcut_unregister_fails;
  std::vector<shell::Notification> notifications;
  shell::NotificationActionListener action_listener;
  std::vector<std::string> opened;
  std::set<std::string> open_fails;
  std::optional<shell::PhysicalPosition> cursor;  // nothing: the query fails
  std::vector<shell::Monitor> monitors;
  std::optional<int> exit_code;
  bool hold_posts = false;
  std::vector<std::function<void()>> posted;
  int loop_waits = 0;  // calls of run_on_loop
  bool fail_menu_creation = false;
  bool fail_tray = false;

 private:
  shell::StateRegistry registry_;
};

}  // namespace cutloom::testing
