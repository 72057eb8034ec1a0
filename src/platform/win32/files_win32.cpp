// The copies' file steps on Windows: the temporary file opened for writing without
// truncation and flushed with FlushFileBuffers, then MoveFileW, which never replaces an
// existing file.
#include <windows.h>

#include "platform/files.h"
#include "platform/win32/win32_util.h"

namespace cutloom::platform {

using win32::last_error;

Status flush_file(const std::filesystem::path& path) {
  // OPEN_EXISTING keeps the data; FlushFileBuffers needs write access.
  win32::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail(last_error());
  if (!FlushFileBuffers(file.get())) return fail(last_error());
  if (!CloseHandle(file.release())) return fail(last_error());
  return ok();
}

Status move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileW(from.c_str(), to.c_str())) return fail(last_error());
  return ok();
}

}  // namespace cutloom::platform
