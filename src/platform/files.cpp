// The copies' file steps on POSIX systems: lstat, fsync, and a rename that refuses an
// existing target.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/host.h"

namespace cutloom::platform {
namespace {

std::string errno_text(int code) { return os_error(std::system_category().message(code), code); }

}  // namespace

Result<EntryFacts> read_entry_facts(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return EntryFacts{};
    return fail(errno_text(errno));
  }
  return EntryFacts{
      S_ISREG(info.st_mode) ? EntryFacts::Kind::kRegularFile : EntryFacts::Kind::kOther,
      static_cast<int64_t>(info.st_mtim.tv_sec), static_cast<uint64_t>(info.st_size)};
}

Status flush_file(const std::filesystem::path& path) {
  // Opened for writing, as the Windows flush requires; never truncated.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  Status result = ok();
  if (::fsync(fd) != 0) result = fail(errno_text(errno));
  if (::close(fd) != 0 && result) result = fail(errno_text(errno));
  return result;
}

// Where the file system has no RENAME_NOREPLACE, a hard link gives the same guarantee (it
// never replaces either); the temporary name is removed by the caller.
Status move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return ok();
  }
  const int error = errno;
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return fail(errno_text(error));
  if (::link(from.c_str(), to.c_str()) != 0) return fail(errno_text(errno));
  return ok();
}

void remove_abandoned_partials(const std::filesystem::path& folder, std::string_view prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_partial_name(entry->d_name, prefix)) continue;
    // Non-blocking and without following a link: whatever sits under the name is only
    // looked at, never waited for.
    const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    const bool abandoned =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (abandoned) ::unlinkat(dir_fd, entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace cutloom::platform
