// The test site as a program, for the desktop suite: a small stand-in of the service's
// account interface over TestSite. Pairing hands out a fresh token; the profile answers
// 202 until POST /test/confirm, then 200, and 401 "invalid_session" once revoked; DELETE
// revokes with 204. Every request goes to the log file as "METHOD PATH AUTHORIZATION".
//
// With a RELEASE folder it also offers a release: the endpoint for this build's version
// answers a manifest made from the folder's "version" and "signature" files (base64 of
// the minisign signature), read at each request so a run can change them, or 204 while
// "version" is missing, after the milliseconds of "delay_ms" when that file exists; the
// version's installer address answers the file "installer", in pieces of 16 KiB that many
// milliseconds apart when "piece_delay_ms" exists. Both go to the log too.
//
//   cutloom-test-site LOG [RELEASE]   prints its port and then its CA file, one a line,
//                                     and serves until killed
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "config/app_config.h"
#include "config/site.h"
#include "site/test_site.h"
#include "support/file_text.h"

namespace {

using cutloom::testing::SeenRequest;
using cutloom::testing::SiteReply;

enum class TokenState { kPending, kConfirmed, kRevoked };

std::string fresh_token() {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 64; ++i) token.push_back(kHex[device() % 16]);
  return token;
}

std::string bearer(const SeenRequest& request) {
  const std::string header = request.header("Authorization");
  return header.starts_with("Bearer ") ? header.substr(7) : std::string();
}

const char* kProfile =
    R"({"id":1001,"username":"suite-user","bannerFocalY":50,"bio":"","prefix":"",)"
    R"("pro":false,"verifiedSeller":false,"accent":"#112233","accent2":"#445566",)"
    R"("nameColor":"#ffffff","nameEffect":"","avatarFrame":"","reducedMotion":true,"badges":[]})";

std::string first_line(const std::filesystem::path& file) {
  std::string text = cutloom::testing::read_file_text(file);
  return text.substr(0, text.find('\n'));
}

void offer_release(cutloom::testing::TestSite& site, const std::filesystem::path& folder,
                   const std::function<void(const SeenRequest&)>& record) {
  const std::string site_origin(cutloom::config::kSite);
  const std::string endpoint =
      "/api/desktop/releases/windows/x86_64/" + std::string(cutloom::config::kVersion);
  site.on("GET", endpoint, [folder, record](const SeenRequest& request) {
    record(request);
    if (!std::filesystem::exists(folder / "version")) return SiteReply{204, "", {}};
    const std::string version = first_line(folder / "version");
    SiteReply reply{200,
                    R"({"version":")" + version + R"(","pub_date":"2026-12-01T10:00:00Z",)" +
                        R"("url":")" + cutloom::config::installer_url(version) +
                        R"(","signature":")" + first_line(folder / "signature") + R"("})",
                    {}};
    if (std::filesystem::exists(folder / "delay_ms"))
      reply.delay = std::chrono::milliseconds(std::stoi(first_line(folder / "delay_ms")));
    return reply;
  });
  // The address is fixed by the version the run offers, which it writes before the start.
  const std::string address = cutloom::config::installer_url(first_line(folder / "version"));
  site.on("GET", address.substr(site_origin.size()), [folder, record](const SeenRequest& request) {
    record(request);
    SiteReply reply{200, cutloom::testing::read_file_text(folder / "installer"), {}};
    if (std::filesystem::exists(folder / "piece_delay_ms"))
      reply.piece_delay =
          std::chrono::milliseconds(std::stoi(first_line(folder / "piece_delay_ms")));
    return reply;
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: cutloom-test-site LOG [RELEASE]\n");
    return 2;
  }
  auto site = cutloom::testing::TestSite::start();
  if (!site) {
    std::fprintf(stderr, "test site: %s\n", site.error().c_str());
    return 1;
  }
  std::mutex mutex;
  std::map<std::string, TokenState> tokens;
  std::ofstream log(argv[1], std::ios::app);
  auto record = [&](const SeenRequest& request) {
    log << request.method << ' ' << request.path << ' ' << request.header("Authorization")
        << std::endl;
  };

  (*site)->on("POST", "/api/desktop/pair", [&](const SeenRequest& request) {
    std::lock_guard lock(mutex);
    record(request);
    const std::string token = fresh_token();
    tokens[token] = TokenState::kPending;
    return SiteReply{201, R"({"token":")" + token + R"(","code":"SUITE-42","expiresIn":300})", {}};
  });
  (*site)->on("GET", "/api/desktop/profile", [&](const SeenRequest& request) {
    std::lock_guard lock(mutex);
    record(request);
    auto found = tokens.find(bearer(request));
    if (found == tokens.end() || found->second == TokenState::kRevoked) {
      return SiteReply{401, R"({"error":"invalid_session"})", {}};
    }
    if (found->second == TokenState::kPending) return SiteReply{202, "", {}};
    return SiteReply{200, kProfile, {}};
  });
  (*site)->on("DELETE", "/api/desktop/profile", [&](const SeenRequest& request) {
    std::lock_guard lock(mutex);
    record(request);
    auto found = tokens.find(bearer(request));
    if (found != tokens.end()) found->second = TokenState::kRevoked;
    return SiteReply{204, "", {}};
  });
  (*site)->on("POST", "/test/confirm", [&](const SeenRequest& request) {
    std::lock_guard lock(mutex);
    record(request);
    for (auto& [token, state] : tokens) {
      if (state == TokenState::kPending) state = TokenState::kConfirmed;
    }
    return SiteReply{200, "{}", {}};
  });

  if (argc == 3) {
    offer_release(**site, argv[2], [&](const SeenRequest& request) {
      std::lock_guard lock(mutex);
      record(request);
    });
  }

  std::printf("%u\n%s\n", static_cast<unsigned>((*site)->port()),
              (*site)->certificates().ca_file.c_str());
  std::fflush(stdout);
  for (;;) pause();  // until the suite ends it
}
