#include "platform/linux/proc_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

namespace cutloom::platform::linux_host {
namespace {

constexpr std::string_view kDeletedMark = " (deleted)";
constexpr std::size_t kCommLimit = 15;  // TASK_COMM_LEN - 1

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The whole text must be decimal digits that fit 32 bits: "", "12a", "-1" and "4294967296" all
// give nothing.
std::optional<uint32_t> parse_u32(std::string_view text) {
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// `path` relative to the folder `at` (AT_FDCWD: the working folder, or an absolute path).
std::optional<std::string> read_link(const std::string& path, int at = AT_FDCWD) {
  char buffer[4096];
  ssize_t n = readlinkat(at, path.c_str(), buffer, sizeof buffer);
  if (n < 0) return std::nullopt;
  if (static_cast<std::size_t>(n) == sizeof buffer) {
    errno = ENAMETOOLONG;
    return std::nullopt;
  }
  std::string target(buffer, static_cast<std::size_t>(n));
  if (target.ends_with(kDeletedMark)) target.resize(target.size() - kDeletedMark.size());
  return target;
}

// Small /proc files are read in one go; they are generated whole by the kernel.
std::optional<std::string> read_small_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the loop like the end of the file; the caller then gets what was read so
    // far, possibly an empty string.
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > (1u << 16)) break;
  }
  close(fd);
  return out;
}

std::string_view base_name(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Name for a process whose exe link cannot be read (another user's process, a kernel
// thread): `comm`, completed from argv[0] when the kernel cut it short.
std::optional<std::string> fallback_name(const std::string& dir) {
  auto comm = read_small_file(dir + "/comm");
  if (!comm) return std::nullopt;
  if (comm->ends_with('\n')) comm->pop_back();
  // A name of exactly 15 bytes may be whole or cut; only the command line can tell.
  if (comm->size() >= kCommLimit) {
    if (auto cmdline = read_small_file(dir + "/cmdline")) {
      // Arguments are separated by NUL, so the C string stops after the first one.
      std::string_view argv0(cmdline->c_str());
      std::string_view base = base_name(argv0);
      // A process can rewrite its argv[0], so it is used only when it extends comm:
      // "gnome-terminal-" with "/usr/libexec/gnome-terminal-server" becomes
      // "gnome-terminal-server".
      if (base.size() > comm->size() && base.starts_with(*comm)) return std::string(base);
    }
  }
  return comm;
}

// PF_KTHREAD in the flags of a stat line.
constexpr uint32_t kKernelThreadFlag = 0x00200000;

// Whether the process in `dir` is a kernel thread, from the flags of its stat line. A
// kernel thread never execs, so it never gets an executable. (Kernels before 5.17 start a
// user-mode helper, such as modprobe, with the flag until it execs; such a helper never
// runs in a user's session.)
bool is_kernel_thread(const std::string& dir) {
  auto stat = read_small_file(dir + "/stat");
  if (!stat) return false;
  auto close = stat->rfind(')');
  if (close == std::string::npos) return false;
  // After the name: state, parent, group, session, terminal, its group, flags.
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  std::string_view field;
  for (int i = 0; i < 7; ++i) {
    auto from = rest.find_first_not_of(' ');
    if (from == std::string_view::npos) return false;
    rest.remove_prefix(from);
    auto to = rest.find(' ');
    field = rest.substr(0, to);
    rest.remove_prefix(to == std::string_view::npos ? rest.size() : to);
  }
  auto flags = parse_u32(field);
  return flags && (*flags & kKernelThreadFlag) != 0;
}

// The walk of list_processes; with `kernel_threads`, the kernel threads it found are
// remembered there (pid and folder inode) and those it holds are not read again.
Result<std::vector<ProcessEntry>> walk_processes(
    const std::string& proc_root, std::unordered_map<uint32_t, uint64_t>* kernel_threads) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(proc_root.c_str()));
  if (!dir) return fail(os_error(std::strerror(errno), errno));
  const int at = dirfd(dir.get());
  std::unordered_map<uint32_t, uint64_t> seen_threads;
  std::vector<ProcessEntry> out;
  std::string path;
  std::string link;
  for (;;) {
    errno = 0;
    dirent* entry = readdir(dir.get());
    if (!entry) {
      if (errno != 0) return fail(os_error(std::strerror(errno), errno));
      break;
    }
    auto pid = parse_u32(entry->d_name);
    if (!pid || *pid == 0) continue;
    // Inode 1 is what /proc reports when it could not make the folder's inode.
    const uint64_t inode = entry->d_ino;
    const bool remembered_by_inode = kernel_threads != nullptr && inode > 1;
    if (remembered_by_inode) {
      auto known = kernel_threads->find(*pid);
      if (known != kernel_threads->end() && known->second == inode) {
        seen_threads.emplace(*pid, inode);
        continue;
      }
    }
    path.assign(proc_root).append("/").append(entry->d_name);
    link.assign(entry->d_name).append("/exe");
    std::string name;
    errno = 0;
    if (auto target = read_link(link, at)) {
      name = base_name(*target);
    } else if (errno == ENOENT) {
      // No executable at all: a kernel thread, a zombie, or a process that just ended.
      // None of them belongs to a user's session, so none could ever be attributed.
      if (remembered_by_inode && is_kernel_thread(path)) seen_threads.emplace(*pid, inode);
      continue;
    } else if (auto fallback = fallback_name(path)) {
      name = std::move(*fallback);  // not ours to inspect (another user, not dumpable)
    } else {
      continue;
    }
    out.push_back({*pid, std::move(name)});
  }
  // Only what is still there: a pid that went is forgotten.
  if (kernel_threads != nullptr) *kernel_threads = std::move(seen_threads);
  return out;
}

}  // namespace

