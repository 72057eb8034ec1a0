// A private X display for the benchmarks that need one: Xvfb on a free display number
// with openbox as its window manager, and the starting and ending of the helper
// processes around it. Used from the benchmark's own thread; no lock. DISPLAY is set for
// the whole process once the display is up.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace cutloom::bench {

// Starts `argv` in a process group of its own, its output to `out` (a descriptor; none
// means /dev/null) and its errors to /dev/null, or to `out` when `errors_too`.
inline pid_t start_process(const std::vector<std::string>& argv, int out = -1,
                           bool errors_too = false) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_WRONLY);
    dup2(out >= 0 ? out : null, STDOUT_FILENO);
    dup2(out >= 0 && errors_too ? out : null, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

inline void end_process(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Xvfb and openbox, appended to `processes` (end them in reverse order); false when the
// server did not come up.
inline bool start_private_display(std::vector<pid_t>& processes,
                                  const std::string& screen = "1920x1080x24") {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t x = fork();
  if (x == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  processes.push_back(x);
  char number[16] = {};
  ssize_t n = read(fds[0], number, sizeof number - 1);
  close(fds[0]);
  if (n <= 0) return false;
  setenv("DISPLAY", (":" + std::string(number, std::strcspn(number, "\n"))).c_str(), 1);
  processes.push_back(start_process({"openbox"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return true;
}

}  // namespace cutloom::bench
