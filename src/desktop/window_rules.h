// Window rules and the main window: close requests hide windows, palettes hide when they
// lose the focus, the main window is brought forward with a route for its page, a
// second start and notification clicks bring it forward too, and paths open with their
// default program.
//
// The shell calls handle_window_event, on_second_instance and the notification listener
// on its event-loop thread; show_main_window is also called from other threads (the
// shell carries its window calls onto the loop). No lock of the program is taken here
// except inside a registered MainRouteDeferral.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/app.h"

namespace cutloom::desktop {

// While the start-up window flow holds the program, the update code registers this
// in the state registry; it remembers the route and answers true, and the main window is
// then not shown. Without a registered value nothing is deferred.
struct MainRouteDeferral {
  std::function<bool(shell::App&, const std::optional<std::string>& route)> defer;
};

bool defer_main_route(shell::App& app, const std::optional<std::string>& route);

void handle_window_event(shell::Window& window, shell::WindowEvent& event);

void show_main_window(shell::App& app, const std::optional<std::string>& route);

void on_second_instance(shell::App& app, const std::vector<std::string>& arguments,
                        const std::string& working_directory);

void handle_notification_action(shell::App& app, const shell::NotificationAction& action);

Status shell_open_path(shell::App& app, const std::string& path);

}  // namespace cutloom::desktop
