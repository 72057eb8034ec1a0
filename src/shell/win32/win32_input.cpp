// The Win32 shell's global shortcuts (system hot keys of the loop window, reported as
// presses to the handler registered for the shortcut's canonical text) and its modal
// file dialogs.
#include "shell/win32/win32_input.h"

#include <commdlg.h>
#include <shlobj.h>

#include <array>
#include <cstdlib>
#include <string_view>

#include "platform/win32/win32_util.h"
#include "shell/save_folder.h"
#include "shell/win32/win32_app.h"

namespace cutloom::shell {

using platform::win32::from_wide;
using platform::win32::system_error;
using platform::win32::to_wide;

namespace {

struct NamedKey {
  std::string_view name;  // canonical
  UINT code;
};

constexpr std::array<NamedKey, 15> kNamedKeys{{
    {"Space", VK_SPACE},
    {"Enter", VK_RETURN},
    {"Tab", VK_TAB},
    {"Escape", VK_ESCAPE},
    {"Backspace", VK_BACK},
    {"Delete", VK_DELETE},
    {"Insert", VK_INSERT},
    {"Home", VK_HOME},
    {"End", VK_END},
    {"PageUp", VK_PRIOR},
    {"PageDown", VK_NEXT},
    {"Up", VK_UP},
    {"Down", VK_DOWN},
    {"Left", VK_LEFT},
    {"Right", VK_RIGHT},
}};

}  // namespace

HotKeyCode hot_key_code(const Shortcut& shortcut) {
  HotKeyCode code;
  code.modifiers = MOD_NOREPEAT;
  if (shortcut.ctrl) code.modifiers |= MOD_CONTROL;
  if (shortcut.alt) code.modifiers |= MOD_ALT;
  if (shortcut.shift) code.modifiers |= MOD_SHIFT;
  if (shortcut.super) code.modifiers |= MOD_WIN;
  const std::string& key = shortcut.key;
  // Letters and digits have their capital ASCII codes as virtual keys.
  if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9'))) {
    code.key = static_cast<UINT>(key[0]);
  } else if (key.size() >= 2 && key[0] == 'F' &&
             key.find_first_not_of("0123456789", 1) == std::string::npos) {
    int number = std::atoi(key.c_str() + 1);
    if (number >= 1 && number <= 24) code.key = VK_F1 + static_cast<UINT>(number - 1);
  } else {
    for (const auto& named : kNamedKeys) {
      if (named.name == key) code.key = named.code;
    }
  }
  return code;
}

bool Win32App::is_shortcut_registered(std::string_view shortcut) {
  auto parsed = parse_shortcut(shortcut);
  if (!parsed) return false;
  bool found = false;
  (void)run_on_loop([&] { found = shortcuts_.contains(canonical_text(*parsed)); });
  return found;
}

Status Win32App::register_shortcut(std::string_view shortcut, ShortcutHandler handler) {
  auto parsed = parse_shortcut(shortcut);
  if (!parsed) return fail(parsed.error());
  Status result = ok();
  CUTLOOM_TRY(run_on_loop([&] {
    auto canonical = canonical_text(*parsed);
    if (shortcuts_.contains(canonical)) {
      result = fail(canonical + " is already registered");
      return;
    }
    HotKeyCode code = hot_key_code(*parsed);
    if (code.key == 0) {
      result = fail("the key of " + canonical + " has no key code");
      return;
    }
    const int id = next_hotkey_++;
    if (!RegisterHotKey(loop_window_, id, code.modifiers, code.key)) {
      result = fail("the key combination " + canonical + " is taken by another program");
      return;
    }
    shortcuts_.emplace(canonical, HotKey{id, std::move(handler)});
  }));
  return result;
}

Status Win32App::unregister_shortcut(std::string_view shortcut) {
  auto parsed = parse_shortcut(shortcut);
  if (!parsed) return fail(parsed.error());
  return run_on_loop([&] {
    auto found = shortcuts_.find(canonical_text(*parsed));
    if (found == shortcuts_.end()) return;
    UnregisterHotKey(loop_window_, found->second.id);
    shortcuts_.erase(found);
  });
}

void Win32App::on_hotkey(int id) {
  for (const auto& [canonical, hot_key] : shortcuts_) {
    if (hot_key.id != id) continue;
    // Copies: the handler may replace its own registration.
    auto handler = hot_key.handler;
    auto name = canonical;
    // The system reports presses only.
    if (handler) handler(*this, name, ShortcutState::kPressed);
    return;
  }
}

