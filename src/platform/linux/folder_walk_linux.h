// The folder walk's file system on Linux: listing by opendir/readdir (an entry of unknown
// type is asked with lstat; a symbolic link is the name surrogate), an absolute path as
// the one local drive, `/` as separator, stat for files and folders (links followed) and
// realpath for the canonical form, its bytes kept as they are. Stateless; any thread.
#pragma once

#include "platform/folder_walk.h"

namespace cutloom::platform::linux_folders {

class LinuxFolderSystem final : public FolderSystem {
 public:
  bool on_local_drive(std::string_view path) const override;
  std::string join(std::string_view folder, std::string_view name) const override;
  std::optional<std::vector<FolderEntry>> list_folder(std::string_view path) const override;
  bool is_file(std::string_view path) const override;
  bool is_folder(std::string_view path) const override;
  Result<std::string> canonical(std::string_view path) const override;
};

}  // namespace cutloom::platform::linux_folders
