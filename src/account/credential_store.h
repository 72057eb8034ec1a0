// The credential store of the account link: the main credential (the token and the
// account's user name) and the queue of tokens given up at sign-out that the site has
// still to revoke, both kept in the system's credential store through a
// CredentialBackend (platform/credentials.h), never in a file of ours.
//
// The rules live here once, whatever the backend: what a token is (64 lower-case
// hexadecimal bytes; anything else reads as absent), when a user name is kept as the
// comment (at most 256 UTF-16 units, not blank, no NUL) and read back, the target names
// (SITE's host), fresh random ids for queued entries, and the one message every failure
// of the store gives. The operations take no lock; callers that read and then change the
// main credential hold the account's pending lock (account/account.h) across both.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/credentials.h"

namespace cutloom::account {

// "Cutloom Desktop / " and SITE's host.
std::string main_target_name();

inline constexpr std::string_view kRevokeInfix = " / revoke / ";
inline constexpr std::string_view kCredentialStoreFailure =
    "Не удалось обратиться к диспетчеру учётных данных Windows. ";

struct StoredCredential {
  std::string token;
  std::optional<std::string> username;
};

struct RevocationEntry {
  std::string target;
  std::string token;
};

// Fills the bytes from the system's random source: 0, or the system's error code.
using RandomSource = std::function<int(std::span<unsigned char>)>;
RandomSource system_random_source();

// Whether the text is a token: exactly 64 of "0"-"9", "a"-"f".
bool is_token(std::string_view text);
// The message of a failed store call: the prefix, the system's text, " (os error N)".
std::string credential_failure(const platform::CredentialError& error);
// The user name a stored comment gives, by the reading rules.
std::optional<std::string> username_from_comment(const std::optional<std::u16string>& comment);
// The comment a user name is stored as, by the writing rules (absent: none).
std::optional<std::u16string> comment_for_username(std::string_view username);

class CredentialStore {
 public:
  CredentialStore(platform::CredentialBackend& backend, RandomSource random)
      : backend_(backend), random_(std::move(random)) {}

  Result<std::optional<StoredCredential>> read_credential(std::string_view target);
  Status write_credential(std::string_view target, std::string_view token,
                          std::string_view username);
  Status delete_credential(std::string_view target);
  Result<std::vector<RevocationEntry>> list_revocations(std::string_view main_target);
  Status queue_revocation(std::string_view main_target, std::string_view token);
  Result<std::optional<StoredCredential>> load_stored_token(std::string_view main_target);

 private:
  platform::CredentialBackend& backend_;
  RandomSource random_;
};

}  // namespace cutloom::account
