// Opening a file, folder or web address with the handler the user's desktop has chosen
// for it (the editor of a project file, the file manager for a folder, the browser).
//
// Called through the shell's open_with_default by the project workspace commands
// (continuing a project, opening one of its folders) and for web links that leave the
// pages, without the tracker lock. Implementations: ShellExecuteW on Windows
// (platform/win32/shell_open_win32.h), GIO's default application on Linux
// (platform/linux/shell_open_linux.h); tests use fakes. Implementations keep no state and may be
// called from any thread.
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

  // Opens `path` (or a web address) with its default handler; on failure the message
  // kShellOpenFailed.
  virtual Status shell_open_path(std::string_view path) = 0;
};

}  // namespace cutloom::platform
