// HostPort: the questions the back end asks the operating system about the user's session:
// which processes run, which window is in front, when the user last gave input, the
// top-level windows, bringing a window forward, and the log-on start entry.
//
// The port is deliberately raw and Windows-shaped (Toolhelp entries, tick counts, window
// handles); every rule about what the answers mean (name patterns, sessions, the idle wrap,
// window states) lives in the pure attribution of windows_host/, so that the Win32, Linux
// and fake implementations stay thin. Implementations keep no state between calls and take
// no locks; callers (the tracker tick, activation, the workset run, the launcher data) may
// hold the tracker lock while calling. Nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"

namespace cutloom::platform {

// The project's form of an operating-system failure: the system's own text followed by
// " (os error N)". Ports report every system error through this.
inline std::string os_error(std::string_view system_text, int64_t code) {
  std::string out(system_text);
  out += " (os error ";
  out += std::to_string(code);
  out += ')';
  return out;
}

// A name or path as the system reports it: UTF-16 units on Windows (they may hold unpaired
// surrogates or a NUL and trailing garbage), raw bytes meant as UTF-8 on Linux. The
// attribution decodes both lossily.
using HostText = std::variant<std::u16string, std::string>;

// A login session. Windows: the session id of ProcessIdToSessionId. Linux: the logind
// session, or the user id for a process outside any session (tagged so the two never
// collide).
using SessionId = uint64_t;

// One entry of the process snapshot, in snapshot order.
struct ProcessEntry {
  uint32_t pid = 0;
  HostText exe_file;  // file name of the executable (szExeFile on Windows)
};

// GetTickCount and the dwTime of GetLastInputInfo: both the session's millisecond counter,
// wrapping at 2^32. Linux reports equivalent values.
struct InputTicks {
  uint32_t now = 0;
  uint32_t last_input = 0;
};

// One reading of the session, taken in one go. The session-wide failures (own session,
// the snapshot, its first entry, the end of the walk) fail the whole call.
struct HostSnapshot {
  SessionId own_session = 0;
  std::vector<ProcessEntry> processes;
  uint32_t foreground_pid = 0;            // 0 when no window is in front
  std::optional<InputTicks> input_ticks;  // absent when the system did not report it
};

// Opaque window handle (HWND on Windows, the X window id on Linux); 0 is "no window".
using WindowHandle = uint64_t;

// A top-level window, as listed by the window enumeration.
struct WindowInfo {
  WindowHandle handle = 0;
  uint32_t owner_pid = 0;    // process that created it (GetWindowThreadProcessId)
  bool visible = false;      // IsWindowVisible
  bool iconic = false;       // IsIconic
  bool tool_window = false;  // WS_EX_TOOLWINDOW in the extended style
  bool has_owner = false;    // GetWindow(GW_OWNER) is not null
};

class HostPort {
 public:
  virtual ~HostPort() = default;

  // Own session, process snapshot, foreground process and input ticks.
  virtual Result<HostSnapshot> take_snapshot() = 0;

  // Session of one process; nothing when it cannot be read (process gone, no access).
  // Asked only for processes whose name matched a rule.
  virtual std::optional<SessionId> process_session(uint32_t pid) = 0;

  // Full image path of one process (Win32 path form); nothing when the process cannot be
  // opened or its path not read. Asked only when a rule needs the path.
  virtual std::optional<HostText> process_image_path(uint32_t pid) = 0;

  // Top-level windows in the system's enumeration order (front to back where the system
  // knows the stacking). A failure of the enumeration itself is an error.
  virtual Result<std::vector<WindowInfo>> enumerate_windows() = 0;

  // --- window activation ---

  // ShowWindowAsync(SW_RESTORE): un-minimises the window; failures are ignored.
  virtual void restore_window(WindowHandle window) = 0;

  // GetLastActivePopup: the window itself when it has no active popup.
  virtual WindowHandle last_active_popup(WindowHandle window) = 0;

  // Owner process of a window (0 when unknown) and whether it is visible.
  virtual uint32_t window_process_id(WindowHandle window) = 0;
  virtual bool is_window_visible(WindowHandle window) = 0;

  // SetForegroundWindow: whether the system accepted the request.
  virtual bool set_foreground_window(WindowHandle window) = 0;

  // Process of the current foreground window, 0 when there is none.
  virtual uint32_t foreground_process_id() = 0;

  // --- log-on start ---

  // Adds (enabled) or removes the entry that starts the running executable with
  // " --background" at log-on. Removing an entry that does not exist succeeds.
  virtual Status set_autostart(bool enabled) = 0;
};

}  // namespace cutloom::platform
