// The Linux single-instance guard over a real lock file and a real Unix socket, with raw
// socket clients playing the careless and the hostile neighbours.
#include "platform/linux/single_instance_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/second_start.h"
#include "support/temp_dir.h"

namespace cutloom::platform::linux_host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kName[] = "app.test";

// Collects what the guard's thread hands to the handler.
struct Received {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<SecondStart> starts;

  SecondStartHandler handler() {
    return [this](SecondStart start) {
      std::lock_guard lock(mutex);
      starts.push_back(std::move(start));
      arrived.notify_all();
    };
  }
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = 3s) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, limit, [&] { return starts.size() >= count; });
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return starts.size();
  }
};

// A raw client of the guard's socket; -1 when it could not connect.
int connect_raw(const std::filesystem::path& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class SingleInstanceLinux : public ::testing::Test {
 protected:
  std::filesystem::path socket_path() const { return folder.path() / "app.test-sic.sock"; }
  Result<InstanceClaim> claim(const SecondStart& start, InstanceLimits limits = {}) {
    return claim_single_instance(folder.path(), kName, start, received.handler(), limits);
  }

  testing::TempDir folder;
  Received received;
};

TEST_F(SingleInstanceLinux, ASecondStartHandsItsArgumentsToTheFirst) {
  auto first = claim({{"first"}, "/"});
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->guard);

  auto second = claim_single_instance(folder.path(), kName,
                                      {{"cutloom-desktop", "--background"}, "/work"}, nullptr);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->guard);
  EXPECT_TRUE(second->handed_over);
  ASSERT_TRUE(received.wait_for(1));
  EXPECT_EQ(received.starts[0].arguments,
            (std::vector<std::string>{"cutloom-desktop", "--background"}));
  EXPECT_EQ(received.starts[0].working_directory, "/work");
}

TEST_F(SingleInstanceLinux, TheLockOfAnEndedRunIsFreeAgain) {
  {
    auto first = claim({});
    ASSERT_TRUE(first && first->guard);
  }
  EXPECT_FALSE(std::filesystem::exists(socket_path()));
  auto next = claim({});
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(next->guard);
}

// While the lock is held by someone who never answers, a second start must not become a
// second instance: it gives up after its wait, with a line that says why.
TEST_F(SingleInstanceLinux, AHeldLockWithoutAnAnswerNeverMakesASecondInstance) {
  int held = ::open((folder.path() / "app.test-sim.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  InstanceLimits limits;
  limits.hand_over_wait = 300ms;
  auto began = Clock::now();
  auto claimed = claim({}, limits);
  EXPECT_LT(Clock::now() - began, 2s);
  ASSERT_FALSE(claimed);
  EXPECT_NE(claimed.error().find("did not take the hand-over"), std::string::npos)
      << claimed.error();
  ::close(held);
}

// Garbage, a 10 MB flood, a client that sends nothing and one that trickles a byte at a
// time: none is a hand-over, and none of them keeps a proper second start waiting longer
// than a second.
TEST_F(SingleInstanceLinux, HostileClientsNeitherHandOverNorDelayAProperOne) {
  auto first = claim({});
  ASSERT_TRUE(first && first->guard);

  std::vector<int> silent;
  for (int i = 0; i < 100; ++i) silent.push_back(connect_raw(socket_path()));
  int trickler = connect_raw(socket_path());
  ASSERT_GE(trickler, 0);
  std::thread trickle([&] {
    for (char c : encode_second_start({{"trickled"}, "/"})) {
      if (::send(trickler, &c, 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(100ms);
    }
  });
  for (const std::string& garbage :
       {std::string("not a hand-over"), std::string(10u << 20, 'x') + '\0'}) {
    int fd = connect_raw(socket_path());
    ASSERT_GE(fd, 0);
    (void)::send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    silent.push_back(fd);
  }

  auto began = Clock::now();
  auto second = claim_single_instance(folder.path(), kName, {{"proper"}, "/"}, nullptr);
  EXPECT_LT(Clock::now() - began, 1s);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->handed_over);
  ASSERT_TRUE(received.wait_for(1));
  trickle.join();
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received.starts[0].arguments, std::vector<std::string>{"proper"});
  for (int fd : silent) ::close(fd);
  ::close(trickler);
}

TEST_F(SingleInstanceLinux, AnotherUsersClientIsNotHeard) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to speak as another user";
  auto first = claim({});
  ASSERT_TRUE(first && first->guard);
  ::chmod(folder.path().c_str(), 0755);
  ::chmod(socket_path().c_str(), 0777);
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int fd = connect_raw(socket_path());
    auto payload = encode_second_start({{"x"}, "/"});
    (void)!::write(fd, payload.data(), payload.size());
    ::shutdown(fd, SHUT_WR);
    char ack[4] = {};
    _exit(::read(fd, ack, sizeof ack) > 0 ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);  // no acknowledgement for the stranger
  EXPECT_FALSE(received.wait_for(1, 300ms));
}

TEST(SingleInstanceFolder, ThePrivateRuntimeFolderOrAPrivateOneOfOurOwn) {
  testing::TempDir root;
  auto runtime = root.path() / "run";
  auto temporary = root.path() / "tmp";
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(temporary);
  ::chmod(runtime.c_str(), 0700);
  const auto own = temporary / ("cutloom-" + std::to_string(::getuid()));

  auto chosen = single_instance_folder(runtime.c_str(), temporary);
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(*chosen, runtime);

  // Open to others, missing, relative, unset: the folder of our own, made private.
  ::chmod(runtime.c_str(), 0755);
  for (const char* candidate : {runtime.c_str(), "/no/such/folder", "run", (const char*)nullptr}) {
    auto fallback = single_instance_folder(candidate, temporary);
    ASSERT_TRUE(fallback) << fallback.error();
    EXPECT_EQ(*fallback, own);
    struct stat info {};
    ASSERT_EQ(::lstat(own.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }

  // Beneath a data folder that does not exist yet: made with its parents.
  const auto data = root.path() / "data" / "app";
  auto in_data = single_instance_folder(nullptr, data);
  ASSERT_TRUE(in_data) << in_data.error();
  EXPECT_EQ(*in_data, data / ("cutloom-" + std::to_string(::getuid())));

  // A folder of that name that is not private (made by someone else first) is refused,
  // naming it.
  ::chmod(own.c_str(), 0777);
  auto refused = single_instance_folder(nullptr, temporary);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find(own.string()), std::string::npos) << refused.error();
  std::filesystem::remove(own);
  std::filesystem::create_directory_symlink(runtime, own);
  EXPECT_FALSE(single_instance_folder(nullptr, temporary));
}

// The store's guard is held by a process, not keyed on any runtime folder: while one
// holds it a second never gets it, and a killed holder leaves it free.
TEST(StoreLock, OneHolderPerDataFolderUntilItEnds) {
  testing::TempDir data;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    auto lock = lock_store_folder(data.path());
    const char answer = lock ? 'y' : 'n';
    (void)!::write(ready[1], &answer, 1);
    ::pause();
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(answer, 'y');

  auto second = lock_store_folder(data.path());
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("another instance uses the store in " + data.path().string()),
            std::string::npos)
      << second.error();

  ::kill(holder, SIGKILL);
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
  auto after = lock_store_folder(data.path());
  ASSERT_TRUE(after) << after.error();
  // One process holding it twice is a second tracker too.
  EXPECT_FALSE(lock_store_folder(data.path()));
}

}  // namespace
}  // namespace cutloom::platform::linux_host
