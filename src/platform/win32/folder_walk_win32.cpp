/*
 * Answers questions about paths and folders by handing the wide Win32 calls units decoded from
 * UTF-8 text and encoding the names they return. Names leave a listing through units_to_wtf8 and
 * come back through wtf8_to_units, so a listed name can be joined to its folder and opened again.
 * Methods that pass a path to the system test it for a NUL first, because a NUL-terminated string
 * would otherwise name a shorter path. Failure shows as an absent value, false or a failed result,
 * depending on the method.
 */
#include "platform/win32/folder_walk_win32.h"

#include <windows.h>

#include "common/text.h"
#include "platform/win32/win32_util.h"

namespace cutloom::platform::win32 {
namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Closes a find handle (FindClose, not CloseHandle) when it goes out of scope.
class UniqueFind {
 public:
  explicit UniqueFind(HANDLE handle) : handle_(handle) {}
  ~UniqueFind() {
    if (*this) FindClose(handle_);
  }
  // A copy would close the same search handle a second time.
  UniqueFind(const UniqueFind&) = delete;
  UniqueFind& operator=(const UniqueFind&) = delete;
  HANDLE get() const { return handle_; }
  // FindFirstFileExW reports failure as INVALID_HANDLE_VALUE, not as null, so a test against null
  // would take a failed search for an open one.
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// What a path names once links are followed: opening it resolves every link on the way,
// as the attributes of the path itself would not.
std::optional<DWORD> followed_attributes(std::string_view path) {
  if (text::has_nul(path)) return std::nullopt;
  const std::wstring wide = wtf8_to_units(path);
  // Access 0 asks for metadata alone, so no right to read the content is needed.
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder; without it is_folder would
  // be false for folders too.
  UniqueHandle file(CreateFileW(wide.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  return info.dwFileAttributes;
}

// Writes the shortest form that holds c: 0x20AC becomes E2 82 AC. Surrogate values are not
// refused, so 0xD800 becomes ED A0 80, which units_to_wtf8 relies on.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string units_to_wtf8(std::wstring_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Each half of a pair carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10)
      // + 0x200 = 0x1F600.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      append_utf8(out, unit);  // a lone surrogate keeps its own three bytes
    }
  }
  return out;
}

std::wstring wtf8_to_units(std::string_view bytes) {
  std::wstring out;
  // Enough for the whole result: no sequence yields more units than it has bytes, and four bytes
  // yield two.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                               : lead >= 0xE0                ? 3
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                                                             : 0;
    char32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1F
                 : length == 3 ? lead & 0x0F
                               : lead & 0x07;
    // A sequence cut off by the end of the input fails here, before the loop could read past it.
    bool ok = length != 0 && i + length <= bytes.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      ok = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    // The smallest value each length may carry, indexed by length. It turns away overlong forms:
    // E0 80 80 decodes to 0, below the 0x800 that three bytes need.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || c < least[length] || c > 0x10FFFF) {
      out += static_cast<wchar_t>(0xFFFD);
      // Only the lead byte is given up, so a valid character right behind it survives: C3 41
      // becomes U+FFFD and then A.
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // The reverse of the pairing in units_to_wtf8: 0x1F600 less 0x10000 is 0xF600, which splits
      // into 0x3D and 0x200 and so into D83D DE00.
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      // A surrogate value passes through unchanged; refusing it here would break the round trip of
      // names with a lone surrogate.
      out += static_cast<wchar_t>(c);
    }
    i += length;
  }
  return out;
}

// Judges the spelling alone and asks the system nothing. \\?\C:\x passes once its prefix is gone,
// while \\?\UNC\server\x and \\server\x fail for want of a colon in second place.
bool Win32FolderSystem::on_local_drive(std::string_view path) const {
  if (path.starts_with("\\\\?\\")) path.remove_prefix(4);
  // "C:relative" still begins with the drive's prefix, as the system splits paths.
  return path.size() >= 2 && is_letter(path[0]) && path[1] == ':';
}

std::string Win32FolderSystem::join(std::string_view folder, std::string_view name) const {
  std::string path(folder);
  // A folder that already ends in either slash, such as C:\, gets no second one.
  if (!path.ends_with('\\') && !path.ends_with('/')) path += '\\';
  path += name;
  return path;
}

std::optional<std::vector<FolderEntry>> Win32FolderSystem::list_folder(
    std::string_view path) const {
  if (text::has_nul(path)) return std::nullopt;
  const std::wstring pattern = wtf8_to_units(join(path, "*"));
  WIN32_FIND_DATAW data{};
  UniqueFind find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!find) return std::nullopt;
  std::vector<FolderEntry> entries;
  do {
    // A view into data, which the next FindNextFileW overwrites, so the name has to be converted
    // before the loop moves on.
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    // The reparse tag of the find data is only meaningful with the reparse attribute.
    const bool surrogate = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                           IsReparseTagNameSurrogate(data.dwReserved0);
    // The two flags are independent: a junction is both a folder and a surrogate, so a caller has
    // to test the surrogate flag before it descends.
    entries.push_back(
        {units_to_wtf8(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, surrogate});
  } while (FindNextFileW(find.get(), &data));
  return entries;
}

bool Win32FolderSystem::is_file(std::string_view path) const {
  const auto attributes = followed_attributes(path);
  // A path that cannot be opened is neither file nor folder, so a false here does not mean that
  // is_folder is true.
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Win32FolderSystem::is_folder(std::string_view path) const {
  const auto attributes = followed_attributes(path);
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Result<std::string> Win32FolderSystem::canonical(std::string_view path) const {
  if (text::has_nul(path)) return fail(system_error(ERROR_INVALID_NAME));
  return canonical_units_path(wtf8_to_units(path));
}

}  // namespace cutloom::platform::win32
