#include <windows.h>

#include "platform/win32/folder_walk_win32.h"

#include <vector>

#include "common/text.h"
#include "platform/canonical_path.h"
#include "platform/win32/win32_util.h"

namespace cutloom::platform::win32 {
namespace {

bool drive_letter_first(std::string_view path) {
  if (path.starts_with("\\\\?\\")) path.remove_prefix(4);
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The attributes of what a path names, links followed; nothing when it cannot be opened.
std::optional<DWORD> followed_attributes(std::string_view path) {
  if (text::has_nul(path)) return std::nullopt;
  UniqueHandle handle(CreateFileW(to_wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
  return info.dwFileAttributes;
}

class Win32FolderSystem final : public FolderSystem {
 public:
  bool on_local_drive(std::string_view path) const override { return drive_letter_first(path); }
  std::string join(std::string_view folder, std::string_view name) const override {
    std::string path(folder);
    if (!path.ends_with('\\') && !path.ends_with('/')) path += '\\';
    path += name;
    return path;
  }
  std::optional<std::vector<FolderEntry>> list_folder(std::string_view path) const override {
    if (text::has_nul(path)) return std::nullopt;
    const std::wstring pattern = to_wide(join(path, "*"));
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<FolderEntry> entries;
    do {
      const std::wstring_view name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      entries.push_back({from_wide(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                         reparse && IsReparseTagNameSurrogate(data.dwReserved0)});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return entries;
  }
  bool is_file(std::string_view path) const override {
    auto attributes = followed_attributes(path);
    return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
  bool is_folder(std::string_view path) const override {
    auto attributes = followed_attributes(path);
    return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  Result<std::string> canonical(std::string_view path) const override {
    return canonical_path(path);
  }
};

}  // namespace

std::unique_ptr<FolderSystem> make_folder_system() { return std::make_unique<Win32FolderSystem>(); }

}  // namespace cutloom::platform::win32
