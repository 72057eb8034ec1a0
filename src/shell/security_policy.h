// The content security policy of the embedded pages and the service's origins in it.
//
// The shell sends the policy with every page it serves (page_security_policy in
// shell/assets.h adds the build's script hashes); the account and update code and the
// pages' media rule use the same origins, so a host is named in this one place only.
// Constants only: no state, no locks.
#pragma once

#include <string_view>

#include "config/app_config.h"

namespace cutloom::shell {

// The service's web site (release endpoint, account link, browser pages).
inline constexpr std::string_view kSiteOrigin = config::kSite;
// Its www host and its content host: profile images and videos.
inline constexpr std::string_view kSiteWwwOrigin = "https://www." CUTLOOM_SITE_HOST;
inline constexpr std::string_view kSiteContentOrigin = "https://media." CUTLOOM_SITE_HOST;
// The avatar-image service: profile images only, never media.
inline constexpr std::string_view kAvatarImageOrigin = "https://www.gravatar.com";

// Scripts fall under default-src ('self' plus the hashes added when serving); only
// the command channel may be fetched.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; "
    "connect-src ipc: http://ipc.localhost; "
    "img-src 'self' data: " CUTLOOM_SITE_ORIGIN " https://www." CUTLOOM_SITE_HOST
    " https://media." CUTLOOM_SITE_HOST
    " https://www.gravatar.com; "
    "media-src 'self' " CUTLOOM_SITE_ORIGIN " https://www." CUTLOOM_SITE_HOST
    " https://media." CUTLOOM_SITE_HOST
    "; "
    "style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:";

static_assert(kContentSecurityPolicy.find(kSiteOrigin) != std::string_view::npos &&
                  kContentSecurityPolicy.find(kSiteWwwOrigin) != std::string_view::npos &&
                  kContentSecurityPolicy.find(kSiteContentOrigin) != std::string_view::npos &&
                  kContentSecurityPolicy.find(kAvatarImageOrigin) != std::string_view::npos,
              "the policy names the deployment origins above");

}  // namespace cutloom::shell
