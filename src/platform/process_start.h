// ProcessStarter: starts one program as a process of its own and answers its process id,
// the one the host observation later sees for it.
//
// Called by launching (a library application, a project file in its editor, the members
// of a workset) with the tracker lock held: a start must not wait for the new program.
// The program is the executable itself, never a shell; each argument reaches it as one
// argument; it runs in the given folder with this program's environment and without any
// handle or descriptor of ours beyond the standard ones. Implementations: CreateProcessW
// (platform/win32/process_start_win32.cpp; its command line comes from the pure
// platform/command_line.h) and posix_spawn (platform/linux/process_start_linux.h). Tests
// use fakes. Implementations keep no state a caller sees and may be called from any
// thread. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace cutloom::platform {

struct ProcessStart {
  std::string program;  // absolute path of the executable
  std::vector<std::string> arguments;
  std::string working_directory;
};

class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;

  // The new process's id, or the system's text ("... (os error N)") when it could not be
  // started; a program that the system refuses to run is a failure, never a start.
  virtual Result<uint32_t> start_process(const ProcessStart& start) = 0;
};

}  // namespace cutloom::platform
