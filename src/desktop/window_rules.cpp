/*
 * Decides when windows hide and when the main window comes forward. Second starts and notification
 * taps both end in show_main_window, which asks the registered deferral first and stops if it
 * takes the route. Results of window calls are dropped, while shell_open_path reports failure to
 * its caller.
 */
#include "desktop/window_rules.h"

#include "shell/state_registry.h"

namespace cutloom::desktop {

bool defer_main_route(shell::App& app, const std::optional<std::string>& route) {
  auto* deferral = app.state().try_get<MainRouteDeferral>();
  // An empty function counts as no deferral; calling one would throw.
  return deferral != nullptr && deferral->defer && deferral->defer(app, route);
}

void handle_window_event(shell::Window& window, shell::WindowEvent& event) {
  const std::string& label = window.label();
  switch (event.kind) {
    case shell::WindowEvent::Kind::kCloseRequested:
      // The close is refused for every label, "startup" included; that window just stays visible
      // instead of hiding.
      event.prevent_close();
      if (label != "startup") (void)window.hide();
      return;
    case shell::WindowEvent::Kind::kFocused:
      if (!event.focused && (label == "launcher" || label == "switcher")) {
        auto visible = window.is_visible();
        // A failed visibility query is treated like a hidden window, so hide is not called.
        if (visible && *visible) (void)window.hide();
      }
      return;
    case shell::WindowEvent::Kind::kOther:
      return;
  }
}

void show_main_window(shell::App& app, const std::optional<std::string>& route) {
  if (defer_main_route(app, route)) return;
  auto main = app.window("main");
  if (!main) return;
  // Each step is tried even when an earlier one failed: nobody is there to be told.
  (void)main->show();
  (void)main->unminimize();
  (void)main->set_focus();
  // Without a route no event goes out, and the page is not asked to navigate.
  if (route) (void)app.emit("navigate", nlohmann::json(*route));
}

void on_second_instance(shell::App& app, const std::vector<std::string>&, const std::string&) {
  show_main_window(app, std::nullopt);
}

void handle_notification_action(shell::App& app, const shell::NotificationAction& action) {
  if (action.action_id != "tap" || !action.extra || !action.extra->is_object() ||
      action.extra->empty()) {
    return;
  }
  auto feature = action.extra->find("feature");
  if (feature == action.extra->end() || !feature->is_string()) return;
  const auto& value = feature->get_ref<const std::string&>();
  if (value == "desktop-update") {
    show_main_window(app, "settings");
  } else if (value == "unassigned") {
    show_main_window(app, "activity");
  }
}

Status shell_open_path(shell::App& app, const std::string& path) {
  // A NUL inside the path would cut it short in a C-string call, so it is refused before opening.
  if (path.empty() || path.find('\0') != std::string::npos || !app.open_with_default(path)) {
    return fail(
        "Windows не смогла открыть файл или папку. Проверьте путь и программу по умолчанию.");
  }
  return ok();
}

}  // namespace cutloom::desktop
