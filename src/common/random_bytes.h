// The random source behind UUIDs: the system's cryptographic generator.
//
// uuid.cpp draws its bytes here. The Linux build answers from the kernel (getrandom, in
// random_bytes.cpp); the Windows build from the system's preferred generator
// (platform/win32/random_bytes_win32.cpp). Internal to common/uuid; any thread, no lock.
#pragma once

#include <cstdint>
#include <span>

namespace cutloom::detail {

// Fills every byte; where the system source fails (it does not in practice), the rest
// comes from std::random_device.
void fill_random_bytes(std::span<uint8_t> bytes);

}  // namespace cutloom::detail
