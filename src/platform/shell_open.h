// Opening a file or folder with the handler the user's desktop has chosen for it (the
// editor of a project file, the file manager for a folder).
//
// Called by the project workspace commands (continuing a project, opening one of its
// folders), without the tracker lock. Implementations: ShellExecuteW on Windows
// (platform/win32/shell_open_win32.h), the desktop's default application elsewhere;
// tests use fakes. Implementations keep no state and may be called from any thread.
#pragma once

#include <string_view>

#include "common/result.h"

namespace cutloom::platform {

// The one message for every failure to open: the user can only check the path and the
// default program, whatever the system's reason was.
inline constexpr char kShellOpenFailed[] =
    "Windows не смогла открыть файл или папку. Проверьте путь и программу по умолчанию.";

class ShellOpener {
 public:
  virtual ~ShellOpener() = default;

  // Opens `path` with its default handler; on failure the message kShellOpenFailed.
  virtual Status shell_open_path(std::string_view path) = 0;
};

}  // namespace cutloom::platform
