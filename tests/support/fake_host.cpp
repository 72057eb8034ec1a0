/*
 * Answers the HostPort questions from a script held in memory and records what was asked. The
 * setters replace parts of the script, the port methods read it, and a few of them write back:
 * restoring a window clears its iconic flag, and an accepted foreground request moves the
 * foreground process. Calls are counted or recorded before any injected failure is considered, so
 * failed attempts show up too; set_autostart is different and keeps only a value that succeeded.
 */
#include "support/fake_host.h"

#include <algorithm>

namespace cutloom::testing {

using Lock = std::lock_guard<std::mutex>;

void FakeHost::set_processes(std::vector<FakeProcess> processes) {
  Lock lock(mutex_);
  processes_ = std::move(processes);
}

void FakeHost::add_process(FakeProcess process) {
  Lock lock(mutex_);
  processes_.push_back(std::move(process));
}

// Takes the windows of the process away as well, so a later enumeration shows none owned by it.
void FakeHost::remove_process(uint32_t pid) {
  Lock lock(mutex_);
  std::erase_if(processes_, [pid](const FakeProcess& p) { return p.pid == pid; });
  std::erase_if(windows_, [pid](const platform::WindowInfo& w) { return w.owner_pid == pid; });
}

void FakeHost::set_foreground_pid(uint32_t pid) {
  Lock lock(mutex_);
  foreground_pid_ = pid;
}

void FakeHost::set_input_ticks(std::optional<platform::InputTicks> ticks) {
  Lock lock(mutex_);
  ticks_ = ticks;
}

// Gives the tick of the last input as now - idle_millis: with now 1,000,000 and 60,000 idle it is
// 940,000. The subtraction is unsigned and wraps, so now 100 with 300 idle gives 4,294,967,096, as
// if the counter had rolled over in between. It takes no lock itself because set_input_ticks does,
// and the mutex is not recursive.
void FakeHost::set_idle_millis(uint32_t idle_millis, uint32_t now) {
  set_input_ticks(platform::InputTicks{now, now - idle_millis});
}

void FakeHost::set_windows(std::vector<platform::WindowInfo> windows) {
  Lock lock(mutex_);
  windows_ = std::move(windows);
}

platform::WindowHandle FakeHost::add_window(uint32_t pid, bool iconic) {
  Lock lock(mutex_);
  platform::WindowInfo window;
  window.handle = next_handle_++;
  window.owner_pid = pid;
  window.visible = true;
  window.iconic = iconic;
  windows_.push_back(window);
  return window.handle;
}

void FakeHost::set_popup(platform::WindowHandle window, platform::WindowHandle popup) {
  Lock lock(mutex_);
  popups_[window] = popup;
}

void FakeHost::set_foreground_accepted(bool accepted) {
  Lock lock(mutex_);
  foreground_accepted_ = accepted;
}

// An error makes each later snapshot fail with this text until nothing is passed to clear it. The
// other two fail_ setters work alike.
void FakeHost::fail_snapshot(std::optional<std::string> error) {
  Lock lock(mutex_);
  snapshot_error_ = std::move(error);
}

void FakeHost::fail_window_enumeration(std::optional<std::string> error) {
  Lock lock(mutex_);
  window_error_ = std::move(error);
}

void FakeHost::fail_autostart(std::optional<std::string> error) {
  Lock lock(mutex_);
  autostart_error_ = std::move(error);
}

int FakeHost::snapshots() const {
  Lock lock(mutex_);
  return snapshots_;
}

int FakeHost::path_reads() const {
  Lock lock(mutex_);
  return path_reads_;
}

int FakeHost::session_reads() const {
  Lock lock(mutex_);
  return session_reads_;
}

int FakeHost::window_enumerations() const {
  Lock lock(mutex_);
  return window_enumerations_;
}

std::vector<platform::WindowHandle> FakeHost::restored() const {
  Lock lock(mutex_);
  return restored_;
}

std::vector<platform::WindowHandle> FakeHost::foreground_requests() const {
  Lock lock(mutex_);
  return foreground_requests_;
}

std::optional<bool> FakeHost::autostart() const {
  Lock lock(mutex_);
  return autostart_;
}

// Call with mutex_ held and use the pointer only while it stays held: it points into processes_,
// which a setter may replace or reallocate. With duplicate pids the first entry wins.
const FakeProcess* FakeHost::find_locked(uint32_t pid) const {
  auto it = std::ranges::find(processes_, pid, &FakeProcess::pid);
  return it == processes_.end() ? nullptr : &*it;
}

const platform::WindowInfo* FakeHost::find_window_locked(platform::WindowHandle window) const {
  auto it = std::ranges::find(windows_, window, &platform::WindowInfo::handle);
  return it == windows_.end() ? nullptr : &*it;
}

Result<platform::HostSnapshot> FakeHost::take_snapshot() {
  Lock lock(mutex_);
  ++snapshots_;
  if (snapshot_error_) return fail(*snapshot_error_);
  platform::HostSnapshot snapshot;
  snapshot.own_session = kOwnSession;
  for (const FakeProcess& process : processes_) {
    // Only pid and name go into the snapshot. Session and path have to be asked for per process,
    // which is what session_reads_ and path_reads_ measure.
    snapshot.processes.push_back({process.pid, process.name});
  }
  snapshot.foreground_pid = foreground_pid_;
  snapshot.input_ticks = ticks_;
  return snapshot;
}

std::optional<platform::SessionId> FakeHost::process_session(uint32_t pid) {
  Lock lock(mutex_);
  ++session_reads_;
  const FakeProcess* process = find_locked(pid);
  // An unknown pid and an unreadable session give the same answer, nothing.
  return process ? process->session : std::nullopt;
}

std::optional<platform::HostText> FakeHost::process_image_path(uint32_t pid) {
  Lock lock(mutex_);
  ++path_reads_;
  const FakeProcess* process = find_locked(pid);
  return process ? process->path : std::nullopt;
}

Result<std::vector<platform::WindowInfo>> FakeHost::enumerate_windows() {
  Lock lock(mutex_);
  ++window_enumerations_;
  if (window_error_) return fail(*window_error_);
  return windows_;
}

// The request is recorded even for a handle that is not in windows_; the loop then changes
// nothing.
void FakeHost::restore_window(platform::WindowHandle window) {
  Lock lock(mutex_);
  restored_.push_back(window);
  for (platform::WindowInfo& info : windows_) {
    if (info.handle == window) info.iconic = false;
  }
}

platform::WindowHandle FakeHost::last_active_popup(platform::WindowHandle window) {
  Lock lock(mutex_);
  auto it = popups_.find(window);
  // A window with no popup set answers itself, as Win32 does.
  return it == popups_.end() ? window : it->second;
}

uint32_t FakeHost::window_process_id(platform::WindowHandle window) {
  Lock lock(mutex_);
  const platform::WindowInfo* info = find_window_locked(window);
  // 0 stands for an unknown window.
  return info ? info->owner_pid : 0;
}

bool FakeHost::is_window_visible(platform::WindowHandle window) {
  Lock lock(mutex_);
  const platform::WindowInfo* info = find_window_locked(window);
  return info && info->visible;
}

bool FakeHost::set_foreground_window(platform::WindowHandle window) {
  Lock lock(mutex_);
  foreground_requests_.push_back(window);
  if (!foreground_accepted_) return false;
  // An accepted request for an unknown window still returns true but leaves the foreground process
  // as it was.
  if (const platform::WindowInfo* info = find_window_locked(window)) {
    foreground_pid_ = info->owner_pid;
  }
  return true;
}

uint32_t FakeHost::foreground_process_id() {
  Lock lock(mutex_);
  return foreground_pid_;
}

Status FakeHost::set_autostart(bool enabled) {
  Lock lock(mutex_);
  // A failure returns before the assignment, so autostart() keeps the last value that was set
  // successfully.
  if (autostart_error_) return fail(*autostart_error_);
  autostart_ = enabled;
  return ok();
}

}  // namespace cutloom::testing
