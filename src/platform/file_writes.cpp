/*
 * Repeats write on the unwritten rest until nothing is left or a call fails; an empty buffer
 * succeeds without a call.
 */
#include "platform/file_writes.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host.h"

namespace cutloom::platform {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(std::strerror(errno), errno));
    }
    // A write may be partial: if 4 of 10 bytes went out, the next call offers the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

}  // namespace cutloom::platform
