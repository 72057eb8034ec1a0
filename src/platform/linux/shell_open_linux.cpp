#include "platform/linux/shell_open_linux.h"

#include <gio/gio.h>

#include <filesystem>
#include <string>

#include "common/text.h"

namespace cutloom::platform::linux_host {
namespace {

bool is_web_address(std::string_view target) {
  return target.starts_with("https://") || target.starts_with("http://") ||
         target.starts_with("mailto:");
}

// The address GIO looks the handler up by: web addresses as they are, paths as file://
// addresses of their absolute form. Nothing for a path that does not exist.
std::optional<std::string> uri_of(std::string_view target) {
  if (is_web_address(target)) return std::string(target);
  std::error_code error;
  const std::filesystem::path path(target);
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  auto absolute = std::filesystem::absolute(path, error);
  if (error) return std::nullopt;
  char* made = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
  if (made == nullptr) return std::nullopt;
  std::string uri(made);
  g_free(made);
  return uri;
}

class GioShellOpener final : public ShellOpener {
 public:
  Status shell_open_path(std::string_view target) override {
    // A NUL would cut the text short and open something else than was asked for.
    if (target.empty() || text::has_nul(target)) return fail(kShellOpenFailed);
    auto uri = uri_of(target);
    if (!uri) return fail(kShellOpenFailed);
    if (!g_app_info_launch_default_for_uri(uri->c_str(), nullptr, nullptr)) {
      return fail(kShellOpenFailed);
    }
    return ok();
  }
};

}  // namespace

std::unique_ptr<ShellOpener> make_shell_opener() { return std::make_unique<GioShellOpener>(); }

}  // namespace cutloom::platform::linux_host
