/*
 * Fills the span from getrandom, going on after short reads and interruptions.
 */
#include "common/random.h"

#include <sys/random.h>

#include <cerrno>

namespace cutloom {

int fill_random(std::span<unsigned char> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 sets no errno, so it is reported as EIO.
    if (n <= 0) return n < 0 ? errno : EIO;
    filled += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace cutloom
