#include "platform/win32/store_lock_win32.h"

#include "platform/win32/win32_util.h"

namespace cutloom::platform::win32 {

StoreLock::~StoreLock() {
  // Closing the last handle releases the lock.
  UniqueHandle closed(static_cast<HANDLE>(handle_));
}

Result<std::unique_ptr<StoreLock>> lock_store_folder(const std::filesystem::path& data_folder) {
  const auto path = data_folder / std::wstring(kStoreLockName.begin(), kStoreLockName.end());
  // Others may open the file (a backup tool, a virus scanner): only the lock decides. A
  // reparse point planted in its place is locked itself, never followed. The handle is
  // not inherited, so a program the tracker starts does not keep the store guarded.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr));
  if (!file) return fail(from_wide(path.wstring()) + ": " + last_error());
  OVERLAPPED whole{};
  if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                  MAXDWORD, &whole)) {
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION) {
      return fail("another instance uses the store in " + from_wide(data_folder.wstring()) +
                  " (it holds " + from_wide(path.wstring()) + ")");
    }
    return fail("LockFileEx " + from_wide(path.wstring()) + ": " + system_error(error));
  }
  return std::make_unique<StoreLock>(file.release());
}

}  // namespace cutloom::platform::win32
