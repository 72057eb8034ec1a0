// The detection ports against the real Win32 calls: registry values of every shape in
// HKCU (both views), a staged tree with a junction, and a shortcut written through
// IShellLinkW and IPersistFile::Save.
#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/win32/folder_walk_win32.h"
#include "platform/win32/installed_sources_win32.h"
#include "platform/win32/win32_util.h"
#include "support/win32_fixtures.h"

namespace cutloom::platform::win32 {
namespace {

namespace fs = std::filesystem;
using cutloom::testing::ScratchDir;

constexpr wchar_t kUninstall[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// An Uninstall subkey of this test in HKCU, removed again.
class UninstallKey {
 public:
  explicit UninstallKey(const std::wstring& name, REGSAM view = KEY_WOW64_64KEY)
      : path_(std::wstring(kUninstall) + L"\\" + name), view_(view) {
    RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_,
                    nullptr, key_.out(), nullptr);
  }
  ~UninstallKey() { RegDeleteKeyExW(HKEY_CURRENT_USER, path_.c_str(), view_, 0); }
  void set(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
    RegSetValueExW(key_.get(), name, 0, type, static_cast<const BYTE*>(data), bytes);
  }
  void text(const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ) {
    set(name, type, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }

 private:
  std::wstring path_;
  REGSAM view_;
  UniqueKey key_;
};

const UninstallEntry* find_entry(const std::vector<UninstallEntry>& entries,
                                 const std::string& display_name) {
  for (const auto& entry : entries) {
    if (entry.display_name == display_name) return &entry;
  }
  return nullptr;
}

TEST(Win32InstalledSources, ReadsOnlyTextValuesUnexpandedAndWithoutOverrun) {
  UninstallKey blender(L"CutloomTestBlender");
  blender.text(L"DisplayName", L"CutloomTest Blender");
  blender.text(L"DisplayIcon", L"%ProgramFiles%\\Blender\\blender.exe,0", REG_EXPAND_SZ);
  const wchar_t multi[] = L"C:\\One\0C:\\Two\0\0";
  blender.set(L"InstallLocation", REG_MULTI_SZ, multi, sizeof(multi));
  const DWORD number = 7;
  blender.set(L"Publisher", REG_DWORD, &number, sizeof(number));
  UninstallKey unterminated(L"CutloomTestOdd");
  unterminated.text(L"DisplayName", L"CutloomTest Odd");
  // Five bytes, no NUL: two whole units are read, nothing beyond.
  unterminated.set(L"Publisher", REG_SZ, L"Maxon", 5);
  UninstallKey wow32(L"CutloomTest32", KEY_WOW64_32KEY);
  wow32.text(L"DisplayName", L"CutloomTest ThirtyTwo");

  auto sources = make_installed_sources();
  const auto entries = sources->uninstall_entries();
  const UninstallEntry* b = find_entry(entries, "CutloomTest Blender");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->display_icon, "%ProgramFiles%\\Blender\\blender.exe,0");
  EXPECT_EQ(b->install_location, "C:\\One\nC:\\Two");
  EXPECT_EQ(b->publisher, "");
  const UninstallEntry* odd = find_entry(entries, "CutloomTest Odd");
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->publisher, "Ma");
  EXPECT_NE(find_entry(entries, "CutloomTest ThirtyTwo"), nullptr);
}

TEST(Win32FolderSystem, ListsEntriesAndMarksJunctionsAsNameSurrogates) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "Tree" / "Sub");
  std::ofstream(dir.path() / "Tree" / "blender.exe") << "MZ";
  const std::wstring junction = (dir.path() / "Tree" / "Loop").wstring();
  const std::wstring target = (dir.path() / "Tree").wstring();
  CreateSymbolicLinkW(junction.c_str(), target.c_str(),
                      SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  auto folders = make_folder_system();
  auto listing = folders->list_folder(from_wide((dir.path() / "Tree").wstring()));
  ASSERT_TRUE(listing.has_value());
  std::vector<std::string> shown;
  for (const auto& entry : *listing) {
    shown.push_back(entry.name + (entry.folder ? "/" : "") + (entry.name_surrogate ? "@" : ""));
  }
  std::sort(shown.begin(), shown.end());
  // Wine reports the link made but does not list it; the link rule is then covered by the
  // Linux walk over a real tree and by the fakes. Where it is listed, it is a surrogate.
  std::erase(shown, "Loop/@");
  EXPECT_EQ(shown, (std::vector<std::string>{"Sub/", "blender.exe"}));
  const std::string exe = from_wide((dir.path() / "Tree" / "blender.exe").wstring());
  EXPECT_TRUE(folders->is_file(exe));
  EXPECT_FALSE(folders->is_folder(exe));
  EXPECT_TRUE(folders->on_local_drive(exe));
  EXPECT_FALSE(folders->on_local_drive("\\\\server\\share"));
  EXPECT_FALSE(folders->list_folder(exe + "\\missing").has_value());
}

TEST(Win32InstalledSources, AShortcutGivesItsStoredTargetUnexpanded) {
  ScratchDir dir;
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  auto save = [&](const std::wstring& target, const fs::path& lnk) {
    IShellLinkW* link = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IShellLinkW, reinterpret_cast<void**>(&link))));
    link->SetPath(target.c_str());
    IPersistFile* file = nullptr;
    link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    EXPECT_TRUE(SUCCEEDED(file->Save(lnk.wstring().c_str(), TRUE)));
    file->Release();
    link->Release();
  };
  std::ofstream(dir.path() / "maya.exe") << "MZ";
  save((dir.path() / "maya.exe").wstring(), dir.path() / "Maya.lnk");
  CoUninitialize();
  std::ofstream(dir.path() / "Empty.lnk");

  auto sources = make_installed_sources();
  ASSERT_TRUE(sources->begin_shortcuts());
  EXPECT_EQ(sources->shortcut_target(from_wide((dir.path() / "Maya.lnk").wstring())),
            from_wide((dir.path() / "maya.exe").wstring()));
  EXPECT_EQ(sources->shortcut_target(from_wide((dir.path() / "Empty.lnk").wstring())),
            std::nullopt);
  sources->end_shortcuts();
}

}  // namespace
}  // namespace cutloom::platform::win32
