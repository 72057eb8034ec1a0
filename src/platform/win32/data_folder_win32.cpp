#include "platform/win32/data_folder_win32.h"

#include <shlobj.h>

#include "platform/win32/win32_util.h"

namespace cutloom::platform::win32 {

Result<std::filesystem::path> local_app_data_folder(std::string_view identifier) {
  PWSTR folder = nullptr;
  HRESULT read = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  if (FAILED(read) || folder == nullptr) {
    CoTaskMemFree(folder);
    return fail("the local application data folder is unknown: " +
                system_error(static_cast<DWORD>(read)));
  }
  // Built from the system's own units, so that a profile folder whose name is not ASCII
  // is the very folder the system named.
  std::filesystem::path path(folder);
  CoTaskMemFree(folder);
  return path / to_wide(identifier);
}

}  // namespace cutloom::platform::win32
