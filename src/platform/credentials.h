// The credential store port: the operating system's store of the current user's
// secrets (the Windows Credential Manager; the Secret Service on Linux), reduced to the
// four calls the account link makes of it.
//
// A backend only moves bytes: the rules of what a stored token, a user name or a
// revocation entry is, and the message every failure gives, live once in
// src/account/credential_store.h. A backend never prompts the user (no unlock, no
// creation of a collection) and never falls back to a file; a locked or missing store
// is a failure. Implementations: platform/linux/secret_credentials.h (libsecret),
// platform/win32/credentials_win32.h, and a fake that fails on demand in tests/. They
// keep no state of their own besides their connection, hold no lock of the caller and
// may be called from any thread; callers serialise read-then-change sequences.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace cutloom::platform {

// A failure of the store: the system's code and its description (trailing line break
// removed).
struct CredentialError {
  std::int64_t code = 0;
  std::string text;
};

template <class T>
using CredentialResult = std::expected<T, CredentialError>;

struct RawCredential {
  std::string target;  // UTF-8
  std::string blob;    // the bytes as stored
  // The comment's UTF-16 code units up to its NUL, looking at no more than the first
  // 257; a comment without a NUL among them comes as those 257 units. Absent when the
  // credential has none.
  std::optional<std::u16string> comment;
};

class CredentialBackend {
 public:
  virtual ~CredentialBackend() = default;

  // The credential of this target name; absent when there is none.
  virtual CredentialResult<std::optional<RawCredential>> read(std::string_view target) = 0;
  // Creates or replaces; `comment` is stored when given (already checked by the caller).
  virtual CredentialResult<void> write(std::string_view target, std::string_view blob,
                                       const std::optional<std::u16string>& comment) = 0;
  // Deletes; deleting a credential that is not there is success.
  virtual CredentialResult<void> remove(std::string_view target) = 0;
  // Every credential whose target name begins with `prefix`, in the store's order.
  // Credentials whose names cannot be read as text are left out.
  virtual CredentialResult<std::vector<RawCredential>> list(std::string_view prefix) = 0;
};

}  // namespace cutloom::platform
