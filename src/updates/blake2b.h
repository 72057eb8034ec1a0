// BLAKE2b-512, the hash a prehashed minisign signature ("ED") signs in place of the file.
//
// Our own implementation, so that every build checks update signatures with the same
// code whether or not its platform has a crypto library. Unkeyed, 64-byte digest only:
// that is all the signature check asks. Called by updates/minisign.cpp; pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace cutloom::updates {

using Blake2b512 = std::array<std::uint8_t, 64>;

Blake2b512 blake2b_512(std::span<const std::uint8_t> bytes);

}  // namespace cutloom::updates
