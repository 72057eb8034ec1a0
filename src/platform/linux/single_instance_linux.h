// The single-instance guard on Linux: a lock file held with flock marks the first
// instance; a Unix socket beside it receives later starts, one JSON line each
// ({"args":[...],"cwd":"..."}), acknowledged with "ok". Lock and socket are named after
// the application identifier followed by "-sim.lock" and "-sic.sock".
//
// The program calls single_instance_folder and claim_single_instance once at start-up,
// before the shell exists, and lock_store_folder in setup before the store is opened. The guard
// owns the thread that serves the socket, and the handler runs on that thread. That thread never
// blocks on a client: every connection is non-blocking, has a deadline and a size cap, and only a
// few are kept open at once (the oldest goes first), so a silent, trickling or flooding client of
// the same user delays a proper second start by no more than its own deadline. Peers of another
// user id are dropped unheard (SO_PEERCRED). Destroying the guard stops the thread, removes the
// socket and releases the lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

#include "common/result.h"
#include "platform/single_instance.h"

namespace cutloom::platform::linux_host {

// The folder of the lock and the socket: `runtime_dir` ($XDG_RUNTIME_DIR) when it is a
// folder of this user that nobody else may enter; otherwise a folder of our own under
// `own_parent`, created (with its missing parents) 0700 and used only while it is ours and
// private. The program gives its data folder as `own_parent`: a shared folder such as the
// temporary one would let another user take the name first. Fails, naming the path, when
// neither can be used.
Result<std::filesystem::path> single_instance_folder(const char* runtime_dir,
                                                     const std::filesystem::path& own_parent);

// The store's own guard, whatever folder the single-instance guard chose: an flock on
// "cutloom.lock" in the data folder, held until the program ends. A second tracker on the
// same data folder (started with another $XDG_RUNTIME_DIR, so it found no first instance
// to hand over to) would close the first one's sessions as "recovered".
class StoreLock {
 public:
  explicit StoreLock(int fd) : fd_(fd) {}
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  ~StoreLock();

 private:
  int fd_;
};

inline constexpr std::string_view kStoreLockName = "cutloom.lock";

// Takes the store's guard in `data_folder`; fails, naming the folder, while another
// process holds it.
Result<std::unique_ptr<StoreLock>> lock_store_folder(const std::filesystem::path& data_folder);

struct InstanceLimits {
  // How long a connection may take to deliver its line.
  std::chrono::milliseconds connection_deadline{1000};
  // The longest line taken; a hand-over is a handful of arguments.
  std::size_t max_line_bytes = 64 * 1024;
  // Connections served at once; a new one beyond this closes the oldest.
  std::size_t max_connections = 8;
  // How long a second start keeps trying to hand over before it gives up.
  std::chrono::milliseconds hand_over_wait{10000};
};

// Claims the guard for this process, or hands `start` over to the instance that holds it.
// While another instance holds the lock this never returns a guard: when that instance
// does not take the hand-over within `hand_over_wait`, it fails with a text saying so.
Result<InstanceClaim> claim_single_instance(const std::filesystem::path& folder,
                                            std::string_view identifier, const SecondStart& start,
                                            SecondStartHandler on_second_start,
                                            InstanceLimits limits = {});

}  // namespace cutloom::platform::linux_host
