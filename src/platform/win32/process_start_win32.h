// The process start on Windows: CreateProcessW with the executable's path as the
// application name (the system never searches for the program by parsing the command
// line), the command line of platform/command_line.h, the given working directory, this
// program's environment, no creation flags and no inherited handles beyond the standard
// ones; both handles closed, the id from GetProcessId.
//
// Made once by the program's start-up. Stateless; any thread, no lock needed.
#pragma once

#include <memory>

#include "platform/process_start.h"

namespace cutloom::platform::win32 {

std::unique_ptr<ProcessStarter> make_process_starter();

}  // namespace cutloom::platform::win32
