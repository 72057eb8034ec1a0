#include "updates/minisign.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "updates/blake2b.h"
#include "updates/ed25519.h"
#include "updates/semver.h"

namespace cutloom::updates {
namespace {

// A signature file is a few hundred bytes; anything far larger is refused before it is
// decoded, so a hostile manifest cannot make the updater decode megabytes.
constexpr std::size_t kMaxEncodedFile = 16 * 1024;

constexpr std::size_t kAlgorithmBytes = 2;
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;
// The trailing space belongs to the prefix, so a line whose space was trimmed is refused.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

struct PublicKey {
  std::array<std::uint8_t, kKeyIdBytes> key_id{};
  std::array<std::uint8_t, kKeyBytes> key{};
};

// `signature` covers the installer or its digest; `global_signature` covers `signature` followed
// by `trusted_comment`. The algorithm is kept as read, so that the caller can refuse an unknown
// one with its own text.
struct SignatureFile {
  std::string algorithm;
  std::array<std::uint8_t, kKeyIdBytes> key_id{};
  std::array<std::uint8_t, kSignatureBytes> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, kSignatureBytes> global_signature{};
};

// The value of a character of the standard alphabet, or -1.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The file's lines; a final line break is allowed, a "\r" before each break is dropped.
std::vector<std::string_view> file_lines(std::string_view text) {
  // The lines are views into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b"; a
  // further blank line would count as a line and upset the callers' exact counts.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

const std::uint8_t* bytes_of(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

Result<PublicKey> decode_public_key(std::string_view base64_file) {
  if (base64_file.size() > kMaxEncodedFile) return fail(std::string(kInvalidEncoding));
  auto file = CUTLOOM_TRY(decode_base64(base64_file));
  auto lines = file_lines(file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return fail(std::string(kInvalidEncoding));
  }
  auto raw = CUTLOOM_TRY(decode_base64(lines[1]));
  if (raw.size() != kAlgorithmBytes + kKeyIdBytes + kKeyBytes)
    return fail(std::string(kInvalidEncoding));
  // The key itself is marked "Ed" whichever of the two signature forms it is used for.
  if (raw.compare(0, kAlgorithmBytes, "Ed") != 0) return fail(std::string(kUnexpectedAlgorithm));
  PublicKey key;
  std::copy_n(bytes_of(raw) + kAlgorithmBytes, kKeyIdBytes, key.key_id.begin());
  std::copy_n(bytes_of(raw) + kAlgorithmBytes + kKeyIdBytes, kKeyBytes, key.key.begin());
  return key;
}

Result<SignatureFile> decode_signature(std::string_view base64_file) {
  if (base64_file.size() > kMaxEncodedFile) return fail(std::string(kInvalidEncoding));
  auto file = CUTLOOM_TRY(decode_base64(base64_file));
  auto lines = file_lines(file);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return fail(std::string(kInvalidEncoding));
  }
  auto raw = CUTLOOM_TRY(decode_base64(lines[1]));
  if (raw.size() != kAlgorithmBytes + kKeyIdBytes + kSignatureBytes)
    return fail(std::string(kInvalidEncoding));
  auto global = CUTLOOM_TRY(decode_base64(lines[3]));
  if (global.size() != kSignatureBytes) return fail(std::string(kInvalidEncoding));
  SignatureFile signature;
  signature.algorithm = raw.substr(0, kAlgorithmBytes);
  std::copy_n(bytes_of(raw) + kAlgorithmBytes, kKeyIdBytes, signature.key_id.begin());
  std::copy_n(bytes_of(raw) + kAlgorithmBytes + kKeyIdBytes, kSignatureBytes,
              signature.signature.begin());
  // Copied, since the line is a view into `file`, which ends with this function. The prefix is cut
  // off because it is not part of the signed text.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::copy_n(bytes_of(global), kSignatureBytes, signature.global_signature.begin());
  return signature;
}

bool signature_holds(const std::array<std::uint8_t, kSignatureBytes>& signature,
                     const std::uint8_t* message, std::size_t length, const PublicKey& key) {
  return ed25519_verify(signature, std::span<const std::uint8_t>(message, length), key.key);
}

Status verify_global_signature(const SignatureFile& signature, const PublicKey& key) {
  // Rebuilds the signed message: the 64 raw signature bytes, then the comment without a separator.
  // The length is passed on explicitly, so zero bytes in the signature do no harm.
  std::string signed_part(reinterpret_cast<const char*>(signature.signature.data()),
                          kSignatureBytes);
  signed_part += signature.trusted_comment;
  if (!signature_holds(signature.global_signature, bytes_of(signed_part), signed_part.size(),
                       key)) {
    return fail(std::string(kVerificationFailed));
  }
  return ok();
}

Status verify_file_signature(const SignatureFile& signature, const PublicKey& key,
                             std::span<const std::uint8_t> bytes) {
  bool holds = false;
  if (signature.algorithm == "ED") {
    const auto digest = blake2b_512(bytes);
    holds = signature_holds(signature.signature, digest.data(), digest.size(), key);
  } else {
    holds = signature_holds(signature.signature, bytes.data(), bytes.size(), key);
  }
  if (!holds) return fail(std::string(kVerificationFailed));
  return ok();
}

// Strips every leading "v" or "V", so "v1.4.0" and "1.4.0" parse alike.
std::string_view without_v(std::string_view text) {
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  return text;
}

bool same_version(std::string_view signed_version, std::string_view offered) {
  auto a = parse_semver(without_v(signed_version));
  auto b = parse_semver(without_v(offered));
  if (a && b) return *a == *b;
  // When either side is not a semantic version the texts must match exactly, with any "v" still in
  // place: "vnightly" differs from "nightly".
  return signed_version == offered;
}

}  // namespace

std::string signed_for_other_version(std::string_view signed_version, std::string_view offered) {
  return "The update was signed for version " + std::string(signed_version) +
         " but the update endpoint announced version " + std::string(offered) +
         ". The endpoint response may have been tampered with to force installing a different "
         "release.";
}

// Decoding stops at the first character outside the alphabet; the bits left over must be
// zero and be followed by exactly the "=" they call for (none, one or two); anything after
// that is the first character the decoding did not take.
Result<std::string> decode_base64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int pending = 0;  // bits in `bits` not yet put out
  std::size_t position = 0;
  for (; position < text.size(); ++position) {
    const int value = base64_value(text[position]);
    if (value < 0) break;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out += static_cast<char>((bits >> pending) & 0xff);
    }
    bits &= (1u << pending) - 1;
  }
  bool well_formed = pending <= 4 && bits == 0;
  for (int padding = well_formed ? pending / 2 : 0; padding > 0; --padding) {
    if (position >= text.size() || text[position] != '=') {
      well_formed = false;
      break;
    }
    ++position;
  }
  if (well_formed && position == text.size()) return out;
  if (position >= text.size())
    return fail("Invalid base64: the text ends too early or is badly padded");
  return fail("Invalid base64 symbol " +
              std::to_string(static_cast<unsigned char>(text[position])) + ", offset " +
              std::to_string(position) + ".");
}

