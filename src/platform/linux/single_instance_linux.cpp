#include "platform/linux/single_instance_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/second_start.h"

namespace cutloom::platform::linux_host {
namespace {

using Clock = std::chrono::steady_clock;

// The array's size is 4, as it counts the closing NUL: the server sends one byte less, and the
// sender's reading loop makes use of the extra one.
constexpr char kAcknowledgement[] = "ok\n";

std::string os_error(const std::string& what, int code) {
  return what + ": " + std::strerror(code) + " (os error " + std::to_string(code) + ")";
}

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A folder we may keep the guard in: a folder (not a link to one) of this user that no
// one else may enter or write.
Status check_private_folder(const std::filesystem::path& folder) {
  struct stat info {};
  // lstat describes a link itself rather than its destination, so a link fails the folder test
  // that follows.
  if (::lstat(folder.c_str(), &info) != 0) return fail(os_error(folder.string(), errno));
  if (!S_ISDIR(info.st_mode)) return fail(folder.string() + " is not a folder");
  if (info.st_uid != ::getuid()) return fail(folder.string() + " belongs to another user");
  // All group and other bits must be clear: 0700 & 077 is 0, while 0750 & 077 leaves 050 and is
  // refused.
  if ((info.st_mode & 077) != 0) return fail(folder.string() + " is open to other users");
  return ok();
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The closing NUL needs room too: sun_path has 108 bytes on Linux, so 107 characters fit and 108
  // are refused.
  if (text.size() >= sizeof(address.sun_path)) return fail("the socket path is too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Never negative, because poll takes a negative timeout as no limit. Part milliseconds are cut
// off: 2.7 ms left gives 2, and a passed deadline gives 0, with which poll looks once and returns.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

// Waits until fd is ready for `events` or the deadline passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd entry{fd, events, 0};
    // The time left is worked out anew on each turn, so a signal that interrupts poll does not
    // lengthen the wait.
    int ready = ::poll(&entry, 1, remaining_ms(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// One hand-over as a second start makes it: connect, send the payload, close the sending
// side, and wait for the acknowledgement, all before the deadline.
Status send_hand_over(const sockaddr_un& address, const std::string& payload,
                      Clock::time_point deadline) {
  // Non-blocking, so that every wait goes through wait_ready and keeps to the deadline.
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return fail(os_error("socket", errno));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) return fail(os_error("connect", errno));
    if (!wait_ready(fd.get(), POLLOUT, deadline)) return fail("connect: timed out");
  }
  std::size_t sent = 0;
  while (sent < payload.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error here; otherwise SIGPIPE could end the
    // process.
    ssize_t n = ::send(fd.get(), payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_ready(fd.get(), POLLOUT, deadline)) return fail("send: timed out");
    } else {
      return fail(os_error("send", errno));
    }
  }
  ::shutdown(fd.get(), SHUT_WR);
  std::string answer;
  char buffer[8];
  // The three bytes "ok\n" stay below the limit of 4, so reading goes on until the server closes
  // the connection. A fourth byte would end the loop and fail the comparison.
  while (answer.size() < sizeof kAcknowledgement) {
    ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n > 0) {
      answer.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_ready(fd.get(), POLLIN, deadline)) return fail("no acknowledgement in time");
    } else {
      break;
    }
  }
  if (answer != kAcknowledgement) return fail("the hand-over was not acknowledged");
  return ok();
}

// One client of the listening socket while its payload comes in.
struct Connection {
  Fd fd;
  // Set once on accepting and never extended, so a client that trickles bytes gains no time.
  Clock::time_point deadline;
  std::string received;
};

// The thread captures this, so the object must stay where it is while serving. The handler must
// not destroy the guard: the destructor would then join the thread it runs on.
class LinuxSingleInstanceGuard final : public SingleInstanceGuard {
 public:
  LinuxSingleInstanceGuard(Fd lock, Fd listener, std::filesystem::path socket_path,
                           SecondStartHandler handler, InstanceLimits limits)
      : lock_(std::move(lock)),
        listener_(std::move(listener)),
        socket_path_(std::move(socket_path)),
        handler_(std::move(handler)),
        limits_(limits) {}

