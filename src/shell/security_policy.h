// The content security policy of the embedded pages and the service's origins in it.
//
// The shell sends the policy with every page it serves (page_security_policy in
// shell/assets.h adds the build's script hashes); the account and update code and the
// pages' media rule use the same origins, so a host is named in this one place only.
// Constants only: no state, no locks.
#pragma once

#include <string_view>

namespace cutloom::shell {

// The service's web site (release endpoint, account link, browser pages).
inline constexpr std::string_view kSiteOrigin = "https://cutloom.app";
// Its www host and its content host: profile images and videos.
inline constexpr std::string_view kSiteWwwOrigin = "https://www.cutloom.app";
inline constexpr std::string_view kSiteContentOrigin = "https://media.cutloom.app";
// The avatar-image service: profile images only, never media.
inline constexpr std::string_view kAvatarImageOrigin = "https://www.gravatar.com";

// Scripts fall under default-src ('self' plus the hashes added when serving); only
// the command channel may be fetched.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; "
    "connect-src ipc: http://ipc.localhost; "
    "img-src 'self' data: https://cutloom.app https://www.cutloom.app https://media.cutloom.app "
    "https://www.gravatar.com; "
    "media-src 'self' https://cutloom.app https://www.cutloom.app https://media.cutloom.app; "
    "style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:";

}  // namespace cutloom::shell
