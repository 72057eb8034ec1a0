/*
 * Looks a name up in the process environment, with a fallback to the user's data folder for one
 * name.
 */
#include "platform/linux/installed_sources_linux.h"

#include <cstdlib>

namespace cutloom::platform::linux_folders {

std::optional<std::string> LinuxInstalledSources::environment(std::string_view name) const {
  const std::string key(name);
  if (const char* value = std::getenv(key.c_str()); value != nullptr && *value != '\0') {
    return std::string(value);
  }
  // Also reached when the variable is empty. Relative values are passed over; HOME "/home/u" gives
  // "/home/u/.local/share".
  if (key == "LOCALAPPDATA") {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
      return std::string(data);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
      return std::string(home) + "/.local/share";
    }
  }
  return std::nullopt;
}

}  // namespace cutloom::platform::linux_folders