// The upper 32 bits hold the kind and the lower 32 the value: "3" stays 3, "c2" becomes
// 4294967298, and a name such as "c2x" fails both number forms and is hashed.
SessionId logind_session_id(std::string_view name) {
  if (auto number = parse_u32(name)) return *number;
  if (name.starts_with('c')) {
    if (auto number = parse_u32(name.substr(1))) return (SessionId{1} << 32) | *number;
  }
  // Any other name: FNV-1a, tagged apart from numbers and users.
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  return (SessionId{3} << 32) | hash;
}

// Tag 2 keeps user 1000, stored as 8589935592, apart from session "1000".
SessionId user_session_id(uint32_t uid) { return (SessionId{2} << 32) | uid; }

std::optional<std::string> session_from_cgroup(std::string_view cgroup) {
  constexpr std::string_view kStart = "/session-";
  constexpr std::string_view kEnd = ".scope";
  auto start = cgroup.find(kStart);
  // A path part that starts like a session but lacks the ending, or has no name before it, does
  // not stop the search. "/user.slice/user-1000.slice/session-3.scope" gives "3".
  while (start != std::string_view::npos) {
    auto from = start + kStart.size();
    auto end = cgroup.find_first_of("/\n", from);
    std::string_view unit = cgroup.substr(from, end == std::string_view::npos ? end : end - from);
    if (unit.ends_with(kEnd) && unit.size() > kEnd.size()) {
      return std::string(unit.substr(0, unit.size() - kEnd.size()));
    }
    start = cgroup.find(kStart, from);
  }
  return std::nullopt;
}

std::optional<SessionId> session_of(std::string_view pid, const std::string& proc_root) {
  std::string dir = proc_root + "/" + std::string(pid);
  // An unreadable control group, or one that names no session, falls through to the user id below.
  if (auto cgroup = read_small_file(dir + "/cgroup")) {
    if (auto session = session_from_cgroup(*cgroup)) return logind_session_id(*session);
  }
  auto status = read_small_file(dir + "/status");
  if (!status) return std::nullopt;
  // The leading newline ties the match to the start of a line, and the 5 added below skips the
  // matched text. The first number on that line is the real user id.
  auto line = status->find("\nUid:");
  if (line == std::string::npos) return std::nullopt;
  auto from = status->find_first_not_of(" \t", line + 5);
  if (from == std::string::npos) return std::nullopt;
  auto to = status->find_first_of(" \t\n", from);
  auto uid = parse_u32(std::string_view(*status).substr(from, to - from));
  if (!uid) return std::nullopt;
  return user_session_id(*uid);
}

std::optional<std::string> executable_path(uint32_t pid, const std::string& proc_root) {
  return read_link(proc_root + "/" + std::to_string(pid) + "/exe");
}

Result<std::string> self_executable(const std::string& proc_root) {
  errno = 0;
  if (auto path = read_link(proc_root + "/self/exe")) return *path;
  int code = errno != 0 ? errno : ENAMETOOLONG;
  return fail(os_error(std::strerror(code), code));
}

Result<std::vector<ProcessEntry>> list_processes(const std::string& proc_root) {
  return walk_processes(proc_root, nullptr);
}

Result<std::vector<ProcessEntry>> ProcessLister::list() {
  return walk_processes(proc_root_, &kernel_threads_);
}

}  // namespace cutloom::platform::linux_host
