// The WinHTTP client against the local HTTPS test site (the Linux program
// cutloom-test-site, which scripts/test-windows.sh starts and points these tests at through
// CUTLOOM_TEST_SITE_PORT, CUTLOOM_TEST_CA_FILE, CUTLOOM_TEST_SITE_LOG and
// CUTLOOM_TEST_SITE_RELEASE). The site's certificate is signed by the test CA for SITE's
// host: a client without the CA, or asked for another host name, must refuse the server
// before a byte of the request reaches it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "net/http_client.h"
#include "net/test_overrides.h"

namespace cutloom::net {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string site_log() {
  std::ifstream in(variable("CUTLOOM_TEST_SITE_LOG"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Win32HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (variable("CUTLOOM_TEST_SITE_PORT").empty())
      GTEST_SKIP() << "no test site (scripts/test-windows.sh starts one)";
    load_test_overrides_from_environment();
  }
  void TearDown() override { set_test_overrides({}); }

  static std::shared_ptr<const HttpClient> client() {
    auto built = HttpClient::build({"Cutloom-Desktop/test", std::chrono::milliseconds(5000),
                                    std::chrono::milliseconds(10000)});
    EXPECT_TRUE(built.has_value()) << built.error();
    return built.value_or(nullptr);
  }

  static Request request(Method method, std::string url, std::vector<std::string> headers = {}) {
    Request made;
    made.method = method;
    made.url = std::move(url);
    made.headers = std::move(headers);
    return made;
  }

  static std::string site(const std::string& path) { return std::string(config::kSite) + path; }
};

TEST_F(Win32HttpClientTest, TalksToTheSiteThroughTheTestCa) {
  auto http = client();
  ASSERT_TRUE(http);
  Request pair = request(Method::kPost, site("/api/desktop/pair"), {"Accept: application/json"});
  auto paired = http->send(pair);
  ASSERT_TRUE(paired.has_value()) << paired.error().text;
  EXPECT_EQ(paired->status, 201);
  ASSERT_TRUE(paired->body.has_value());
  EXPECT_NE(paired->body->find(R"("code":"SUITE-42")"), std::string::npos) << *paired->body;

  Request profile =
      request(Method::kGet, site("/api/desktop/profile"), {"Authorization: Bearer nothing"});
  auto refused = http->send(profile);
  ASSERT_TRUE(refused.has_value()) << refused.error().text;
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->body, R"({"error":"invalid_session"})");
  EXPECT_NE(site_log().find("GET /api/desktop/profile Bearer nothing"), std::string::npos);

  // A body over the limit is not kept; the status still is.
  pair.body_limit = 8;
  auto cut = http->send(pair);
  ASSERT_TRUE(cut.has_value()) << cut.error().text;
  EXPECT_EQ(cut->status, 201);
  EXPECT_FALSE(cut->body.has_value());

  std::string streamed;
  auto status = http->stream(pair, {[](long, std::optional<std::uint64_t>) { return true; },
                                    [&](std::span<const char> piece) {
                                      streamed.append(piece.data(), piece.size());
                                      return true;
                                    }});
  ASSERT_TRUE(status.has_value()) << status.error().text;
  EXPECT_EQ(*status, 201);
  EXPECT_NE(streamed.find(R"("token":")"), std::string::npos);
}

TEST_F(Win32HttpClientTest, AnUntrustedServerIsRefusedBeforeTheRequestIsSent) {
  struct Case {
    const char* name;
    bool with_ca;
    std::string url;
    std::string failure;  // the end of the failure text
  };
  const std::string port = variable("CUTLOOM_TEST_SITE_PORT");
  const Case cases[] = {
      {"the system's roots alone", false, site("/api/desktop/profile?untrusted-root"),
       "(error 12157)"},  // ERROR_WINHTTP_SECURE_CHANNEL_ERROR
      {"an address the certificate does not name", true,
       "https://127.0.0.1:" + port + "/api/desktop/profile?other-name", "(error 12157)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load_test_overrides_from_environment();
    TestOverrides overrides = current_test_overrides();
    if (!c.with_ca) overrides.ca_file.reset();
    set_test_overrides(overrides);
    auto http = client();
    ASSERT_TRUE(http);
    auto answer = http->send(request(Method::kGet, c.url, {"Authorization: Bearer secret-token"}));
    ASSERT_FALSE(answer.has_value()) << answer->status;
    EXPECT_EQ(answer.error().kind, TransportError::Kind::kFailed);
    EXPECT_TRUE(answer.error().text.ends_with(c.failure)) << answer.error().text;
    EXPECT_EQ(site_log().find("secret-token"), std::string::npos);
  }
}

TEST_F(Win32HttpClientTest, RefusalsCancellationAndTheTotalTimeOut) {
  auto http = client();
  ASSERT_TRUE(http);
  auto plain = http->send(request(Method::kGet, "http://127.0.0.1/"));
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().kind, TransportError::Kind::kRefused);

  CancelFlag raised;
  raised.raise();
  Request cancelled = request(Method::kGet, site("/api/desktop/profile"));
  cancelled.cancel = &raised;
  auto stopped = http->send(cancelled);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().kind, TransportError::Kind::kCancelled);

  // The release endpoint answers only after the delay the site was given (5 s).
  const std::string release = variable("CUTLOOM_TEST_SITE_RELEASE");
  ASSERT_FALSE(release.empty());
  Request slow = request(
      Method::kGet, site("/api/desktop/releases/windows/x86_64/" + std::string(config::kVersion)));
  slow.total_timeout = std::chrono::milliseconds(400);
  const auto start = std::chrono::steady_clock::now();
  auto late = http->send(slow);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().kind, TransportError::Kind::kTimedOut);
  EXPECT_LT(took, std::chrono::seconds(3));

  // A flag raised by another thread ends a held transfer within a fraction of a second.
  CancelFlag later;
  slow.total_timeout.reset();
  slow.cancel = &later;
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    later.raise();
  });
  const auto held = std::chrono::steady_clock::now();
  auto ended = http->send(slow);
  raiser.join();
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error().kind, TransportError::Kind::kCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - held, std::chrono::seconds(2));
}

}  // namespace
}  // namespace cutloom::net