  ~LinuxSingleInstanceGuard() override {
    // The byte wakes poll even when it waits without limit. Both tests allow for a start() that
    // failed before the pipe or the thread existed.
    if (stop_write_) (void)!::write(stop_write_.get(), "x", 1);
    if (thread_.joinable()) thread_.join();
    listener_.reset();
    ::unlink(socket_path_.c_str());
    // The lock goes last: the next start may take over only once the socket is gone.
  }

  Status start() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return fail(os_error("pipe", errno));
    stop_read_ = Fd(ends[0]);
    stop_write_ = Fd(ends[1]);
    try {
      thread_ = std::thread([this] { serve(); });
    } catch (const std::system_error& error) {
      return fail(std::string("the single-instance thread could not be started: ") + error.what());
    }
    return ok();
  }

 private:
  void serve() {
    while (true) {
      // Entry 0 is the stop pipe, entry 1 the listener, and connection i sits at i + 2; the loop
      // over the results relies on this order.
      std::vector<pollfd> watched{{stop_read_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
      auto next_deadline = Clock::now() + std::chrono::hours(1);
      for (const auto& connection : connections_) {
        watched.push_back({connection.fd.get(), POLLIN, 0});
        next_deadline = std::min(next_deadline, connection.deadline);
      }
      int ready = ::poll(watched.data(), watched.size(),
                         connections_.empty() ? -1 : remaining_ms(next_deadline));
      if (ready < 0 && errno != EINTR) return;
      // Stopping comes before any client, so no handler is called for data that is still waiting.
      if (watched[0].revents != 0) return;
      // Clients first, so that a connection accepted now is not read before it is watched.
      std::deque<Connection> kept;
      for (std::size_t i = 0; i < connections_.size(); ++i) {
        Connection& connection = connections_[i];
        bool open = true;
        if (watched[i + 2].revents != 0) open = read_from(connection);
        // Tested after reading, so a payload completed by now is still answered even if the loop
        // woke late. Connections not kept are closed when connections_ is replaced.
        if (open && Clock::now() >= connection.deadline) open = false;
        if (open) kept.push_back(std::move(connection));
      }
      connections_ = std::move(kept);
      if (watched[1].revents != 0) accept_pending();
    }
  }

  void accept_pending() {
    while (true) {
      Fd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!client) return;
      ucred peer{};
      socklen_t length = sizeof peer;
      if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
          peer.uid != ::getuid()) {
        continue;  // another user's client is dropped unheard
      }
      // New clients join at the back and keep their order, so the front is the oldest: with a
      // limit of 8, the ninth closes the first. The limit must be at least 1, as pop_front needs
      // an element.
      if (connections_.size() >= limits_.max_connections) connections_.pop_front();
      connections_.push_back({std::move(client), Clock::now() + limits_.connection_deadline, {}});
    }
  }

  // Reads what is there; false once the connection is done with (answered or dropped).
  bool read_from(Connection& connection) {
    char buffer[4096];
    while (true) {
      ssize_t n = ::recv(connection.fd.get(), buffer, sizeof buffer, 0);
      if (n > 0) {
        connection.received.append(buffer, static_cast<std::size_t>(n));
        // Also ends the loop for a client that never stops sending. With the default cap 65536
        // bytes pass and 65537 do not.
        if (connection.received.size() > limits_.max_line_bytes) return false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      break;  // the client closed its sending side: the payload is whole
    }
    auto start = decode_second_start(connection.received);
    // Closing without an answer tells the sender that its hand-over failed.
    if (!start) return false;
    (void)::send(connection.fd.get(), kAcknowledgement, sizeof kAcknowledgement - 1,
                 MSG_NOSIGNAL | MSG_DONTWAIT);
    // The connection closes only after the handler returns, and the sender waits for that close,
    // so a slow handler holds up both it and the other clients.
    if (handler_) handler_(std::move(*start));
    return false;
  }

  // Declared first and therefore destroyed last, which is what keeps the lock until the
  // destructor's body has removed the socket.
  Fd lock_;
  Fd listener_;
  std::filesystem::path socket_path_;
  SecondStartHandler handler_;
  InstanceLimits limits_;
  Fd stop_read_;
  Fd stop_write_;
  std::deque<Connection> connections_;  // the guard thread's own
  std::thread thread_;
};

Result<Fd> listen_on(const sockaddr_un& address, const std::filesystem::path& socket_path) {
  ::unlink(socket_path.c_str());  // left by a run that was killed; we hold the lock
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) return fail(os_error("socket", errno));
  // The mask applies to the socket file that bind creates. It belongs to the whole process, so it
  // is put back at once, with bind's errno saved beforehand.
  mode_t previous = ::umask(077);
  int bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int bind_error = errno;
  ::umask(previous);
  if (bound != 0) return fail(os_error("bind " + socket_path.string(), bind_error));
  if (::listen(listener.get(), 64) != 0) return fail(os_error("listen", errno));
  return listener;
}

}  // namespace

