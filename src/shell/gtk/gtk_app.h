// GtkApp: the desktop shell of the Linux build, GTK 3 with WebKitGTK 4.1.
//
// It creates the four windows of the configuration (hidden, dark before the page
// paints), serves the embedded pages from the cutloom:// scheme with the content
// security policy, carries page messages to the command entry with the calling
// window's label, delivers events and channel messages to pages, and implements the
// tray (a StatusNotifierItem over D-Bus, or GtkStatusIcon for XEmbed trays), global shortcuts
// (keybinder), notifications (libnotify) and file dialogs. Each concern has a file of its own in
// src/shell/gtk: gtk_window (windows and pages), gtk_scheme (the page server), gtk_tray,
// gtk_shortcuts, gtk_notifications, gtk_dialogs; this file holds the application, its loop and its
// events. Created and run on the main thread, which becomes the event-loop thread; every App call
// from another thread is carried onto it through a LoopDispatcher and waited for, except
// post_to_loop, which only queues.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "config/app_config.h"
#include "platform/shell_open.h"
#include "shell/app.h"
#include "shell/assets.h"
#include "shell/loop_dispatcher.h"
#include "shell/page_bridge.h"
#include "shell/page_road.h"
#include "shell/state_registry.h"

namespace cutloom::shell {

using WindowEventRule = std::function<void(Window&, WindowEvent&)>;
using RunEventCallback = std::function<void(App&, bool exiting)>;

struct GtkShellOptions {
  config::Context context;
  const EmbeddedAssetTable* assets = nullptr;
  WindowEventRule window_event_rule;
  // The desktop's default handlers, for open_with_default and for web links.
  std::shared_ptr<platform::ShellOpener> opener;
  // Empty in release builds: only development builds load pages from a dev server.
  std::string development_origin;
};

class ShellWindow;
class ShellTray;

class GtkApp final : public App {
 public:
  // gtk_init must have been called. Creates the windows, all hidden.
  static Result<std::unique_ptr<GtkApp>> create(GtkShellOptions options);
  ~GtkApp() override;

  void set_command_entry(CommandEntry entry) { road_.set_entry(std::move(entry)); }
  // Serves the shell's own commands for the command layer (after its permission check).
  void serve_shell_command(const std::string& window, const std::string& command,
                           const nlohmann::json& arguments, PageAnswerFn answer);
  ShellCommandServer shell_command_server() {
    return [this](const std::string& window, const std::string& command,
                  const nlohmann::json& arguments, PageAnswerFn answer) {
      serve_shell_command(window, command, arguments, std::move(answer));
    };
  }
  // Runs the event loop until exit(); the callback sees the exit event before the loop
  // ends. Returns the exit code.
  int run(RunEventCallback on_exit);

  // Runs an async function body in a window's page and hands over its value as text
  // (strings as they are, other values as JSON). For the end-to-end bridge probe.
  void run_page_script(const std::string& window, const std::string& body,
                       std::function<void(Result<std::string>)> done);

  std::shared_ptr<Window> window(std::string_view label) override;
  Status emit(std::string_view event, const nlohmann::json& payload) override;
  Status send_channel_message(std::string_view window, std::uint64_t channel, std::uint64_t index,
                              const nlohmann::json* message) override;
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

  // Internal, for the window and tray objects (loop thread only).
  void on_page_message(ShellWindow& window, std::string text, PageAnswerFn answer);
  void on_window_event(ShellWindow& window, WindowEvent& event);
  void on_shortcut(const std::string& canonical);
  void on_tray_menu(const std::string& id);
  // The tray's menu changed (loop thread), for the tray hosts that read it over D-Bus.
  void on_tray_menu_changed();
  // Gives every window its web view, once (loop thread).
  void attach_views();
  // A page finished loading: once they have all settled, idle memory is given back.
  void on_page_loaded();
  void on_notification_action(const NotificationAction& action);
  const GtkShellOptions& options() const { return options_; }
  EventSubscriptions& subscriptions() { return subscriptions_; }

 private:
  explicit GtkApp(GtkShellOptions options);
  void release_idle_memory();
  Status emit_on_loop(const std::string* only_window, std::string_view event,
                      const nlohmann::json& payload);

  GtkShellOptions options_;
  LoopDispatcher dispatcher_;
  StateRegistry registry_;
  EventSubscriptions subscriptions_;
  PageRoad road_;
  std::map<std::string, std::shared_ptr<ShellWindow>, std::less<>> windows_;
  std::unique_ptr<ShellTray> tray_;
  std::map<std::string, ShortcutHandler> shortcuts_;  // by canonical text
  NotificationActionListener action_listener_;
  RunEventCallback on_exit_;
  bool exiting_ = false;
  bool views_attached_ = false;
  static constexpr unsigned kReleaseDelayMs = 1000;
  unsigned release_source_ = 0;  // the pending release, a GLib source id
  int exit_code_ = 0;
};

}  // namespace cutloom::shell
