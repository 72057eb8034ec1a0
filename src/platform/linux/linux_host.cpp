#include "platform/linux/linux_host.h"

#include <time.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/proc_processes.h"
#include "platform/linux/xdg_autostart.h"

namespace cutloom::platform::linux_host {
namespace {

// The session's millisecond counter, wrapping like GetTickCount.
uint32_t tick_count() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t millis =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1'000'000u;
  // Keeps the low 32 bits, so 4294967301 ms becomes 5.
  return static_cast<uint32_t>(millis);
}

}  // namespace

std::unique_ptr<HostPort> make_host_port(LinuxHostOptions options) {
  return std::make_unique<LinuxHost>(std::move(options));
}

LinuxHost::LinuxHost(LinuxHostOptions options)
    : options_(std::move(options)), x_(options_.display_name), processes_(options_.proc_root) {}

Result<HostSnapshot> LinuxHost::take_snapshot() {
  HostSnapshot snapshot;
  std::lock_guard readings(readings_lock_);
  if (!own_session_) {
    errno = 0;
    own_session_ = session_of("self", options_.proc_root);
    if (!own_session_) {
      int code = errno != 0 ? errno : ENOENT;
      return fail(os_error(std::strerror(code), code));
    }
  }
  snapshot.own_session = *own_session_;
  // Foreground and input first, as one moment of the session, then the process walk.
  snapshot.foreground_pid = x_.foreground_pid();
  if (auto idle = x_.idle_millis()) {
    uint32_t now = tick_count();
    snapshot.input_ticks = InputTicks{now, now - static_cast<uint32_t>(*idle)};
  }
  auto processes = processes_.list();
  if (!processes) return fail(std::move(processes).error());
  snapshot.processes = std::move(*processes);
  return snapshot;
}

std::optional<SessionId> LinuxHost::process_session(uint32_t pid) {
  return session_of(std::to_string(pid), options_.proc_root);
}

std::optional<HostText> LinuxHost::process_image_path(uint32_t pid) {
  auto path = executable_path(pid, options_.proc_root);
  if (!path) return std::nullopt;
  return HostText(std::move(*path));
}

Result<std::vector<WindowInfo>> LinuxHost::enumerate_windows() { return x_.windows(); }

void LinuxHost::restore_window(WindowHandle window) { x_.restore(window); }

WindowHandle LinuxHost::last_active_popup(WindowHandle window) {
  return x_.last_active_popup(window);
}

uint32_t LinuxHost::window_process_id(WindowHandle window) { return x_.window_pid(window); }

bool LinuxHost::is_window_visible(WindowHandle window) { return x_.visible(window); }

bool LinuxHost::set_foreground_window(WindowHandle window) { return x_.activate(window); }

uint32_t LinuxHost::foreground_process_id() { return x_.foreground_pid(); }

Status LinuxHost::set_autostart(bool enabled) {
  auto folder = autostart_folder(options_.config_home);
  if (!folder) return fail(std::move(folder).error());
  // Removal comes before the program path is looked up, so it works even when the executable
  // cannot be read.
  if (!enabled) return remove_autostart_entry(*folder);
  std::string program;
  if (options_.program_path) {
    program = *options_.program_path;
  } else {
    auto self = self_executable(options_.proc_root);
    if (!self) return fail(std::move(self).error());
    program = std::move(*self);
  }
  return write_autostart_entry(*folder, program);
}

}  // namespace cutloom::platform::linux_host
