#include "platform/win32/installed_sources_win32.h"

#include <windows.h>
// After windows.h: the shell link's interfaces and class id.
#include <objbase.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <array>

#include "common/text.h"
#include "platform/win32/folder_walk_win32.h"
#include "platform/win32/win32_util.h"

namespace cutloom::platform::win32 {
namespace {

constexpr const wchar_t* kUninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const wchar_t* kAppPaths = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";
constexpr DWORD kSubkeyNameUnits = 2'048;
constexpr DWORD kShortcutPathUnits = 32'768;

struct RegistryView {
  std::string_view label;
  HKEY hive;
  REGSAM access;
};
// The order in which the system's records are read: the user's before the machine's,
// each in the 64-bit view before the 32-bit one.
const std::array<RegistryView, 4> kViews = {{
    {"HKCU64", HKEY_CURRENT_USER, KEY_READ | KEY_WOW64_64KEY},
    {"HKCU32", HKEY_CURRENT_USER, KEY_READ | KEY_WOW64_32KEY},
    {"HKLM64", HKEY_LOCAL_MACHINE, KEY_READ | KEY_WOW64_64KEY},
    {"HKLM32", HKEY_LOCAL_MACHINE, KEY_READ | KEY_WOW64_32KEY},
}};

bool open_key(HKEY parent, const wchar_t* path, REGSAM access, UniqueKey& key) {
  return RegOpenKeyExW(parent, path, 0, access, key.out()) == ERROR_SUCCESS;
}

bool is_valid_utf16(std::wstring_view units) {
  return text::utf16_to_utf8(
             std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), units.size()))
      .has_value();
}

// The subkey names, in the system's order; an index that fails and a name that is not
// valid UTF-16 are passed over.
std::vector<std::wstring> subkey_names(HKEY key) {
  std::vector<std::wstring> names;
  std::wstring buffer(kSubkeyNameUnits, L'\0');
  for (DWORD index = 0;; ++index) {
    DWORD length = kSubkeyNameUnits;
    const LSTATUS status =
        RegEnumKeyExW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || length > kSubkeyNameUnits) continue;
    const std::wstring_view name(buffer.data(), length);
    if (is_valid_utf16(name)) names.emplace_back(name);
  }
  return names;
}

}  // namespace

// The buffer grows while the system asks for more; an odd byte count or a missing NUL is
// read within what the system wrote.
std::optional<std::string> read_string_value(HKEY key, const wchar_t* name) {
  std::vector<BYTE> bytes(256);
  DWORD type = 0;
  for (;;) {
    DWORD size = static_cast<DWORD>(bytes.size());
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &size);
    if (status == ERROR_MORE_DATA) {
      bytes.resize(std::max<std::size_t>(size, bytes.size() * 2));
      continue;
    }
    if (status != ERROR_SUCCESS) return std::nullopt;
    bytes.resize(std::min<std::size_t>(size, bytes.size()));
    break;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return std::nullopt;
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  if (type == REG_MULTI_SZ) {
    for (auto& unit : units) {
      if (unit == u'\0') unit = u'\n';
    }
  }
  return text::utf16_to_utf8_lossy(units);
}

std::optional<std::string> Win32InstalledSources::environment(std::string_view name) const {
  if (text::has_nul(name)) return std::nullopt;
  const std::wstring wide = to_wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length =
        GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return std::nullopt;
    if (length < value.size()) {
      value.resize(length);
      return from_wide(value);
    }
    value.assign(length, L'\0');  // the needed size, with its NUL
  }
}

std::vector<UninstallEntry> Win32InstalledSources::uninstall_entries() const {
  std::vector<UninstallEntry> entries;
  for (const auto& view : kViews) {
    UniqueKey uninstall;
    if (!open_key(view.hive, kUninstall, view.access, uninstall)) continue;
    for (const auto& name : subkey_names(uninstall.get())) {
      UniqueKey entry;
      if (!open_key(uninstall.get(), name.c_str(), view.access, entry)) continue;
      auto value = [&](const wchar_t* value_name) {
        return read_string_value(entry.get(), value_name).value_or("");
      };
      entries.push_back({value(L"DisplayIcon"), value(L"DisplayName"), value(L"Publisher"),
                         value(L"InstallLocation")});
    }
  }
  return entries;
}

std::vector<std::string> Win32InstalledSources::app_paths_names() const {
  std::vector<std::string> names;
  for (const auto& view : kViews) {
    UniqueKey app_paths;
    if (!open_key(view.hive, kAppPaths, view.access, app_paths)) continue;
    for (const auto& name : subkey_names(app_paths.get())) {
      names.push_back(std::string(view.label) + "\\" + from_wide(name));
    }
  }
  return names;
}

std::optional<std::string> Win32InstalledSources::app_path(std::string_view listed_name) const {
  const auto separator = listed_name.find('\\');
  if (separator == std::string_view::npos || text::has_nul(listed_name)) return std::nullopt;
  for (const auto& view : kViews) {
    if (view.label != listed_name.substr(0, separator)) continue;
    UniqueKey app_paths;
    UniqueKey subkey;
    if (!open_key(view.hive, kAppPaths, view.access, app_paths) ||
        !open_key(app_paths.get(), to_wide(listed_name.substr(separator + 1)).c_str(), view.access,
                  subkey)) {
      return std::nullopt;
    }
    return read_string_value(subkey.get(), nullptr);
  }
  return std::nullopt;
}

bool Win32InstalledSources::begin_shortcuts() const {
  // S_FALSE means the thread already had this apartment: it still needs its own
  // CoUninitialize. Another apartment (RPC_E_CHANGED_MODE) is not ours to leave.
  const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  return result == S_OK || result == S_FALSE;
}

void Win32InstalledSources::end_shortcuts() const { CoUninitialize(); }

namespace {

// Releases a COM interface when it goes out of scope.
template <class Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  Interface* operator->() const { return pointer_; }
  void** out() { return reinterpret_cast<void**>(&pointer_); }

 private:
  Interface* pointer_ = nullptr;
};

}  // namespace

std::optional<std::string> Win32InstalledSources::shortcut_target(std::string_view lnk_path) const {
  if (text::has_nul(lnk_path)) return std::nullopt;
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              link.out()))) {
    return std::nullopt;
  }
  ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.out()))) return std::nullopt;
  const std::wstring path = wtf8_to_units(lnk_path);
  if (FAILED(file->Load(path.c_str(), STGM_READ))) return std::nullopt;
  // The raw path keeps environment references as stored, so that such a target fails
  // the drive-letter rule instead of being expanded for the user running the scan.
  std::wstring target(kShortcutPathUnits, L'\0');
  if (FAILED(link->GetPath(target.data(), kShortcutPathUnits, nullptr, SLGP_RAWPATH))) {
    return std::nullopt;
  }
  const auto end = target.find(L'\0');
  if (end != std::wstring::npos) target.resize(end);
  if (target.empty()) return std::nullopt;  // S_FALSE: the shortcut names no path
  return from_wide(target);
}

}  // namespace cutloom::platform::win32
