// The window side of the Linux host: the foreground window, the list of managed top-level
// windows and their states, idle time, and activation, all read through the window
// manager's EWMH properties on an X display of our own, and the MIT-SCREEN-SAVER extension
// for the time since the last input.
//
// XSession owns one display connection, opened on first use; when the display cannot be
// reached, the next attempt waits a few seconds. X errors on this connection (a window that
// vanished between two requests) are swallowed per call and turn into "unknown", never into the
// process-wide Xlib handler that would end the program. Called by LinuxHost; every member takes the
// object's own mutex, so callers need no lock.
//
// What the server reports is kept: the root's active window and client list and, for every
// window in the client list, its process id, states, type and owner, each dropped when a
// PropertyNotify says it changed. Each reading makes one round trip first, so the kept view
// holds every change the server made before the reading; a tick then costs a few round
// trips instead of several per window.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace cutloom::platform::linux_host {

class XSession {
 public:
  // `display_name` as for XOpenDisplay; nothing means $DISPLAY.
  explicit XSession(std::optional<std::string> display_name = std::nullopt);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Whether a display could be opened (tries again when it could not before).
  bool available();

  // Process of the window the window manager marks active; 0 when none or no display.
  uint32_t foreground_pid();

  // Milliseconds since the last input of the display; nothing without the extension.
  std::optional<uint64_t> idle_millis();

  // Managed top-level windows, front to back; an error when there is no display or the
  // window manager publishes no client list.
  Result<std::vector<WindowInfo>> windows();

  void restore(WindowHandle window);
  WindowHandle last_active_popup(WindowHandle window);
  uint32_t window_pid(WindowHandle window);
  bool visible(WindowHandle window);
  // Asks the window manager to activate the window and waits briefly for it to comply.
  bool activate(WindowHandle window);

 private:
  struct State;
  bool open_locked();

  std::mutex mutex_;
  std::optional<std::string> display_name_;
  std::unique_ptr<State> state_;
  std::optional<std::chrono::steady_clock::time_point> last_failed_open_;
};

}  // namespace cutloom::platform::linux_host
