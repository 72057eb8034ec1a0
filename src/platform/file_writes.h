// Writing a whole buffer to a POSIX file descriptor, for the ports that write files on
// systems other than Windows (export files, the XDG autostart entry). Any thread; no state.
#pragma once

#include <string_view>

#include "common/result.h"

namespace cutloom::platform {

// Writes every byte, going on after interrupted calls; the system's error text on failure.
Status write_all(int fd, std::string_view bytes);

}  // namespace cutloom::platform
