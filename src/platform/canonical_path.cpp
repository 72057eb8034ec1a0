// The canonical path on systems with POSIX paths, where std::filesystem's answer is
// already the system's own (realpath).
#include "platform/canonical_path.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/text.h"
#include "platform/host.h"

namespace cutloom::platform {

Result<std::string> canonical_path(std::string_view path) {
  if (text::has_nul(path)) return fail(os_error(std::generic_category().message(EINVAL), EINVAL));
  std::error_code error;
  const auto canonical = std::filesystem::canonical(std::filesystem::path(path), error);
  if (error) return fail(os_error(error.message(), error.value()));
  return text::lossy_utf8(canonical.native());
}

}  // namespace cutloom::platform
