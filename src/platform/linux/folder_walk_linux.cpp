#include "platform/linux/folder_walk_linux.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/text.h"
#include "platform/host.h"

namespace cutloom::platform::linux_folders {
namespace {

// stat of a path without a NUL (one would make the system look at a shorter path).
bool stat_path(std::string_view path, struct stat& info) {
  if (text::has_nul(path)) return false;
  return ::stat(std::string(path).c_str(), &info) == 0;
}

}  // namespace

bool LinuxFolderSystem::on_local_drive(std::string_view path) const {
  return path.starts_with('/');
}

std::string LinuxFolderSystem::join(std::string_view folder, std::string_view name) const {
  std::string path(folder);
  // A folder that already ends in a slash gets no second one: "/" and "usr" give "/usr", "/opt"
  // and "app" give "/opt/app".
  if (!path.ends_with('/')) path += '/';
  path += name;
  return path;
}

std::optional<std::vector<FolderEntry>> LinuxFolderSystem::list_folder(
    std::string_view path) const {
  if (text::has_nul(path)) return std::nullopt;
  const std::string folder(path);
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), &closedir);
  if (!dir) return std::nullopt;
  std::vector<FolderEntry> entries;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    // Some file systems leave the type unset. lstat looks at the link itself, where stat would
    // report a linked folder as a plain folder; an entry gone by now is skipped.
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (lstat(join(folder, name).c_str(), &info) != 0) continue;
      type = S_ISLNK(info.st_mode) ? DT_LNK : (S_ISDIR(info.st_mode) ? DT_DIR : DT_REG);
    }
    entries.push_back({std::string(name), type == DT_DIR, type == DT_LNK});
  }
  return entries;
}

bool LinuxFolderSystem::is_file(std::string_view path) const {
  struct stat info {};
  // Devices and sockets pass too; a dangling link fails in stat.
  return stat_path(path, info) && !S_ISDIR(info.st_mode);
}

bool LinuxFolderSystem::is_folder(std::string_view path) const {
  struct stat info {};
  return stat_path(path, info) && S_ISDIR(info.st_mode);
}

Result<std::string> LinuxFolderSystem::canonical(std::string_view path) const {
  // The system's bytes as they are, like the names of the listing: a name that is no
  // UTF-8 text must not turn into another one that does not exist.
  if (text::has_nul(path)) return fail(os_error(std::generic_category().message(EINVAL), EINVAL));
  std::error_code error;
  const auto canonical = std::filesystem::canonical(std::filesystem::path(path), error);
  if (error) return fail(os_error(error.message(), error.value()));
  return canonical.native();
}

}  // namespace cutloom::platform::linux_folders
