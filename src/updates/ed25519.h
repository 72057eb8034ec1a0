// Ed25519 signature verification (RFC 8032, pure Ed25519), with the SHA-512 it hashes by.
//
// Our own implementation, so that every build checks update signatures with the same
// code whether or not its platform has a crypto library. Only verification: the program
// never signs. Like the common libraries it refuses a signature whose scalar is not below
// the group order (one signature per message and key, no malleable copies) and a public
// key or signature point that does not decode. The inputs are public, so nothing here
// needs to run in constant time.
//
// Called by updates/minisign.cpp; pure functions; any thread; nothing throws.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace cutloom::updates {

using Sha512Digest = std::array<std::uint8_t, 64>;

Sha512Digest sha512(std::span<const std::uint8_t> bytes);

// Whether `signature` (R, then S; 64 bytes) is the key's signature of `message`.
bool ed25519_verify(std::span<const std::uint8_t, 64> signature,
                    std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t, 32> public_key);

}  // namespace cutloom::updates
