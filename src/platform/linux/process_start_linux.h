// The process start on Linux: posix_spawn of the executable itself (never a shell), so
// the id answered is the one the host observation finds under /proc.
//
// The child gets the working directory, this program's environment and descriptors 0 to
// 2, no other descriptor of ours, an empty signal mask with default dispositions, and a
// process group of its own, so that a Ctrl+C in the terminal that started us does not end
// the user's editors. An exec failure comes back as the system's text. The program never
// waits for an editor to end, yet a child not waited for would stay a zombie while we
// run: each started process is reaped, by its own id only (GLib and WebKitGTK wait for
// their own children). Stateless apart from the reapers; any thread.
#pragma once

#include "platform/process_start.h"

namespace cutloom::platform::linux_process {

class LinuxProcessStarter final : public ProcessStarter {
 public:
  Result<uint32_t> start_process(const ProcessStart& start) override;
};

}  // namespace cutloom::platform::linux_process
