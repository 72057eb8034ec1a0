#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/text.h"
#include "common/uuid.h"
#include "platform/export_file.h"
#include "platform/file_writes.h"
#include "platform/files.h"
#include "platform/host.h"

namespace cutloom::platform {
namespace {

namespace fs = std::filesystem;

Status errno_failure(int code) { return fail(os_error(std::strerror(code), code)); }

// Writes and flushes the temporary file, then gives it the target's name.
Status write_partial(int fd, const fs::path& partial, const fs::path& target,
                     std::string_view bytes) {
  CUTLOOM_TRY(write_all(fd, bytes));
  if (fsync(fd) != 0) return errno_failure(errno);
  return move_without_replacing(partial, target);
}

}  // namespace

Status write_new_file(std::string_view path, std::string_view bytes) {
  if (text::has_nul(path)) return errno_failure(EINVAL);
  const fs::path target{std::string(path)};
  // Anything at the name, a link too, dangling or not, is refused before a byte is
  // written; the move at the end refuses one that appears meanwhile.
  struct stat existing {};
  if (lstat(target.c_str(), &existing) == 0) return errno_failure(EEXIST);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  remove_abandoned_partials(folder, kExportPartialPrefix);

  const fs::path partial =
      folder / (std::string(kExportPartialPrefix) + new_uuid_v4() + std::string(kPartialSuffix));
  const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno_failure(errno);
  // Held while the file is written, so a write into the same folder meanwhile does not
  // take it for one a killed write left.
  flock(fd, LOCK_EX);
  const Status written = write_partial(fd, partial, target, bytes);
  // The data were flushed before the move; closing can no longer lose them.
  close(fd);
  // Gone after the rename; still there after a failure or the link of file systems
  // without a renaming that refuses to replace.
  unlink(partial.c_str());
  return written;
}

}  // namespace cutloom::platform
