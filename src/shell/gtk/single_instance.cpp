/*
 * Lets one start become the running instance and turns later starts into a message to it.
 * acquire() decides by a lock on a file: the holder listens on a socket beside it, while another
 * start connects there and sends one line of JSON, which accept_hand_over() reads and answers with
 * "ok". Both sides use the same line helpers, so the newline framing and the acknowledgement have
 * to change together. The lock lasts as long as its descriptor stays open, which is until the
 * object is destroyed.
 */
#include "shell/gtk/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

namespace cutloom::shell {
namespace {

// Checked before each recv in read_line(), so the data held can pass this by up to one 4096-byte
// buffer.
constexpr std::size_t kMaxHandOverBytes = 64 * 1024;

std::string os_error(const char* what, int code) {
  return std::string(what) + ": " + std::strerror(code) + " (os error " + std::to_string(code) +
         ")";
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The final zero needs a place too, so a path exactly as long as the array is refused: with
  // Linux's 108 bytes, 107 characters is the longest.
  if (text.size() >= sizeof(address.sun_path)) return fail("the socket path is too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // send may take only part of the data, hence the loop. Without MSG_NOSIGNAL a peer that has
    // closed would raise SIGPIPE and end the program.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads up to a newline (not included); nothing on EOF before it, an error or overflow.
std::optional<std::string> read_line(int fd) {
  std::string data;
  char buffer[4096];
  while (data.size() <= kMaxHandOverBytes) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(n));
    // Bytes after the newline are dropped, so a connection carries one message each way.
    if (auto end = data.find('\n'); end != std::string::npos) return data.substr(0, end);
  }
  return std::nullopt;
}

// A recv or send that runs out of time returns -1 with EAGAIN, which read_line() and write_all()
// report as a failure.
void set_timeouts(int fd, int seconds) {
  timeval timeout{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

Status send_hand_over(const std::filesystem::path& socket_path, const HandOver& hand_over) {
  auto address = socket_address(socket_path);
  if (!address) return fail(address.error());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(os_error("socket", errno));
  set_timeouts(fd, 5);
  Status result = ok();
  if (::connect(fd, reinterpret_cast<sockaddr*>(&*address), sizeof *address) != 0) {
    result = fail(os_error("connect", errno));
  } else {
    nlohmann::json message{{"args", hand_over.arguments}, {"cwd", hand_over.working_directory}};
    // Dumping escapes newlines inside the strings, so the one added here is the only raw one and
    // ends the message. Without the replace handler, an argument that is not UTF-8 would make dump
    // throw.
    auto text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    auto ack = write_all(fd, text) ? read_line(fd) : std::nullopt;
    if (!ack || *ack != "ok") result = fail("the running instance did not take the hand-over");
  }
  ::close(fd);
  return result;
}

}  // namespace

Result<std::filesystem::path> SingleInstance::runtime_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    return std::filesystem::path(runtime);
  }
  auto folder = std::filesystem::temp_directory_path() / ("cutloom-" + std::to_string(getuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error("mkdir", errno));
  // lstat does not follow a symbolic link, so a link fails S_ISDIR. Any group or other permission
  // is refused: 0700 passes, 0750 does not.
  struct stat info {};
  // Someone else's folder (made before us to catch our socket) is not used.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 077) != 0) {
    return fail("the runtime folder " + folder.string() + " is not private to this user");
  }
  return folder;
}

Result<SingleInstance::Role> SingleInstance::acquire(const std::filesystem::path& folder,
                                                     const std::string& name,
                                                     const HandOver& hand_over) {
  const auto lock_path = folder / (name + "-sim.lock");
  socket_path_ = folder / (name + "-sic.sock");
  // Each round tries the lock, then the hand-over, with 50 ms between rounds: about five seconds
  // of pauses in all, plus the time the hand-overs take.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (lock_fd_ < 0) {
      lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (lock_fd_ < 0) return fail(os_error("open lock file", errno));
    }
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
      // The old socket file may go only while the lock is held; otherwise this could remove the
      // one a running instance listens on.
      auto address = socket_address(socket_path_);
      if (!address) return fail(address.error());
      ::unlink(socket_path_.c_str());  // left by a run that was killed
      listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (listen_fd_ < 0) return fail(os_error("socket", errno));
      // bind creates the socket file with the permissions the umask leaves, here the owner's
      // alone. The umask belongs to the whole process, so it is put back at once.
      mode_t previous = ::umask(077);
      int bound = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&*address), sizeof *address);
      int bind_error = errno;
      ::umask(previous);
      if (bound != 0) return fail(os_error("bind", bind_error));
      if (::listen(listen_fd_, 16) != 0) return fail(os_error("listen", errno));
      return Role::kPrimary;
    }
    if (errno != EWOULDBLOCK) return fail(os_error("flock", errno));
    // The running instance may not listen yet; it may also be ending: then try the
    // lock again.
    if (send_hand_over(socket_path_, hand_over)) return Role::kHandedOver;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fail("the running instance does not answer");
}

SingleInstance::~SingleInstance() {
  // The socket file goes before the lock is released, so this cannot delete the socket of a
  // successor. A start that handed over never listened and leaves the file alone.
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::optional<HandOver> SingleInstance::accept_hand_over() {
  if (listen_fd_ < 0) return std::nullopt;
  // On Linux the accepted socket does not inherit the listener's non-blocking mode, so reads on it
  // wait, within the timeouts set below.
  int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<HandOver> result;
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid()) {
    set_timeouts(fd, 2);
    if (auto line = read_line(fd)) {
      // Bad JSON gives a discarded value, which is not an object. A missing key reads as null and
      // fails its type check.
      auto parsed = nlohmann::json::parse(*line, nullptr, false);
      if (parsed.is_object() && parsed["args"].is_array() && parsed["cwd"].is_string()) {
        HandOver hand_over;
        hand_over.working_directory = parsed["cwd"].get<std::string>();
        bool texts = true;
        for (const auto& argument : parsed["args"]) {
          if (!argument.is_string())
            texts = false;
          else
            hand_over.arguments.push_back(argument.get<std::string>());
        }
        // Without the acknowledgement the sender counts the hand-over as failed and tries again,
        // so it is reported here only once "ok" is written.
        if (texts && write_all(fd, "ok\n")) result = std::move(hand_over);
      }
    }
  }
  ::close(fd);
  return result;
}

}  // namespace cutloom::shell
