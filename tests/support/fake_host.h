// FakeHost: a scripted HostPort for tests. A test sets the processes (name, session,
// image path), the foreground process, the input ticks and the windows, and reads back how
// often the expensive questions were asked (path reads, window enumerations), to check
// that they are asked only when needed. Failures of every session-wide step can be
// injected. All members are guarded by one internal mutex, so a test may change the script
// while a tracker thread reads from it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace cutloom::testing {

struct FakeProcess {
  uint32_t pid = 0;
  platform::HostText name;                         // file name of the executable
  std::optional<platform::SessionId> session = 1;  // nothing: session unreadable
  std::optional<platform::HostText> path;          // nothing: path unreadable
};

class FakeHost final : public platform::HostPort {
 public:
  static constexpr platform::SessionId kOwnSession = 1;

  // --- script ---
  void set_processes(std::vector<FakeProcess> processes);
  void add_process(FakeProcess process);
  void remove_process(uint32_t pid);
  void set_foreground_pid(uint32_t pid);
  void set_input_ticks(std::optional<platform::InputTicks> ticks);
  // Convenience: input that happened `idle_millis` ago, with the counter at `now`.
  void set_idle_millis(uint32_t idle_millis, uint32_t now = 1'000'000);
  void set_windows(std::vector<platform::WindowInfo> windows);
  // A visible, normal top-level window of `pid`; returns its handle.
  platform::WindowHandle add_window(uint32_t pid, bool iconic = false);
  void set_popup(platform::WindowHandle window, platform::WindowHandle popup);
  void set_foreground_accepted(bool accepted);
  void fail_snapshot(std::optional<std::string> error);
  void fail_window_enumeration(std::optional<std::string> error);
  void fail_autostart(std::optional<std::string> error);

  // --- observations of the calls ---
  int snapshots() const;
  int path_reads() const;
  int session_reads() const;
  int window_enumerations() const;
  std::vector<platform::WindowHandle> restored() const;
  std::vector<platform::WindowHandle> foreground_requests() const;
  std::optional<bool> autostart() const;  // nothing until set_autostart succeeded once

  // --- HostPort ---
  Result<platform::HostSnapshot> take_snapshot() override;
  std::optional<platform::SessionId> process_session(uint32_t pid) override;
  std::optional<platform::HostText> process_image_path(uint32_t pid) override;
  Result<std::vector<platform::WindowInfo>> enumerate_windows() override;
  void restore_window(platform::WindowHandle window) override;
  platform::WindowHandle last_active_popup(platform::WindowHandle window) override;
  uint32_t window_process_id(platform::WindowHandle window) override;
  bool is_window_visible(platform::WindowHandle window) override;
  bool set_foreground_window(platform::WindowHandle window) override;
  uint32_t foreground_process_id() override;
  Status set_autostart(bool enabled) override;

 private:
  const FakeProcess* find_locked(uint32_t pid) const;
  const platform::WindowInfo* find_window_locked(platform::WindowHandle window) const;

  mutable std::mutex mutex_;
  std::vector<FakeProcess> processes_;
  uint32_t foreground_pid_ = 0;
  std::optional<platform::InputTicks> ticks_;
  std::vector<platform::WindowInfo> windows_;
  std::map<platform::WindowHandle, platform::WindowHandle> popups_;
  platform::WindowHandle next_handle_ = 0x1000;
  bool foreground_accepted_ = true;
  std::optional<std::string> snapshot_error_;
  std::optional<std::string> window_error_;
  std::optional<std::string> autostart_error_;
  std::optional<bool> autostart_;
  int snapshots_ = 0;
  int path_reads_ = 0;
  int session_reads_ = 0;
  int window_enumerations_ = 0;
  std::vector<platform::WindowHandle> restored_;
  std::vector<platform::WindowHandle> foreground_requests_;
};

}  // namespace cutloom::testing
