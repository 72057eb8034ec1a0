// FolderSystem: what detection asks the file system while it walks program folders and
// checks found executables: whether a path lies on a local drive, how a name joins a
// folder, a folder's entries as the system lists them, whether a path is a file or a
// folder (links followed), and a path's canonical form.
//
// Entries are listed by their own names as the system gives them (UTF-16 converted on
// Windows, raw bytes on Linux); only keys, matching and answers make them text. Called
// from the blocking pool without any lock; implementations keep no state and may be
// used by several scans at once. Nothing here throws. Implementations: the Linux
// stand-in (platform/linux/folder_walk_linux.h), fakes in tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace cutloom::platform {

struct FolderEntry {
  std::string name;
  bool folder = false;
  // A symbolic link or junction (a name-surrogate reparse point): never followed.
  bool name_surrogate = false;
};

class FolderSystem {
 public:
  virtual ~FolderSystem() = default;

  // Whether the path's first component names a local drive (a drive letter and colon,
  // also after "\\?\"; on Linux, an absolute path).
  virtual bool on_local_drive(std::string_view path) const = 0;
  virtual std::string join(std::string_view folder, std::string_view name) const = 0;
  // Nothing when the folder cannot be listed; entries that cannot be read are left out.
  virtual std::optional<std::vector<FolderEntry>> list_folder(std::string_view path) const = 0;
  virtual bool is_file(std::string_view path) const = 0;
  virtual bool is_folder(std::string_view path) const = 0;
  virtual Result<std::string> canonical(std::string_view path) const = 0;
};

}  // namespace cutloom::platform
