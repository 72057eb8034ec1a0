// Minisign signatures of update installers, checked with our own Ed25519 and BLAKE2b
// (updates/ed25519.h, updates/blake2b.h), the same code in every build.
//
// The updater calls verify_update_signature twice for the same bytes: when the download
// is complete and again just before the installer starts. The public key is the
// configured `pubkey` setting (base64 of a minisign public-key file); the signature is
// the release manifest's text (base64 of a minisign signature file); the version is the
// one the release endpoint offered.
//
// The order is what makes the version check mean anything: the key id and algorithms
// first, then the global signature, which covers the signature and the trusted comment,
// so that nothing is read from the comment before it is known to be the signer's; then
// the file itself ("ED": BLAKE2b-512 of the file, "Ed": the file as it stands); last the
// version named in the trusted comment. Failures carry the updater's English texts.
// Pure functions; any thread; no locks; nothing throws.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace cutloom::updates {

inline constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kOtherKey =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";
inline constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view kVerificationFailed = "The signature verification failed";

// Texts of the signed-version requirement.
std::string signed_for_other_version(std::string_view signed_version, std::string_view offered);
inline constexpr std::string_view kNoSignedVersion =
    "The update signature does not specify the version it was signed for, which "
    "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
    "`requireSignedVersion`.";

// The decoded bytes of standard base64 text with padding, or the decoder's English text.
Result<std::string> decode_base64(std::string_view text);

// Succeeds when `signature_base64` is a signature by `public_key_base64` over `bytes`
// whose trusted comment names `offered_version`.
Status verify_update_signature(std::span<const std::uint8_t> bytes,
                               std::string_view public_key_base64,
                               std::string_view signature_base64, std::string_view offered_version);

// The version named by a trusted comment ("version:" field among its tab-separated
// fields), checked against the offered one.
Status require_signed_version(std::string_view trusted_comment, std::string_view offered_version);

}  // namespace cutloom::updates