Status require_signed_version(std::string_view trusted_comment, std::string_view offered_version) {
  std::optional<std::string_view> signed_version;
  std::size_t start = 0;
  // `start` may equal the size after a trailing tab; that reads one empty field and ends.
  while (start <= trusted_comment.size()) {
    auto tab = trusted_comment.find('\t', start);
    auto field = trusted_comment.substr(
        start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    // The first matching field decides. In "timestamp:1\tversion:1.4.0" the tab is at 11, the next
    // field starts at 12 and cutting 8 characters leaves "1.4.0". A bare "version:" counts as
    // named but empty, so it is compared rather than reported as absent.
    if (field.starts_with("version:")) {
      signed_version = field.substr(8);
      break;
    }
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (!signed_version) return fail(std::string(kNoSignedVersion));
  if (!same_version(*signed_version, offered_version)) {
    return fail(signed_for_other_version(*signed_version, offered_version));
  }
  return ok();
}

Status verify_update_signature(std::span<const std::uint8_t> bytes,
                               std::string_view public_key_base64,
                               std::string_view signature_base64,
                               std::string_view offered_version) {
  auto key = CUTLOOM_TRY(decode_public_key(public_key_base64));
  auto signature = CUTLOOM_TRY(decode_signature(signature_base64));
  if (signature.algorithm != "Ed" && signature.algorithm != "ED")
    return fail(std::string(kUnsupportedAlgorithm));
  if (signature.key_id != key.key_id) return fail(std::string(kOtherKey));
  CUTLOOM_TRY(verify_global_signature(signature, key));
  CUTLOOM_TRY(verify_file_signature(signature, key, bytes));
  return require_signed_version(signature.trusted_comment, offered_version);
}

}  // namespace cutloom::updates
