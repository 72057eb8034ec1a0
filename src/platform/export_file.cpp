#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/text.h"
#include "platform/export_file.h"
#include "platform/file_writes.h"
#include "platform/host.h"

namespace cutloom::platform {

Status write_new_file(std::string_view path, std::string_view bytes) {
  if (text::has_nul(path)) return fail(os_error(std::strerror(EINVAL), EINVAL));
  const std::string name(path);
  // O_EXCL also refuses a link in the file's place, dangling or not, so a link never
  // makes us write somewhere else.
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(os_error(std::strerror(errno), errno));
  Status written = write_all(fd, bytes);
  if (written && fsync(fd) != 0) written = fail(os_error(std::strerror(errno), errno));
  if (close(fd) != 0 && written) written = fail(os_error(std::strerror(errno), errno));
  if (!written) unlink(name.c_str());
  return written;
}

}  // namespace cutloom::platform
