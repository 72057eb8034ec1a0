/*
 * Checks that the configured site is a bare HTTPS origin and joins it with the service's paths.
 * The address functions pass kSite to site_url, which trims slashes and validates nothing.
 * check_site_origin must therefore have accepted the site before an address built here is used.
 */
#include "config/site.h"

#include <fmt/format.h>

#include "config/app_config.h"

namespace cutloom::config {

Status check_site_origin(std::string_view site) {
  constexpr std::string_view kScheme = "https://";
  if (!site.starts_with(kScheme)) {
    return fail(fmt::format("the site {} is not an https:// origin", site));
  }
  std::string_view authority = site.substr(kScheme.size());
  if (authority.empty()) return fail(fmt::format("the site {} has no host", site));
  if (authority.find_first_of("/?#") != std::string_view::npos) {
    return fail(fmt::format("the site {} must be an origin without a path or a trailing /", site));
  }
  if (authority.find('@') != std::string_view::npos) {
    return fail(fmt::format("the site {} must not carry user information", site));
  }
  // An allow-list, so upper case, spaces, brackets and non-ASCII bytes are refused; ':' is
  // admitted for the port.
  for (char c : authority) {
    bool allowed =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':';
    if (!allowed) return fail(fmt::format("the site {} must be a lower-case host name", site));
  }
  return ok();
}

// Trimming both sides first turns "host/" and "//x" into "host/x"; an empty path leaves a final
// slash.
std::string site_url(std::string_view site, std::string_view path) {
  while (site.ends_with('/')) site.remove_suffix(1);
  while (path.starts_with('/')) path.remove_prefix(1);
  return fmt::format("{}/{}", site, path);
}

std::string release_endpoint_url() {
  // The doubled braces reach the result unchanged, because site_url passes the path to fmt as an
  // argument and not as the format text.
  return site_url(kSite, "/api/desktop/releases/{{target}}/{{arch}}/{{current_version}}");
}

std::string installer_url(std::string_view version) {
  return site_url(kSite,
                  fmt::format("/api/desktop/installers/Cutloom-Desktop_{}_x64-setup.exe", version));
}

std::string pairing_url() { return site_url(kSite, "/api/desktop/pair"); }

std::string profile_api_url() { return site_url(kSite, "/api/desktop/profile"); }

std::string connect_page_url() { return site_url(kSite, "/desktop/connect"); }

std::string profile_page_url() { return site_url(kSite, "/profile"); }

std::string slopeforge_download_url() {
  return site_url(kSite, "/tools/slopeforge-2-0/Cutloom-Slopeforge2.0.exe");
}

}  // namespace cutloom::config
