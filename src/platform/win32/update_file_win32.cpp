// The downloaded installer's folder on Windows: a new folder under the user's temporary
// folder whose protected access list grants the user's own account alone (nothing is
// inherited from the temporary folder), so no other account can swap the verified file
// between its check and its start. The name carries random bytes; CreateDirectoryW fails
// on a name that exists, and a few fresh names are tried.
#include <windows.h>
// clang-format off
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <algorithm>
#include <memory>

#include "common/random.h"
#include "common/text.h"
#include "platform/update_file.h"
#include "platform/win32/win32_util.h"

namespace cutloom::platform {

using win32::last_error;

namespace {

constexpr int kFolderAttempts = 8;

struct LocalDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

// "S-1-5-21-..." of the account this process runs as.
Result<std::wstring> user_sid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return fail(last_error());
  win32::UniqueHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return fail(last_error());
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size]);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.get(), size, &size))
    return fail(last_error());
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text))
    return fail(last_error());
  std::unique_ptr<wchar_t, LocalDeleter> owned(text);
  return std::wstring(text);
}

Result<std::wstring> random_name() {
  unsigned char bytes[8];
  if (const int code = fill_random(bytes); code != 0)
    return fail("cannot create the update folder: " +
                win32::system_error(static_cast<DWORD>(code)));
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring name = L"cutloom-update-";
  for (unsigned char byte : bytes) {
    name += kDigits[byte >> 4];
    name += kDigits[byte & 15];
  }
  return name;
}

Result<std::wstring> make_private_folder() {
  auto sid = user_sid();
  if (!sid) return fail("cannot create the update folder: " + sid.error());
  // Protected (P): no entry of the temporary folder is inherited; full access for the
  // user, passed on to what the folder holds (OICI).
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + *sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return fail("cannot create the update folder: " + last_error());
  }
  std::unique_ptr<void, LocalDeleter> owned(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};

  wchar_t base[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH)
    return fail("cannot create the update folder: " + last_error());
  for (int attempt = 0;; ++attempt) {
    std::wstring folder = std::wstring(base, length) + CUTLOOM_TRY(random_name());
    if (CreateDirectoryW(folder.c_str(), &attributes)) {
      // The list is set once more on the folder made: a system that took the creation's
      // attributes only in part (Wine gives every new folder its own default list) must
      // hold the protected list before anything is written into it, or nothing is.
      BOOL present = FALSE;
      BOOL defaulted = FALSE;
      PACL dacl = nullptr;
      DWORD set = GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)
                      ? SetNamedSecurityInfoW(
                            folder.data(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, dacl, nullptr)
                      : GetLastError();
      if (set == ERROR_SUCCESS) return folder;
      RemoveDirectoryW(folder.c_str());
      return fail("cannot create the update folder: " + win32::system_error(set));
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS || attempt + 1 == kFolderAttempts)
      return fail("cannot create the update folder: " + win32::system_error(error));
  }
}

}  // namespace

Result<std::string> write_update_file(std::string_view name, std::span<const std::uint8_t> bytes) {
  if (text::has_nul(name))
    return fail("cannot create the installer file: " + win32::system_error(ERROR_INVALID_NAME));
  auto folder = CUTLOOM_TRY(make_private_folder());
  const std::wstring path = folder + L"\\" + win32::to_wide(name);
  // CREATE_NEW never opens a file that is there; others may read it once it is written.
  win32::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    std::string text = "cannot create the installer file: " + last_error();
    RemoveDirectoryW(folder.c_str());
    return fail(std::move(text));
  }
  bool written = true;
  std::string failure;
  while (written && !bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD done = 0;
    if (!WriteFile(file.get(), bytes.data(), chunk, &done, nullptr) || done == 0) {
      failure = last_error();
      written = false;
    }
    bytes = bytes.subspan(done);
  }
  if (written && !FlushFileBuffers(file.get())) {
    failure = last_error();
    written = false;
  }
  file.reset();
  if (!written) {
    DeleteFileW(path.c_str());
    RemoveDirectoryW(folder.c_str());
    return fail("cannot write the installer file: " + failure);
  }
  return win32::from_wide(path);
}

}  // namespace cutloom::platform