namespace {

// "Name\0*.a;*.b\0...\0\0", the filter form of the common dialogs.
std::wstring filter_text(const std::vector<FileFilter>& filters) {
  std::wstring text;
  for (const auto& filter : filters) {
    std::wstring patterns;
    for (const auto& extension : filter.extensions) {
      if (!patterns.empty()) patterns += L';';
      patterns += L"*." + to_wide(extension);
    }
    if (patterns.empty()) patterns = L"*.*";
    text += to_wide(filter.name);
    text += L'\0';
    text += patterns;
    text += L'\0';
  }
  text += L'\0';
  return text;
}

std::string known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string found;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) {
    found = from_wide(path);
  }
  CoTaskMemFree(path);
  return found;
}

// A dialog's end without a file: the user's cancel (no error) or a failure of the dialog.
Result<std::optional<std::string>> dialog_end() {
  DWORD error = CommDlgExtendedError();
  if (error == 0) return std::optional<std::string>();
  return fail("the file dialog failed (common dialog error " + std::to_string(error) + ")");
}

constexpr DWORD kPathUnits = 32768;

// The last component of a UTF-8 path (std::filesystem would read it in the ANSI code
// page here).
std::string file_name_of(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct FileDialog {
  bool save = false;
  HWND owner = nullptr;
  std::wstring title;
  std::wstring name;    // the proposed file name
  std::wstring folder;  // where the dialog opens; empty: the system's choice
  std::wstring extension;
  const std::vector<FileFilter>* filters = nullptr;
};

// Runs the common open or save dialog; the chosen path, nothing on cancel.
Result<std::optional<std::string>> run_file_dialog(const FileDialog& asked) {
  std::wstring path(kPathUnits, L'\0');
  path.replace(0, std::min<std::size_t>(asked.name.size(), kPathUnits - 1), asked.name);
  std::wstring filters = filter_text(*asked.filters);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = asked.owner;
  dialog.lpstrFilter = asked.filters->empty() ? nullptr : filters.c_str();
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = kPathUnits;
  dialog.lpstrInitialDir = asked.folder.empty() ? nullptr : asked.folder.c_str();
  dialog.lpstrTitle = asked.title.c_str();
  dialog.lpstrDefExt = asked.extension.empty() ? nullptr : asked.extension.c_str();
  dialog.Flags = OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_NOCHANGEDIR |
                 (asked.save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  BOOL chosen = asked.save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  if (!chosen) return dialog_end();
  return std::optional<std::string>(from_wide(path.c_str()));
}

}  // namespace

Result<std::optional<std::string>> Win32App::open_dialog(const OpenDialogOptions& options) {
  Result<std::optional<std::string>> chosen = std::optional<std::string>();
  CUTLOOM_TRY(run_on_loop([&] {
    if (options.directory) {
      std::wstring title = L"Выберите папку";
      BROWSEINFOW browse{};
      browse.hwndOwner = focused_window();
      browse.lpszTitle = title.c_str();
      browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
      PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&browse);
      if (list == nullptr) return;
      std::wstring path(kPathUnits, L'\0');
      if (SHGetPathFromIDListEx(list, path.data(), kPathUnits, GPFIDL_DEFAULT)) {
        chosen = std::optional<std::string>(from_wide(path.c_str()));
      } else {
        chosen = fail(std::string("the chosen folder has no file-system path"));
      }
      CoTaskMemFree(list);
      return;
    }
    FileDialog asked;
    asked.owner = focused_window();
    asked.title = L"Выберите файл";
    asked.filters = &options.filters;
    chosen = run_file_dialog(asked);
  }));
  return chosen;
}

Result<std::optional<std::string>> Win32App::save_dialog(const SaveDialogOptions& options) {
  Result<std::optional<std::string>> chosen = std::optional<std::string>();
  CUTLOOM_TRY(run_on_loop([&] {
    const char* profile = std::getenv("USERPROFILE");
    auto folder = to_wide(save_dialog_folder(options.default_path, known_folder(FOLDERID_Documents),
                                             profile != nullptr ? profile : ""));
    chosen = run_file_dialog(
        {.save = true,
         .owner = focused_window(),
         .title = L"Сохранить файл",
         .name = to_wide(file_name_of(options.default_path)),
         .folder = folder,
         .extension = options.filters.empty() || options.filters[0].extensions.empty()
                          ? std::wstring()
                          : to_wide(options.filters[0].extensions[0]),
         .filters = &options.filters});
  }));
  return chosen;
}

}  // namespace cutloom::shell
