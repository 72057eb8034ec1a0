// The canonical form of an existing file's path, as the operating system reports it:
// links resolved, relative parts gone, letter case and short names as stored on disk.
// On Windows it is the extended-length form ("\\?\C:\..." or "\\?\UNC\server\share\...").
//
// Executable-path validation calls it after its own checks; two canonical paths are then
// compared through catalog::path_key. Each platform build defines it (Windows:
// platform/win32/canonical_path_win32.cpp; elsewhere canonical_path.cpp). Stateless; any
// thread, no lock needed.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace cutloom::platform {

// The canonical path, converted lossily to UTF-8 text; or the system's error text
// ("... (os error N)"). A path holding a NUL is refused, never cut short.
Result<std::string> canonical_path(std::string_view path);

}  // namespace cutloom::platform
