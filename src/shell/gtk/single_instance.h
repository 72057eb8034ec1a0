// SingleInstance: one running program per user. The first start holds a lock file in
// $XDG_RUNTIME_DIR and listens on a Unix socket beside it; a later start finds the lock
// taken, sends its arguments and working directory over the socket, waits for the
// acknowledgement and ends. The listener accepts hand-overs only from peers of the same
// user id (SO_PEERCRED).
//
// acquire() runs on the main thread before the shell is built; the GTK shell watches
// listen_fd() on its event loop and calls accept_hand_over() there. No locks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace cutloom::shell {

struct HandOver {
  std::vector<std::string> arguments;
  std::string working_directory;
};

class SingleInstance {
 public:
  enum class Role { kPrimary, kHandedOver };

  // The folder of the lock and the socket: $XDG_RUNTIME_DIR, else a private folder
  // under the temporary folder.
  static Result<std::filesystem::path> runtime_folder();

  // Becomes the primary instance (Role::kPrimary, listening) or hands `hand_over` to
  // the running one (Role::kHandedOver).
  Result<Role> acquire(const std::filesystem::path& folder, const std::string& name,
                       const HandOver& hand_over);

  SingleInstance() = default;
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  int listen_fd() const { return listen_fd_; }

  // Accepts one pending connection; nothing when it came from another user, was not a
  // well-formed hand-over, or there was none.
  std::optional<HandOver> accept_hand_over();

 private:
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
};

}  // namespace cutloom::shell
