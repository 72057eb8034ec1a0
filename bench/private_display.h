// Processes and a private X display for the benchmarks that need a desktop (desktop_bench,
// host_bench): a started program in a process group of its own, and Xvfb with openbox on
// a display number the server picks. Used from the benchmarks' main thread only.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace cutloom::bench {

// Starts `argv` with its output in `log`, or its standard output on `out` when given.
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& log = "/dev/null",
                   int out = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    FILE* file = std::fopen(log.c_str(), "w");
    if (file) {
      dup2(fileno(file), 1);
      dup2(fileno(file), 2);
    }
    if (out >= 0) dup2(out, 1);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Ends a started program with everything it started in its group.
inline void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Xvfb and openbox, their ids added to `services` (to be stopped in reverse); sets DISPLAY.
inline bool start_private_display(std::vector<pid_t>& services, const std::string& screen) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t x = fork();
  if (x == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  services.push_back(x);
  char number[16] = {};
  ssize_t n = read(fds[0], number, sizeof number - 1);
  close(fds[0]);
  if (n <= 0) return false;
  setenv("DISPLAY", (":" + std::string(number, std::strcspn(number, "\n"))).c_str(), 1);
  services.push_back(spawn({"openbox"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return true;
}

}  // namespace cutloom::bench
