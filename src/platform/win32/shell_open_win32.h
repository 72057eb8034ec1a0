// Opening a file or folder through the Windows shell (ShellExecuteW with the "open" verb).
//
// Made once by the program's start-up for the project workspace commands. Stateless; any
// thread, no lock needed.
#pragma once

#include <memory>

#include "platform/shell_open.h"

namespace cutloom::platform::win32 {

std::unique_ptr<ShellOpener> make_shell_opener();

}  // namespace cutloom::platform::win32
