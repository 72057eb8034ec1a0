// A scripted answer of the test site from its status, body and headers, the rest left as
// the site's defaults (no delay, no hold).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "site/test_site.h"

namespace cutloom::testing {

inline SiteReply site_reply(int status, std::string body,
                            std::vector<std::pair<std::string, std::string>> headers = {}) {
  SiteReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers = std::move(headers);
  return reply;
}

}  // namespace cutloom::testing
