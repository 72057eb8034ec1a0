// The canonical path on Windows: the final path of an open handle, which resolves links
// and gives letter case and long names as the file system stores them, in the
// extended-length form that begins with "\\?\".
#include <windows.h>

#include "common/text.h"
#include "platform/canonical_path.h"
#include "platform/win32/win32_util.h"

namespace cutloom::platform {

using win32::last_error;
using win32::system_error;

Result<std::string> canonical_path(std::string_view path) {
  if (text::has_nul(path)) return fail(system_error(ERROR_INVALID_NAME));
  return win32::canonical_units_path(win32::to_wide(path));
}

Result<std::string> win32::canonical_units_path(const std::wstring& wide) {
  // No access rights are asked for: only the name is wanted, and a file that is open
  // elsewhere (a running editor) must still be found. Backup semantics open folders too.
  win32::UniqueHandle file(
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return fail(last_error());

  std::wstring final_path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(file.get(), final_path.data(),
                                                   static_cast<DWORD>(final_path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return fail(last_error());
    if (length < final_path.size()) {
      final_path.resize(length);
      return win32::from_wide(final_path);
    }
    final_path.assign(length + 1, L'\0');  // the needed size, with its NUL
  }
}

}  // namespace cutloom::platform
