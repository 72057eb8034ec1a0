#include "platform/linux/process_start_linux.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <thread>

#include "common/text.h"
#include "platform/host.h"

extern char** environ;

namespace cutloom::platform::linux_process {
namespace {

std::string system_error(int code) { return os_error(std::strerror(code), code); }

// Owners of the spawn attributes and file actions, destroyed on every way out.
struct SpawnAttributes {
  posix_spawnattr_t value;
  bool ready = false;
  ~SpawnAttributes() {
    if (ready) posix_spawnattr_destroy(&value);
  }
};
struct FileActions {
  posix_spawn_file_actions_t value;
  bool ready = false;
  ~FileActions() {
    if (ready) posix_spawn_file_actions_destroy(&value);
  }
};

int prepare_attributes(SpawnAttributes& attributes) {
  if (int e = posix_spawnattr_init(&attributes.value)) return e;
  attributes.ready = true;
  sigset_t empty;
  sigset_t all;
  sigemptyset(&empty);
  sigfillset(&all);
  if (int e = posix_spawnattr_setsigmask(&attributes.value, &empty)) return e;
  if (int e = posix_spawnattr_setsigdefault(&attributes.value, &all)) return e;
  if (int e = posix_spawnattr_setpgroup(&attributes.value, 0)) return e;
  return posix_spawnattr_setflags(
      &attributes.value, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
}

int prepare_file_actions(FileActions& actions, const std::string& working_directory) {
  if (int e = posix_spawn_file_actions_init(&actions.value)) return e;
  actions.ready = true;
  if (int e = posix_spawn_file_actions_addchdir_np(&actions.value, working_directory.c_str())) {
    return e;
  }
  // Whatever descriptor of ours lacks close-on-exec (a store, a socket) stays with us.
  return posix_spawn_file_actions_addclosefrom_np(&actions.value, 3);
}

void reap_later(pid_t pid) {
  try {
    std::thread([pid] {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a thread the child stays a zombie until we end; the start itself succeeded.
  }
}

}  // namespace

Result<uint32_t> LinuxProcessStarter::start_process(const ProcessStart& start) {
  // A NUL would cut a path or an argument short in the system's hands.
  if (text::has_nul(start.program) || text::has_nul(start.working_directory)) {
    return fail(system_error(EINVAL));
  }
  for (const auto& argument : start.arguments) {
    if (text::has_nul(argument)) return fail(system_error(EINVAL));
  }
  std::vector<char*> argv;
  argv.reserve(start.arguments.size() + 2);
  argv.push_back(const_cast<char*>(start.program.c_str()));
  for (const auto& argument : start.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnAttributes attributes;
  if (int e = prepare_attributes(attributes)) return fail(system_error(e));
  FileActions actions;
  if (int e = prepare_file_actions(actions, start.working_directory)) return fail(system_error(e));

  pid_t pid = 0;
  // glibc reports a failed chdir or exec of the child as the result, so a program that
  // cannot run is never answered as a start.
  const int e = posix_spawn(&pid, start.program.c_str(), &actions.value, &attributes.value,
                            argv.data(), environ);
  if (e != 0) return fail(system_error(e));
  reap_later(pid);
  return static_cast<uint32_t>(pid);
}

}  // namespace cutloom::platform::linux_process
