// A new export file on Windows: CREATE_NEW never opens an existing file, so nothing the
// user already has is overwritten or truncated; read, write and delete sharing let other
// programs look at the file while it is written.
#include <windows.h>

#include <algorithm>
#include <string>

#include "common/text.h"
#include "platform/export_file.h"
#include "platform/win32/win32_util.h"

namespace cutloom::platform {

using win32::last_error;
using win32::system_error;

namespace {

Status write_and_flush(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return fail(last_error());
    bytes.remove_prefix(written);
  }
  if (!FlushFileBuffers(file)) return fail(last_error());
  return ok();
}

}  // namespace

Status write_new_file(std::string_view path, std::string_view bytes) {
  if (text::has_nul(path)) return fail(system_error(ERROR_INVALID_NAME));
  const std::wstring wide = win32::to_wide(path);
  win32::UniqueHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail(last_error());
  Status written = write_and_flush(file.get(), bytes);
  file.reset();
  if (!written) DeleteFileW(wide.c_str());
  return written;
}

}  // namespace cutloom::platform
