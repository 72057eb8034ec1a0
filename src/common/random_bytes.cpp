// The kernel's random source for UUIDs.
#include "common/random_bytes.h"

#include <sys/random.h>

#include <random>

namespace cutloom::detail {

void fill_random_bytes(std::span<uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled < bytes.size()) {
    // The kernel source failed (it does not in practice); fall back to random_device.
    std::random_device device;
    for (auto& b : bytes) b = static_cast<uint8_t>(device());
  }
}

}  // namespace cutloom::detail
