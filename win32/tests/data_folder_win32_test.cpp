// The program's data folder on Windows is the identifier's folder in the user's local
// (not roaming) application data, whatever the variables of the environment say.
#include "platform/win32/data_folder_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace cutloom::platform::win32 {
namespace {

TEST(DataFolderWin32, TheIdentifiersFolderInLocalApplicationData) {
  wchar_t local[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH), 0u);
  // The Linux build's variables mean nothing here.
  _wputenv_s(L"XDG_DATA_HOME", L"/tmp/elsewhere");
  auto folder = local_app_data_folder("com.cutloom.desktop");
  _wputenv_s(L"XDG_DATA_HOME", L"");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->wstring(), std::wstring(local) + L"\\com.cutloom.desktop");
  EXPECT_EQ(folder->wstring().find(L"Roaming"), std::wstring::npos);
}

}  // namespace
}  // namespace cutloom::platform::win32