Result<std::filesystem::path> single_instance_folder(const char* runtime_dir,
                                                     const std::filesystem::path& own_parent) {
  if (runtime_dir != nullptr && runtime_dir[0] == '/' && check_private_folder(runtime_dir)) {
    return std::filesystem::path(runtime_dir);
  }
  std::error_code error;
  std::filesystem::create_directories(own_parent, error);
  if (error) return fail(os_error(own_parent.string(), error.value()));
  auto folder = own_parent / ("cutloom-" + std::to_string(::getuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(os_error(folder.string(), errno));
  }
  // A folder someone else made first (to catch our socket) is never used.
  CUTLOOM_TRY(check_private_folder(folder));
  return folder;
}

StoreLock::~StoreLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<StoreLock>> lock_store_folder(const std::filesystem::path& data_folder) {
  const auto path = data_folder / kStoreLockName;
  Fd lock(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!lock) return fail(os_error(path.string(), errno));
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return fail("another instance uses the store in " + data_folder.string() + " (it holds " +
                  path.string() + ")");
    }
    return fail(os_error("flock " + path.string(), errno));
  }
  return std::make_unique<StoreLock>(lock.release());
}

Result<InstanceClaim> claim_single_instance(const std::filesystem::path& folder,
                                            std::string_view identifier, const SecondStart& start,
                                            SecondStartHandler on_second_start,
                                            InstanceLimits limits) {
  const std::string name(identifier);
  const auto lock_path = folder / (name + "-sim.lock");
  const auto socket_path = folder / (name + "-sic.sock");
  auto address = CUTLOOM_TRY(socket_address(socket_path));
  // O_CLOEXEC matters for the lock: a program started by us that inherited the descriptor would
  // keep the flock after we end. The file itself stays on disk when the guard goes.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return fail(os_error(lock_path.string(), errno));

  const std::string payload = encode_second_start(start);
  const auto give_up = Clock::now() + limits.hand_over_wait;
  std::string last_error = "the running instance does not listen";
  while (true) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      // Only the lock's holder gets here, so the unlink inside cannot take away the socket of a
      // running instance.
      auto listener = CUTLOOM_TRY(listen_on(address, socket_path));
      auto guard = std::make_unique<LinuxSingleInstanceGuard>(
          std::move(lock), std::move(listener), socket_path, std::move(on_second_start), limits);
      // If this fails, the guard's destructor removes the socket and releases the lock.
      CUTLOOM_TRY(guard->start());
      return InstanceClaim{std::move(guard), false};
    }
    if (errno != EWOULDBLOCK) return fail(os_error("flock " + lock_path.string(), errno));
    // The running instance may not listen yet, or may be ending: then the lock is tried
    // again. Each try gets what is left of the wait.
    auto attempt_deadline = std::min(give_up, Clock::now() + std::chrono::seconds(2));
    // With the default wait of 10 s, a try begun after 1 s may last until 3 s, and one begun after
    // 9 s only until 10 s.
    auto handed = send_hand_over(address, payload, attempt_deadline);
    if (handed) return InstanceClaim{nullptr, true};
    last_error = handed.error();
    if (Clock::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fail("another instance holds " + lock_path.string() + " and did not take the hand-over (" +
              last_error + ")");
}

}  // namespace cutloom::platform::linux_host
