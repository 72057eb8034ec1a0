#include "platform/linux/process_start_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace cutloom::platform::linux_process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The value of one "Name:\t..." line of /proc/PID/status.
std::string status_field(uint32_t pid, const std::string& name) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name + ":", 0) == 0)
      return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  }
  return "";
}

// Copies of sleep and sh under editors' names, in a folder with a space, as the library
// keeps them. sleep leaves its signal state as exec made it; sh takes any argument.
struct Stage {
  testing::TempDir dir;
  fs::path folder = dir.path() / "Blender Foundation";
  fs::path program = folder / "blender.exe";
  fs::path shell = folder / "maya.exe";
  Stage() {
    fs::create_directories(folder);
    fs::copy_file("/bin/sleep", program);
    fs::copy_file("/bin/sh", shell);
  }
};

void stop(uint32_t pid) { kill(static_cast<pid_t>(pid), SIGKILL); }

// The start returns while the kernel is still setting up the new program (the vfork
// parent is released before the arguments are placed), so a look waits for them.
void wait_until_exec_done(uint32_t pid) {
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (read_file("/proc/" + std::to_string(pid) + "/cmdline").empty() &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
}

std::vector<std::string> open_descriptors(uint32_t pid) {
  std::vector<std::string> descriptors;
  std::error_code ignored;
  for (const auto& entry :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
    descriptors.push_back(entry.path().filename().string());
  }
  std::sort(descriptors.begin(), descriptors.end());
  return descriptors;
}

// The new program's loader opens each library it maps as descriptor 3 and closes it
// again, so a look taken while it loads sees one descriptor more. A descriptor that leaked
// from us stays; the look waits up to 2 s for the loader and returns what it last saw.
std::vector<std::string> settled_descriptors(uint32_t pid) {
  const std::vector<std::string> standard{"0", "1", "2"};
  const auto until = std::chrono::steady_clock::now() + 2s;
  auto descriptors = open_descriptors(pid);
  while (descriptors != standard && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
    descriptors = open_descriptors(pid);
  }
  return descriptors;
}

bool gone_within(uint32_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (!fs::exists("/proc/" + std::to_string(pid))) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(LinuxProcessStart, StartsTheExecutableItselfInItsFolderWithOnlyTheStandardDescriptors) {
  Stage stage;
  // A descriptor of ours without close-on-exec, and a signal we ignore: neither may reach
  // the editor.
  const int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  struct sigaction previous {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGUSR1, &ignore, &previous);

  LinuxProcessStarter starter;
  auto pid = starter.start_process({stage.program.string(), {"30"}, stage.folder.string()});
  sigaction(SIGUSR1, &previous, nullptr);
  close(leaked);
  ASSERT_TRUE(pid.has_value()) << pid.error();
  wait_until_exec_done(*pid);

  const std::string proc = "/proc/" + std::to_string(*pid);
  EXPECT_EQ(fs::read_symlink(proc + "/exe"), stage.program);
  EXPECT_EQ(fs::read_symlink(proc + "/cwd"), stage.folder);
  EXPECT_EQ(settled_descriptors(*pid), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(getpgid(static_cast<pid_t>(*pid)), static_cast<pid_t>(*pid));
  EXPECT_EQ(status_field(*pid, "SigBlk"), "0000000000000000");
  // The C library keeps two real-time signals of its own (32, 33) out of our reach.
  EXPECT_EQ(std::stoull(status_field(*pid, "SigIgn"), nullptr, 16) & 0x7fffffffULL, 0U);
  stop(*pid);
  EXPECT_TRUE(gone_within(*pid, 5s)) << "the stopped child stayed a zombie";
}

TEST(LinuxProcessStart, EachArgumentArrivesAsOneArgument) {
  Stage stage;
  LinuxProcessStarter starter;
  auto pid = starter.start_process({stage.shell.string(),
                                    {"-c", "/bin/sleep 30", "--a b", "", "a\"b\\"},
                                    stage.folder.string()});
  ASSERT_TRUE(pid.has_value()) << pid.error();
  wait_until_exec_done(*pid);
  using namespace std::string_literals;
  EXPECT_EQ(read_file("/proc/" + std::to_string(*pid) + "/cmdline"),
            stage.shell.string() + "\0-c\0/bin/sleep 30\0--a b\0\0a\"b\\\0"s);
  stop(*pid);
  EXPECT_TRUE(gone_within(*pid, 5s));
}

TEST(LinuxProcessStart, AChildThatEndsByItselfIsReaped) {
  LinuxProcessStarter starter;
  auto pid = starter.start_process({"/bin/true", {}, "/"});
  ASSERT_TRUE(pid.has_value()) << pid.error();
  EXPECT_TRUE(gone_within(*pid, 5s));
}

TEST(LinuxProcessStart, WhatCannotRunAnswersTheSystemsText) {
  testing::TempDir dir;
  const fs::path not_executable = dir.path() / "plain.exe";
  std::ofstream(not_executable) << "MZ";
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path no_program = dir.path() / "garbage.exe";
  std::ofstream(no_program) << "not a program at all";
  fs::permissions(no_program, fs::perms::owner_all);

  struct Case {
    ProcessStart start;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{not_executable.string(), {}, dir.path().string()}, "Permission denied (os error 13)"},
      {{no_program.string(), {}, dir.path().string()}, "Exec format error (os error 8)"},
      {{(dir.path() / "missing.exe").string(), {}, dir.path().string()},
       "No such file or directory (os error 2)"},
      {{"/bin/true", {}, (dir.path() / "no folder").string()},
       "No such file or directory (os error 2)"},
      {{"/bin/true", {std::string("a\0b", 3)}, "/"}, "Invalid argument (os error 22)"},
  };
  LinuxProcessStarter starter;
  for (const auto& c : cases) {
    auto pid = starter.start_process(c.start);
    ASSERT_FALSE(pid.has_value()) << c.start.program;
    EXPECT_EQ(pid.error(), c.error) << c.start.program;
  }
}

}  // namespace
}  // namespace cutloom::platform::linux_process
