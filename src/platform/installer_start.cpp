// The Linux stand-in of the Windows start of an installer: the file itself with the same
// switches, by wine when it is installed, as an argument vector (no shell reads it).
#include "platform/installer_start.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace cutloom::platform {
namespace {

bool wine_installed() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path == nullptr ? "" : path;
  while (!rest.empty()) {
    auto end = rest.find(':');
    auto folder = rest.substr(0, end);
    if (!folder.empty() && ::access((std::string(folder) + "/wine").c_str(), X_OK) == 0)
      return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

Status start_installer(const std::vector<std::string>& argv) {
  std::vector<std::string> command = argv;
  const bool wine = wine_installed();
  // The system's msiexec.exe is wine's own; a file of that name on the path is not it.
  if (!wine && !argv.empty() && argv[0] == kSystemPackageInstaller)
    return fail("cannot start the installer: a Windows Installer package needs wine");
  if (wine) command.insert(command.begin(), "wine");
  std::vector<char*> pointers;
  for (auto& argument : command) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  // The installer gets descriptors 0 to 2 only: none of ours that lacks close-on-exec (a
  // pipe, the random source) goes with it.
  posix_spawn_file_actions_t actions;
  if (int error = posix_spawn_file_actions_init(&actions); error != 0) {
    return fail(std::string("cannot start the installer: ") + std::strerror(error));
  }
  int error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  if (error == 0) {
    error = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return fail(std::string("cannot start the installer: ") + std::strerror(error));
  return ok();
}

}  // namespace

InstallerStart system_installer_start() { return start_installer; }

}  // namespace cutloom::platform
