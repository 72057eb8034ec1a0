// Opening a file, folder or web address with the handler the desktop has chosen for it,
// through GIO's default-application lookup (never a shell command line).
//
// Made once by the program's start-up, used by the shell's open_with_default and by its
// navigation rule for web links. Stateless; any thread, no lock needed.
#pragma once

#include <memory>

#include "platform/shell_open.h"

namespace cutloom::platform::linux_host {

std::unique_ptr<ShellOpener> make_shell_opener();

}  // namespace cutloom::platform::linux_host
