/*
 * Maps the backend's raw entries to tokens and user names and back. The main credential sits under
 * the main target, and each token given up sits under that target plus an infix and a random id,
 * so one prefix finds the whole queue. load_stored_token joins the two: the queue decides whether
 * the main credential still counts.
 */
#include "account/credential_store.h"

#include <cerrno>
#include <cstring>
#include <expected>

#include "common/random.h"
#include "common/text.h"

namespace cutloom::account {

namespace {

// Counted in UTF-16 units, not characters: a character outside the Basic Multilingual Plane takes
// two, so 128 of them just fit.
constexpr std::size_t kMaxCommentUnits = 256;

// A version-4 UUID from 16 random bytes, or the source's error code: a fixed or
// repeated id would replace a queued entry, so there is no fallback.
std::expected<std::string, int> uuid_from(const RandomSource& random) {
  unsigned char bytes[16] = {};
  // Calling an empty std::function would throw, so a missing source is reported as an error code
  // instead.
  if (!random) return std::unexpected(ENOSYS);
  if (int error = random(bytes); error != 0) return std::unexpected(error);
  // The high four bits become the version and the top two bits of byte 8 the variant: 0xAB turns
  // into 0x4B here, and 0xFF into 0xBF there.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

std::string revoke_prefix(std::string_view main_target) {
  return std::string(main_target) + std::string(kRevokeInfix);
}

bool is_blank(std::string_view utf8) { return text::trim_white_space(utf8).empty(); }

}  // namespace

// SITE's host as the build was configured (cmake/site.cmake); config::kSiteHost is the
// same value, named here without the configuration header, which the Windows layer's
// build does not compile.
std::string main_target_name() { return std::string("Cutloom Desktop / ") + CUTLOOM_SITE_HOST; }

RandomSource system_random_source() { return fill_random; }

bool is_token(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string credential_failure(const platform::CredentialError& error) {
  return std::string(kCredentialStoreFailure) + error.text + " (os error " +
         std::to_string(error.code) + ")";
}

// A comment that breaks a rule costs only the name; read_credential still returns the token.
std::optional<std::string> username_from_comment(const std::optional<std::u16string>& comment) {
  if (!comment || comment->size() > kMaxCommentUnits) return std::nullopt;
  if (comment->find(u'\0') != std::u16string::npos) return std::nullopt;
  auto utf8 = text::utf16_to_utf8(*comment);
  if (!utf8 || is_blank(*utf8)) return std::nullopt;
  return utf8;
}

// The length is checked after conversion because the limit is in UTF-16 units: 200 Cyrillic
// letters are 400 bytes of UTF-8 but 200 units, and fit. A name that cannot be kept does not stop
// the write, which then goes ahead without a comment.
std::optional<std::u16string> comment_for_username(std::string_view username) {
  if (username.find('\0') != std::string_view::npos || is_blank(username)) return std::nullopt;
  auto units = text::utf8_to_utf16(username);
  if (!units || units->empty() || units->size() > kMaxCommentUnits) return std::nullopt;
  return units;
}

Result<std::optional<StoredCredential>> CredentialStore::read_credential(std::string_view target) {
  auto raw = backend_.read(target);
  if (!raw) return fail(credential_failure(raw.error()));
  // A missing entry and one whose blob is not a token both give an empty success; only a backend
  // error is a failure.
  if (!*raw || !is_token((*raw)->blob)) return std::optional<StoredCredential>();
  return std::optional<StoredCredential>(
      StoredCredential{std::move((*raw)->blob), username_from_comment((*raw)->comment)});
}

Status CredentialStore::write_credential(std::string_view target, std::string_view token,
                                         std::string_view username) {
  auto written = backend_.write(target, token, comment_for_username(username));
  if (!written) return fail(credential_failure(written.error()));
  return ok();
}

Status CredentialStore::delete_credential(std::string_view target) {
  auto removed = backend_.remove(target);
  if (!removed) return fail(credential_failure(removed.error()));
  return ok();
}

Result<std::vector<RevocationEntry>> CredentialStore::list_revocations(
    std::string_view main_target) {
  const std::string prefix = revoke_prefix(main_target);
  auto listed = backend_.list(prefix);
  if (!listed) return fail(credential_failure(listed.error()));
  std::vector<RevocationEntry> entries;
  for (auto& raw : *listed) {
    // A damaged entry stays in the store untouched; it is only not ours to revoke.
    if (!raw.target.starts_with(prefix) || !is_token(raw.blob)) continue;
    entries.push_back(RevocationEntry{std::move(raw.target), std::move(raw.blob)});
  }
  return entries;
}

Status CredentialStore::queue_revocation(std::string_view main_target, std::string_view token) {
  auto id = uuid_from(random_);
  if (!id) {
    return fail(credential_failure({id.error(), std::strerror(id.error())}));
  }
  // The fresh id gives every queued token its own entry, so signing out again never overwrites one
  // still waiting. The empty name counts as blank and is stored as no comment.
  return write_credential(revoke_prefix(main_target) + *id, token, "");
}

// A token found in both places belongs to a sign-out whose deletion failed, so it reads as signed
// out. If the queue cannot be listed the load fails, since the token's standing is then unknown.
Result<std::optional<StoredCredential>> CredentialStore::load_stored_token(
    std::string_view main_target) {
  auto stored = CUTLOOM_TRY(read_credential(main_target));
  if (!stored) return stored;
  for (const auto& entry : CUTLOOM_TRY(list_revocations(main_target))) {
    if (entry.token == stored->token) return std::optional<StoredCredential>();
  }
  return stored;
}

}  // namespace cutloom::account
