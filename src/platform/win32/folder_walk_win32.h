// The folder walk's file system on Windows: FindFirstFileExW/FindNextFileW listings whose
// name-surrogate reparse points (symbolic links, junctions) are marked so that the walk
// never follows them, `\` as separator, a drive letter as the only local drive, and the
// final path of an open handle as the canonical form.
//
// A name the system gives that is not valid UTF-16 (an unpaired surrogate) is carried in
// the generalised UTF-8 form, which turns back into the very same units when the walk
// lists or opens it; only the canonical answer is made text lossily. Stateless; any
// thread, no lock.
#pragma once

#include "platform/folder_walk.h"

namespace cutloom::platform::win32 {

class Win32FolderSystem final : public FolderSystem {
 public:
  bool on_local_drive(std::string_view path) const override;
  std::string join(std::string_view folder, std::string_view name) const override;
  std::optional<std::vector<FolderEntry>> list_folder(std::string_view path) const override;
  bool is_file(std::string_view path) const override;
  bool is_folder(std::string_view path) const override;
  Result<std::string> canonical(std::string_view path) const override;
};

// The generalised UTF-8 of system units (a lone surrogate as its own three bytes), and
// back; well-formed UTF-8 reads as usual, other bytes as U+FFFD.
std::string units_to_wtf8(std::wstring_view units);
std::wstring wtf8_to_units(std::string_view bytes);

}  // namespace cutloom::platform::win32
