// The process side of the Linux host: the process list from /proc, one process's
// executable path, and the login session a process belongs to.
//
// A process's name is the file name of its /proc/<pid>/exe link, as Windows reports the
// executable's file name (the kernel's `comm` is cut at 15 bytes, so it serves only when
// the link cannot be read). The session is the logind session from the process's control
// group, or the user id for processes outside any session. Called by LinuxHost; stateless,
// any thread, no locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "platform/host.h"

namespace cutloom::platform::linux_host {

// Every process of /proc in directory order with its executable's file name. Processes
// without an executable (kernel threads, zombies) and those that end while being listed are
// left out. Fails only when /proc itself cannot be listed.
Result<std::vector<ProcessEntry>> list_processes(const std::string& proc_root = "/proc");

// The same listing, taken again and again (every tick): it remembers the kernel threads,
// which never have an executable (most of the entries of a machine's /proc), and does
// not ask them again while their /proc folder is the same one. A pid used again is
// another folder (another inode), so it is read afresh. Every other process is read each
// time: exec changes a process's executable without changing its pid or its start time.
// Not thread-safe: one owner at a time.
class ProcessLister {
 public:
  explicit ProcessLister(std::string proc_root = "/proc") : proc_root_(std::move(proc_root)) {}
  Result<std::vector<ProcessEntry>> list();

 private:
  std::string proc_root_;
  std::unordered_map<uint32_t, uint64_t> kernel_threads_;  // pid -> its folder's inode
};

// Target of /proc/<pid>/exe without the kernel's " (deleted)" mark; nothing when unreadable.
std::optional<std::string> executable_path(uint32_t pid, const std::string& proc_root = "/proc");

// This process's own executable, for the log-on start entry.
Result<std::string> self_executable(const std::string& proc_root = "/proc");

// Session of a process ("self" for the caller); nothing when the process cannot be read.
std::optional<SessionId> session_of(std::string_view pid, const std::string& proc_root = "/proc");

// The session id of a logind session name ("3", "c2", ...) and of a user without one; the
// two kinds are tagged in the upper half so that they never collide.
SessionId logind_session_id(std::string_view name);
SessionId user_session_id(uint32_t uid);

// The logind session name in the text of a /proc/<pid>/cgroup file, if any.
std::optional<std::string> session_from_cgroup(std::string_view cgroup);

}  // namespace cutloom::platform::linux_host
