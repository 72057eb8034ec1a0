// The Windows random source for UUIDs: the system's preferred cryptographic generator.
#include <windows.h>
// After windows.h, which it needs for its types.
#include <bcrypt.h>

#include <random>

#include "common/random_bytes.h"

namespace cutloom::detail {

void fill_random_bytes(std::span<uint8_t> bytes) {
  const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status >= 0) return;
  // The system source failed (it does not in practice); fall back to random_device.
  std::random_device device;
  for (auto& b : bytes) b = static_cast<uint8_t>(device());
}

}  // namespace cutloom::detail
