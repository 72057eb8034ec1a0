// The downloaded installer's private folder against the real Win32 calls: every byte in a
// new file, in a new folder whose access list is protected and names the user's account
// alone (checked on Windows itself: Wine derives the lists from Unix modes), and a fresh
// folder for each download.
#include <windows.h>
// clang-format off
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/update_file.h"
#include "platform/win32/win32_util.h"

namespace cutloom::platform::win32 {
namespace {

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The folder's access list as SDDL ("D:P(A;OICI;FA;;;S-1-5-...)").
std::wstring access_list(const std::filesystem::path& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return L"";
  wchar_t* text = nullptr;
  std::wstring sddl;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    sddl = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return sddl;
}

std::wstring own_sid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  UniqueHandle owned(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  wchar_t* text = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text);
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

// Wine keeps no access lists on files: it answers with one made from the Unix mode bits.
bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(WriteUpdateFile, EveryByteInANewFolderOnlyTheUserMayOpen) {
  const std::vector<std::uint8_t> bytes = {'M', 'Z', 0, 1, 2, 0xff};
  auto first = write_update_file("Cutloom-Desktop-setup.exe", bytes);
  ASSERT_TRUE(first.has_value()) << first.error();
  auto second = write_update_file("Cutloom-Desktop-setup.exe", bytes);
  ASSERT_TRUE(second.has_value()) << second.error();

  const std::filesystem::path file(to_wide(*first));
  EXPECT_EQ(file.filename(), L"Cutloom-Desktop-setup.exe");
  EXPECT_EQ(contents(file), std::string("MZ\0\1\2\xff", 6));
  EXPECT_TRUE(file.parent_path().filename().wstring().starts_with(L"cutloom-update-"));
  EXPECT_NE(file.parent_path(), std::filesystem::path(to_wide(*second)).parent_path());
  if (!under_wine()) {
    EXPECT_EQ(access_list(file.parent_path()), L"D:P(A;OICI;FA;;;" + own_sid() + L")");
  }

  for (const auto& written : {*first, *second}) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(to_wide(written)).parent_path(), ignored);
  }
}

TEST(WriteUpdateFile, ANameThatCannotBePassedWholeIsRefusedBeforeAnyFolderIsMade) {
  auto refused = write_update_file(std::string("setup\0.exe", 10), std::vector<std::uint8_t>{'M'});
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("cannot create the installer file: ")) << refused.error();
}

}  // namespace
}  // namespace cutloom::platform::win32
