#include "platform/update_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace cutloom::platform {
namespace {

std::string system_error(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// A folder of its own under the temporary folder, open to the user alone (0700).
Result<std::filesystem::path> make_private_folder() {
  std::error_code error;
  auto base = std::filesystem::temp_directory_path(error);
  if (error) return fail(error.message());
  std::string pattern = (base / "cutloom-update-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    return fail(system_error("cannot create the update folder"));
  return std::filesystem::path(pattern);
}

// The file is created, never opened if it exists; on a failed write it is removed again.
Status write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) return fail(system_error("cannot create the installer file"));
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      auto text = system_error("cannot write the installer file");
      ::close(fd);
      std::filesystem::remove(path);
      return fail(text);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    auto text = system_error("cannot write the installer file");
    std::filesystem::remove(path);
    return fail(text);
  }
  return ok();
}

}  // namespace

Result<std::string> write_update_file(std::string_view name, std::span<const std::uint8_t> bytes) {
  auto folder = CUTLOOM_TRY(make_private_folder());
  auto file = folder / std::string(name);
  if (Status written = write_new_file(file, bytes); !written) {
    std::error_code ignored;
    std::filesystem::remove(folder, ignored);
    return fail(std::move(written).error());
  }
  return file.string();
}

}  // namespace cutloom::platform
