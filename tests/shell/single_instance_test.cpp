/*
 * Runs several starts against one temporary folder and application name, and checks which becomes
 * the primary, what a second one passes over and what the primary turns down. The first acquire()
 * takes the primary role; a later one sends its arguments and working directory and reports
 * kHandedOver. The primary receives only when accept_hand_over() is called, so the tests have to
 * keep polling it.
 */
#include "shell/gtk/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "support/temp_dir.h"

namespace cutloom::shell {
namespace {

// Polls the primary's non-blocking socket until a hand-over arrives or time runs out.
std::optional<HandOver> await_hand_over(SingleInstance& primary, int tries = 200) {
  // The default 200 tries, 10 ms apart, give about two seconds; the refusal checks pass fewer
  // because they sit through the whole wait.
  for (int i = 0; i < tries; ++i) {
    if (auto got = primary.accept_hand_over()) return got;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

TEST(SingleInstance, ASecondStartHandsItsArgumentsToTheFirst) {
  testing::TempDir folder;
  SingleInstance primary;
  auto role = primary.acquire(folder.path(), "app.test", {{"first"}, "/"});
  ASSERT_TRUE(role) << role.error();
  EXPECT_EQ(*role, SingleInstance::Role::kPrimary);

  // Polling moves to another thread because the second acquire() occupies this one.
  auto received = std::async(std::launch::async, [&] { return await_hand_over(primary); });
  SingleInstance second;
  auto handed =
      second.acquire(folder.path(), "app.test", {{"cutloom-desktop", "--background"}, "/work"});
  ASSERT_TRUE(handed) << handed.error();
  EXPECT_EQ(*handed, SingleInstance::Role::kHandedOver);
  auto hand_over = received.get();
  ASSERT_TRUE(hand_over);
  EXPECT_EQ(hand_over->arguments, (std::vector<std::string>{"cutloom-desktop", "--background"}));
  EXPECT_EQ(hand_over->working_directory, "/work");
}

TEST(SingleInstance, TheLockOfAnEndedRunIsFreeAgain) {
  testing::TempDir folder;
  {
    // The inner scope destroys the first instance before the next acquire(), which then finds the
    // lock free.
    SingleInstance first;
    ASSERT_EQ(*first.acquire(folder.path(), "app.test", {}), SingleInstance::Role::kPrimary);
  }
  SingleInstance next;
  auto role = next.acquire(folder.path(), "app.test", {});
  ASSERT_TRUE(role);
  EXPECT_EQ(*role, SingleInstance::Role::kPrimary);
}

TEST(SingleInstance, GarbageAndOtherUsersAreNotHandOvers) {
  testing::TempDir folder;
  SingleInstance primary;
  ASSERT_TRUE(primary.acquire(folder.path(), "app.test", {}));
  auto socket_path = folder.path() / "app.test-sic.sock";

  // Closes only the writing side, so the primary sees the end of the input while the caller can
  // still read an answer. The caller closes the returned descriptor.
  auto send_raw = [&](const std::string& text) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      (void)!::write(fd, text.data(), text.size());
      ::shutdown(fd, SHUT_WR);
    }
    return fd;
  };
  // In turn: no JSON, an argument that is a number, a missing "cwd", and a connection that sends
  // nothing.
  for (const std::string text :
       {"not json\n", "{\"args\":[1],\"cwd\":\"/\"}\n", "{\"args\":[]}\n", ""}) {
    int fd = send_raw(text);
    EXPECT_FALSE(await_hand_over(primary, 20)) << text;
    ::close(fd);
  }

  if (getuid() != 0) GTEST_SKIP() << "needs root to speak as another user";
  ::chmod(folder.path().c_str(), 0755);
  ::chmod(socket_path.c_str(), 0777);
  pid_t child = fork();
  if (child == 0) {
    // The group is changed first, since the process may no longer do so once it has given up root.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int fd = send_raw("{\"args\":[\"x\"],\"cwd\":\"/\"}\n");
    char ack[4] = {};
    // Exit code 1 means an acknowledgement was read. _exit keeps the child from running the test
    // program's own cleanup.
    _exit(::read(fd, ack, sizeof ack) > 0 ? 1 : 0);
  }
  EXPECT_FALSE(await_hand_over(primary, 100));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);  // no acknowledgement for the stranger
}

}  // namespace
}  // namespace cutloom::shell
