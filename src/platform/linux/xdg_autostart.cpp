/*
 * Manages the desktop entry that starts the program at log-on. autostart_folder() chooses the
 * folder whose path the other two functions expect. Writing creates that folder, builds the text
 * around autostart_exec_line(), and puts it in place through a temporary file and a rename;
 * removing just unlinks the entry.
 */
#include "platform/linux/xdg_autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/uuid.h"
#include "platform/file_writes.h"
#include "platform/host.h"

namespace cutloom::platform::linux_host {
namespace {

std::string errno_text(int code) { return os_error(std::strerror(code), code); }

// mkdir -p, tolerating folders that exist.
Status make_folders(const std::string& folder) {
  // Starting at 1 skips the leading slash, and running up to size() includes the last part: /a/b
  // creates /a at 2 and /a/b at 4.
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text(errno));
  }
  return ok();
}

}  // namespace

std::string autostart_exec_line(std::string_view program) {
  // Inside a quoted argument `"`, `` ` ``, `$` and `\` take a backslash; `%` is doubled so it
  // is no field code. The value as a whole then escapes `\` and control characters once more.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += "\" --background";
  std::string value;
  // The second pass also doubles the backslashes added by the first: /a$b is quoted as "/a\$b" and
  // stored as "/a\\$b", and one backslash in the path ends up as four.
  for (char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

Result<std::string> autostart_folder(const std::optional<std::string>& config_home) {
  std::string base;
  if (config_home) {
    base = *config_home;
  } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    base = std::string(home) + "/.config";
  } else {
    return fail("No home folder: neither XDG_CONFIG_HOME nor HOME is set");
  }
  while (base.size() > 1 && base.ends_with('/')) base.pop_back();
  return base + "/autostart";
}

Status write_autostart_entry(const std::string& folder, std::string_view program) {
  CUTLOOM_TRY(make_folders(folder));
  std::string content =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Cutloom Desktop\n"
      "Exec=" +
      autostart_exec_line(program) +
      "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  // Written beside the target and moved over it, so a failed write never leaves half an
  // entry behind.
  std::string target = folder + "/" + std::string(kAutostartFileName);
  // The same folder means the same file system, which rename() needs to replace the target in one
  // step.
  std::string partial = folder + "/.autostart-" + new_uuid_v4() + ".partial";
  int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text(errno));
  Status written = write_all(fd, content);
  // Flushed before the rename, so that a crash soon after does not leave the final name on
  // unwritten data.
  if (written && fsync(fd) != 0) written = fail(errno_text(errno));
  // close() stands first in the condition so that it also runs after a failure; the earlier error
  // is then kept.
  if (close(fd) != 0 && written) written = fail(errno_text(errno));
  if (written && rename(partial.c_str(), target.c_str()) != 0) written = fail(errno_text(errno));
  if (!written) unlink(partial.c_str());
  return written;
}

Status remove_autostart_entry(const std::string& folder) {
  std::string target = folder + "/" + std::string(kAutostartFileName);
  // ENOTDIR means part of the path is not a folder, so no entry can exist there either.
  if (unlink(target.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
    return fail(errno_text(errno));
  }
  return ok();
}

}  // namespace cutloom::platform::linux_host
