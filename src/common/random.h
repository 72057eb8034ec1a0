// The system's random source: bytes for identifiers that must never repeat (the names of
// queued revocations). There is no fallback: a caller whose source fails fails too.
//
// Implemented by common/random.cpp (getrandom) in the Linux build and by
// platform/win32/random_win32.cpp (BCryptGenRandom) in the Windows build. Any thread.
#pragma once

#include <span>

namespace cutloom {

// Fills all of `out`: 0, or the system's error code.
int fill_random(std::span<unsigned char> out);

}  // namespace cutloom
