// The Windows build's system random source (common/random.h).
#include <windows.h>
// clang-format off
#include <bcrypt.h>
// clang-format on

#include "common/random.h"

namespace cutloom {

int fill_random(std::span<unsigned char> out) {
  const NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  return status >= 0 ? 0 : static_cast<int>(status);
}

}  // namespace cutloom
