/*
 * Carries out credential reads, writes, deletions and prefix listings through the Windows
 * credential calls. Buffers that the system allocates are held by a CredOwner while raw_of() and
 * bounded_units() copy their contents, so results do not point into system memory. ERROR_NOT_FOUND
 * is an ordinary answer: an empty optional for a read, success for a removal, an empty list for a
 * listing. Other failures become a CredentialError built from the thread's last error.
 */
#include "platform/win32/credentials_win32.h"

// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include "common/text.h"
#include "platform/win32/win32_util.h"

namespace cutloom::platform::win32 {

namespace {

// A comment with no NUL in this range comes back as exactly 257 units, which tells it apart from a
// complete one of up to 256.
constexpr std::size_t kCommentLookahead = 257;
constexpr std::size_t kTargetLookahead = 32768;

// Call this straight after the failing function: another system call may overwrite the code, which
// is also why it is saved before system_text() runs.
CredentialError last_credential_error() {
  const DWORD code = GetLastError();
  return {static_cast<std::int64_t>(code), system_text(code)};
}

// Serves both a single credential and an enumerated array, since CredFree releases either as one
// block. It must not be copied, or the block would be freed twice.
struct CredOwner {
  void* memory = nullptr;
  ~CredOwner() {
    if (memory != nullptr) CredFree(memory);
  }
};

// Units up to the NUL, looking at no more than `limit`; without a NUL among them the
// units seen (so the caller can tell), or nothing when there is no text at all.
std::optional<std::u16string> bounded_units(const wchar_t* text, std::size_t limit) {
  if (text == nullptr) return std::nullopt;
  std::u16string units;
  for (std::size_t i = 0; i < limit; ++i) {
    if (text[i] == L'\0') return units;
    units.push_back(static_cast<char16_t>(text[i]));
  }
  return units;
}

RawCredential raw_of(const CREDENTIALW& credential) {
  RawCredential raw;
  // The blob is raw bytes without a terminator and may contain NULs, so its length comes from the
  // size field.
  if (credential.CredentialBlob != nullptr) {
    raw.blob.assign(reinterpret_cast<const char*>(credential.CredentialBlob),
                    credential.CredentialBlobSize);
  }
  raw.comment = bounded_units(credential.Comment, kCommentLookahead);
  return raw;
}

class WindowsCredentials final : public CredentialBackend {
 public:
  CredentialResult<std::optional<RawCredential>> read(std::string_view target) override {
    const std::wstring name = to_wide(target);
    CredOwner owner;
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      if (GetLastError() == ERROR_NOT_FOUND) return std::optional<RawCredential>();
      return std::unexpected(last_credential_error());
    }
    // Owned before the copying starts, so an exception thrown there still frees the buffer.
    owner.memory = credential;
    RawCredential raw = raw_of(*credential);
    raw.target = std::string(target);
    return std::optional<RawCredential>(std::move(raw));
  }

  CredentialResult<void> write(std::string_view target, std::string_view blob,
                               const std::optional<std::u16string>& comment) override {
    // The structure takes non-const pointers, so name and comment_text are local buffers that must
    // outlive CredWriteW.
    std::wstring name = to_wide(target);
    std::wstring comment_text;
    if (comment) comment_text.assign(comment->begin(), comment->end());
    CREDENTIALW credential{};
    credential.Flags = 0;
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = name.data();
    // Without a user name the comment is written empty rather than left out: Wine keeps
    // the comment of the credential being replaced when none is given, and an empty one
    // reads as no user name all the same.
    credential.Comment = comment_text.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    // The cast only satisfies the field's type; CredWriteW does not modify the blob. An empty blob
    // is passed as null with size 0.
    credential.CredentialBlob =
        reinterpret_cast<LPBYTE>(const_cast<char*>(blob.empty() ? nullptr : blob.data()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.AttributeCount = 0;
    credential.Attributes = nullptr;
    credential.TargetAlias = nullptr;
    credential.UserName = nullptr;
    if (!CredWriteW(&credential, 0)) return std::unexpected(last_credential_error());
    return {};
  }

  CredentialResult<void> remove(std::string_view target) override {
    const std::wstring name = to_wide(target);
    if (!CredDeleteW(name.c_str(), CRED_TYPE_GENERIC, 0) && GetLastError() != ERROR_NOT_FOUND) {
      return std::unexpected(last_credential_error());
    }
    return {};
  }

  CredentialResult<std::vector<RawCredential>> list(std::string_view prefix) override {
    const std::wstring filter = to_wide(std::string(prefix) + "*");
    DWORD count = 0;
    PCREDENTIALW* found = nullptr;
    std::vector<RawCredential> listed;
    if (!CredEnumerateW(filter.c_str(), 0, &count, &found)) {
      if (GetLastError() == ERROR_NOT_FOUND) return listed;
      return std::unexpected(last_credential_error());
    }
    // One CredFree releases the array and the credentials it points to, so they must be copied
    // before this scope ends.
    CredOwner owner{found};
    if (found == nullptr) return listed;
    for (DWORD i = 0; i < count; ++i) {
      const CREDENTIALW* credential = found[i];
      if (credential == nullptr) continue;
      auto name = bounded_units(credential->TargetName, kTargetLookahead);
      // A name of 32768 units had no NUL within the limit and may be cut off. Such entries, like
      // those that do not convert to UTF-8, are skipped so that one bad name does not fail the
      // whole listing.
      if (!name || name->size() >= kTargetLookahead) continue;
      auto utf8 = text::utf16_to_utf8(*name);
      if (!utf8) continue;
      RawCredential raw = raw_of(*credential);
      raw.target = std::move(*utf8);
      listed.push_back(std::move(raw));
    }
    return listed;
  }
};

}  // namespace

std::shared_ptr<CredentialBackend> make_windows_credentials() {
  return std::make_shared<WindowsCredentials>();
}

}  // namespace cutloom::platform::win32
