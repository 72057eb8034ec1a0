// A new export file on Windows: written into a hidden temporary file beside it, flushed,
// then moved to its name by MoveFileExW without MOVEFILE_REPLACE_EXISTING, so nothing the
// user already has is overwritten and a killed write leaves no part of the file at its
// name. The temporary file is held without delete sharing while it is written, so a
// write into the same folder meanwhile does not remove it as one a killed write left.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "common/text.h"
#include "common/uuid.h"
#include "platform/export_file.h"
#include "platform/files.h"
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
  const std::filesystem::path target(win32::to_wide(path));
  // Anything at the name is refused before a byte is written; the move refuses one that
  // appears meanwhile.
  if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return fail(system_error(ERROR_FILE_EXISTS));
  }
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(L".");
  remove_abandoned_partials(folder, kExportPartialPrefix);
  const std::filesystem::path partial =
      folder / win32::to_wide(std::string(kExportPartialPrefix) + new_uuid_v4() +
                              std::string(kPartialSuffix));
  win32::UniqueHandle file(CreateFileW(partial.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
  if (!file) return fail(last_error());
  Status written = write_and_flush(file.get(), bytes);
  file.reset();
  if (written && !MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    written = fail(last_error());
  }
  if (!written) DeleteFileW(partial.c_str());
  return written;
}

}  // namespace cutloom::platform
