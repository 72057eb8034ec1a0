// Addresses on the service's web site: the one origin SITE (config::kSite) joined with
// each path the program requests or opens, with exactly one "/" between them.
//
// The account link, the updater and the shell's download command build their addresses
// here instead of concatenating texts; build_app_context refuses a SITE that is not a
// bare HTTPS origin (a path, a trailing "/" or plain http), so a wrong deployment value
// stops start-up instead of sending tokens elsewhere. Pure functions: no state, no locks.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace cutloom::config {

// ok() for "https://host" or "https://host:port"; else the reason in English.
Status check_site_origin(std::string_view site);

// `site` followed by one "/" and `path` without its leading slashes.
std::string site_url(std::string_view site, std::string_view path);

// The addresses of the deployment's SITE.
std::string release_endpoint_url();  // with the updater's {{target}} placeholders
std::string installer_url(std::string_view version);
std::string pairing_url();
std::string profile_api_url();
std::string connect_page_url();
std::string profile_page_url();
std::string slopeforge_download_url();

}  // namespace cutloom::config
