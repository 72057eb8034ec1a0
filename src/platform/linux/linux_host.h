// LinuxHost: the host port on Linux, standing in for the Windows session: processes from
// /proc, sessions from logind's control groups, windows, foreground and idle time from the
// X display through EWMH and MIT-SCREEN-SAVER, log-on start as an XDG autostart entry.
//
// Without an X display the readings still work: the processes are listed, nothing is in
// front, the idle time is unknown and the window enumeration fails (so window states stay
// empty). Made once by the program and shared; callers may hold the tracker lock; the X
// connection has its own lock inside, and so has what the readings keep between them
// (the program's own session, which a process keeps for its life, and the kernel threads
// the process walk need not ask again).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/host.h"
#include "platform/linux/proc_processes.h"
#include "platform/linux/x_session.h"

namespace cutloom::platform::linux_host {

struct LinuxHostOptions {
  std::string proc_root = "/proc";
  std::optional<std::string> display_name{};  // nothing: $DISPLAY
  std::optional<std::string> config_home{};   // nothing: $XDG_CONFIG_HOME or ~/.config
  std::optional<std::string> program_path{};  // nothing: this process's executable
};

class LinuxHost final : public HostPort {
 public:
  explicit LinuxHost(LinuxHostOptions options = {});

  Result<HostSnapshot> take_snapshot() override;
  std::optional<SessionId> process_session(uint32_t pid) override;
  std::optional<HostText> process_image_path(uint32_t pid) override;
  Result<std::vector<WindowInfo>> enumerate_windows() override;
  void restore_window(WindowHandle window) override;
  WindowHandle last_active_popup(WindowHandle window) override;
  uint32_t window_process_id(WindowHandle window) override;
  bool is_window_visible(WindowHandle window) override;
  bool set_foreground_window(WindowHandle window) override;
  uint32_t foreground_process_id() override;
  Status set_autostart(bool enabled) override;

 private:
  LinuxHostOptions options_;
  XSession x_;
  std::mutex readings_lock_;  // guards the two below
  std::optional<SessionId> own_session_;
  ProcessLister processes_;
};

// The program's host port on Linux.
std::unique_ptr<HostPort> make_host_port(LinuxHostOptions options = {});

}  // namespace cutloom::platform::linux_host
