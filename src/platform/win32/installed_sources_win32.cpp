#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shlobj.h>

#include "platform/win32/installed_sources_win32.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/text.h"
#include "platform/win32/win32_util.h"

namespace cutloom::platform::win32 {
namespace {

constexpr DWORD kNameBuffer = 2048;
constexpr DWORD kShortcutBuffer = 32768;

// A registry value as text: only the string types, trailing NULs removed, the inner NULs
// of a multi-string as line feeds, nothing expanded; an odd byte count or a missing NUL
// read without overrun.
std::optional<std::string> read_text_value(HKEY key, const wchar_t* name) {
  std::vector<BYTE> buffer(512);
  DWORD type = 0;
  LSTATUS status;
  while (true) {
    DWORD size = static_cast<DWORD>(buffer.size());
    status = RegQueryValueExW(key, name, nullptr, &type, buffer.data(), &size);
    if (status == ERROR_MORE_DATA) {
      buffer.resize(std::max<std::size_t>(size, buffer.size() * 2));
      continue;
    }
    if (status != ERROR_SUCCESS) return std::nullopt;
    buffer.resize(size);
    break;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return std::nullopt;
  std::wstring value(buffer.size() / sizeof(wchar_t), L'\0');
  std::memcpy(value.data(), buffer.data(), value.size() * sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  if (type == REG_MULTI_SZ) {
    for (auto& unit : value) {
      if (unit == L'\0') unit = L'\n';
    }
  } else {
    value.resize(wcsnlen(value.c_str(), value.size()));
  }
  return from_wide(value);
}

template <class Visit>
void for_each_subkey(const wchar_t* path, Visit visit) {
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
      UniqueKey key;
      if (RegOpenKeyExW(hive, path, 0, KEY_READ | view, key.out()) != ERROR_SUCCESS) continue;
      for (DWORD index = 0;; ++index) {
        wchar_t name[kNameBuffer];
        DWORD length = kNameBuffer;
        const LSTATUS status =
            RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) continue;
        auto text = text::utf16_to_utf8(
            std::u16string_view(reinterpret_cast<const char16_t*>(name), length));
        if (!text) continue;
        visit(key.get(), view, std::wstring(name, length), *text);
      }
    }
  }
}

constexpr wchar_t kUninstall[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr wchar_t kAppPaths[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";

template <class T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
};

class Win32InstalledSources final : public InstalledSources {
 public:
  std::optional<std::string> environment(std::string_view name) const override {
    const std::wstring key = to_wide(name);
    const DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD written = GetEnvironmentVariableW(key.c_str(), value.data(), size);
    value.resize(written);
    return from_wide(value);
  }

  std::vector<UninstallEntry> uninstall_entries() const override {
    std::vector<UninstallEntry> entries;
    for_each_subkey(
        kUninstall, [&](HKEY parent, REGSAM view, const std::wstring& name, const std::string&) {
          UniqueKey sub;
          if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ | view, sub.out()) != ERROR_SUCCESS) {
            return;
          }
          entries.push_back({read_text_value(sub.get(), L"DisplayIcon").value_or(""),
                             read_text_value(sub.get(), L"DisplayName").value_or(""),
                             read_text_value(sub.get(), L"Publisher").value_or(""),
                             read_text_value(sub.get(), L"InstallLocation").value_or("")});
        });
    return entries;
  }

  std::vector<std::string> app_paths_names() const override {
    std::vector<std::string> names;
    for_each_subkey(kAppPaths, [&](HKEY, REGSAM, const std::wstring&, const std::string& text) {
      names.push_back(text);
    });
    return names;
  }

  std::optional<std::string> app_path(std::string_view subkey_name) const override {
    const std::wstring path = std::wstring(kAppPaths) + L"\\" + to_wide(subkey_name);
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        UniqueKey key;
        if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ | view, key.out()) != ERROR_SUCCESS) {
          continue;
        }
        if (auto value = read_text_value(key.get(), nullptr)) return value;
      }
    }
    return std::nullopt;
  }

  bool begin_shortcuts() const override {
    // A thread already in another apartment (RPC_E_CHANGED_MODE) skips the Start menu.
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    return result == S_OK || result == S_FALSE;
  }
  void end_shortcuts() const override { CoUninitialize(); }

  std::optional<std::string> shortcut_target(std::string_view lnk_path) const override {
    if (text::has_nul(lnk_path)) return std::nullopt;
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link.p)))) {
      return std::nullopt;
    }
    ComPtr<IPersistFile> file;
    if (FAILED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p)))) {
      return std::nullopt;
    }
    if (FAILED(file.p->Load(to_wide(lnk_path).c_str(), STGM_READ))) return std::nullopt;
    std::vector<wchar_t> target(kShortcutBuffer, L'\0');
    // The stored target as written: environment references stay unexpanded.
    if (FAILED(link.p->GetPath(target.data(), kShortcutBuffer, nullptr, SLGP_RAWPATH))) {
      return std::nullopt;
    }
    return from_wide(std::wstring_view(target.data(), wcsnlen(target.data(), target.size())));
  }
};

}  // namespace

std::unique_ptr<InstalledSources> make_installed_sources() {
  return std::make_unique<Win32InstalledSources>();
}

}  // namespace cutloom::platform::win32
