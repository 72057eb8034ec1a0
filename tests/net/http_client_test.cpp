#include "net/http_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "config/app_config.h"
#include "site/test_site.h"

namespace cutloom::net {
namespace {

using namespace std::chrono_literals;
using testing::SiteOverrides;
using testing::SiteReply;
using testing::TestSite;

const std::string kSite(config::kSite);

// Leaves the cancel flag at its default; the test that needs one sets it on the returned request.
Request req(Method method, std::string url, std::vector<std::string> headers = {}) {
  Request request;
  request.method = method;
  request.url = std::move(url);
  request.headers = std::move(headers);
  return request;
}

class HttpClientTest : public testing::SiteTest {
 protected:
  std::shared_ptr<const HttpClient> client(std::chrono::milliseconds total = 12s) {
    auto built = HttpClient::build({"Cutloom-Test/1", 5s, total});
    EXPECT_TRUE(built) << built.error();
    return *built;
  }
  // "/silent" sends its status and headers and then nothing until the client gives up.
  void serve_silence_after_headers() {
    SiteReply silent{200, R"({"id":1})", {}};
    silent.silence_after_headers = true;
    site->on("GET", "/silent", silent);
  }
};

TEST_F(HttpClientTest, SendsTheRequestAndReadsTheWholeAnswer) {
  site->on("GET", "/api/x", SiteReply{200, R"({"a":1})", {}});
  site->on("POST", "/api/x", SiteReply{201, "made", {}});
  site->on("DELETE", "/api/x", SiteReply{204, "", {}});
  SiteOverrides overrides(*site);
  auto http = client();

  auto got = http->send(req(Method::kGet, kSite + "/api/x", {"Authorization: Bearer abc"}));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, R"({"a":1})");

  auto posted = http->send(req(Method::kPost, kSite + "/api/x"));
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 201);
  auto deleted = http->send(req(Method::kDelete, kSite + "/api/x"));
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 204);

  auto seen = site->requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer abc");
  EXPECT_EQ(seen[0].header("User-Agent"), "Cutloom-Test/1");
  EXPECT_EQ(seen[1].method, "POST");
  // A POST without a body still announces a length of zero, and names no content type.
  EXPECT_EQ(seen[1].header("Content-Length"), "0");
  EXPECT_EQ(seen[1].header("Content-Type"), "");
  EXPECT_EQ(seen[1].body, "");
  EXPECT_EQ(seen[2].method, "DELETE");
}

TEST_F(HttpClientTest, PlainHttpFailsWithoutBeingSent) {
  SiteOverrides overrides(*site);
  // The port is that of the running server, so the failure cannot come from a dead address;
  // kRefused, unlike kFailed, marks a request the client would not send.
  auto got = client()->send(
      req(Method::kGet, "http://127.0.0.1:" + std::to_string(site->port()) + "/api/x"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, TransportError::Kind::kRefused);
  EXPECT_TRUE(site->requests().empty());
}

TEST_F(HttpClientTest, ARedirectIsHandedBackNotFollowed) {
  // A second server makes a followed redirect visible: its reply would give status 200 and leave
  // an entry in its log.
  auto second = TestSite::start();
  ASSERT_TRUE(second);
  (*second)->on("GET", "/elsewhere", SiteReply{200, "followed", {}});
  const std::string target =
      "https://127.0.0.1:" + std::to_string((*second)->port()) + "/elsewhere";
  site->on("GET", "/api/x", SiteReply{302, "", {{"Location", target}}});
  SiteOverrides overrides(*site);

  auto got = client()->send(req(Method::kGet, kSite + "/api/x"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 302);
  EXPECT_TRUE((*second)->requests().empty());
}

TEST_F(HttpClientTest, TlsIsVerifiedAgainstTrustedCertificatesAndTheHost) {
  site->on("GET", "/api/x", SiteReply{200, "ok", {}});
  {
    // The system's store does not know the test CA.
    SiteOverrides untrusted(*site, /*trust_ca=*/false);
    auto got = client()->send(req(Method::kGet, kSite + "/api/x"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, TransportError::Kind::kFailed);
  }
  auto other = TestSite::start(/*other_host_certificate=*/true);
  ASSERT_TRUE(other);
  (*other)->on("GET", "/api/x", SiteReply{200, "ok", {}});
  // The CA is trusted here, so the certificate's host is the one thing left to reject.
  SiteOverrides trusted(**other);
  auto got = client()->send(req(Method::kGet, kSite + "/api/x"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, TransportError::Kind::kFailed);
}

TEST_F(HttpClientTest, ABodyOverTheLimitOrCutShortIsUnreadable) {
  site->on("GET", "/big", SiteReply{200, std::string(kDefaultBodyLimit + 1, 'x'), {}});
  site->on("GET", "/exact", SiteReply{200, std::string(kDefaultBodyLimit, 'x'), {}});
  serve_silence_after_headers();
  SiteOverrides overrides(*site);
  auto http = client(1500ms);

  auto big = http->send(req(Method::kGet, kSite + "/big"));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 200);
  EXPECT_FALSE(big->body);
  EXPECT_FALSE(big->timed_out) << "over the limit, not out of time";
  auto exact = http->send(req(Method::kGet, kSite + "/exact"));
  ASSERT_TRUE(exact);
  ASSERT_TRUE(exact->body);
  EXPECT_EQ(exact->body->size(), kDefaultBodyLimit);

  auto silence = http->send(req(Method::kGet, kSite + "/silent"));
  ASSERT_TRUE(silence) << silence.error().text;
  EXPECT_EQ(silence->status, 200);
  EXPECT_FALSE(silence->body);
  EXPECT_TRUE(silence->timed_out);
}

// Callers that give a request a limit of their own need to know that it ran out, rather
// than reading the client's wording.
TEST_F(HttpClientTest, TheTotalTimeOutRunningOutIsToldApartFromOtherFailures) {
  SiteReply held{200, "late", {}};
  held.hold = true;
  site->on("GET", "/held", held);
  serve_silence_after_headers();
  SiteOverrides overrides(*site);
  auto http = client(400ms);

  auto no_status = http->send(req(Method::kGet, kSite + "/held"));
  ASSERT_FALSE(no_status);
  EXPECT_EQ(no_status.error().kind, TransportError::Kind::kTimedOut) << no_status.error().text;
  site->release();

  long streamed_status = 0;
  auto streamed = http->stream(req(Method::kGet, kSite + "/silent"),
                               {[&](long status, std::optional<std::uint64_t>) {
                                  streamed_status = status;
                                  return true;
                                },
                                [](std::span<const char>) { return true; }});
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed_status, 200);
  EXPECT_EQ(streamed.error().kind, TransportError::Kind::kTimedOut) << streamed.error().text;
}

TEST_F(HttpClientTest, ARaisedCancelFlagEndsAHeldTransfer) {
  SiteReply held{200, "late", {}};
  held.hold = true;
  site->on("GET", "/held", held);
  SiteOverrides overrides(*site);
  auto http = client();
  CancelFlag cancel;
  // Waits until the server holds the request, so the flag rises during the transfer and not before
  // it.
  std::thread raiser([&] {
    site->wait_held(1, 5s);
    cancel.raise();
  });
  const auto started = std::chrono::steady_clock::now();
  Request request = req(Method::kGet, kSite + "/held");
  request.cancel = &cancel;
  auto got = http->send(request);
  // Joined before the assertions: a failed ASSERT returns, and destroying a joinable thread ends
  // the program.
  raiser.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, TransportError::Kind::kCancelled);
  // Well under the 12 s total, so the flag ended the transfer and not the timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  site->release();
}

TEST_F(HttpClientTest, AStreamHandsOverTheStatusAndEveryPiece) {
  site->on("GET", "/file", SiteReply{200, std::string(300000, 'z'), {}});
  SiteOverrides overrides(*site);
  long seen_status = 0;
  std::optional<std::uint64_t> declared;
  std::size_t received = 0;
  auto status = client()->stream(req(Method::kGet, kSite + "/file"),
                                 {[&](long s, std::optional<std::uint64_t> length) {
                                    seen_status = s;
                                    declared = length;
                                    return true;
                                  },
                                  [&](std::span<const char> piece) {
                                    // The split into pieces is not fixed, so only the sum is
                                    // compared with the declared length.
                                    received += piece.size();
                                    return true;
                                  }});
  ASSERT_TRUE(status) << status.error().text;
  EXPECT_EQ(*status, 200);
  EXPECT_EQ(seen_status, 200);
  EXPECT_EQ(declared, 300000u);
  EXPECT_EQ(received, 300000u);

  // The status callback may be null; returning false from the piece callback ends the stream with
  // the same kind as a raised flag.
  auto stopped = client()->stream(req(Method::kGet, kSite + "/file"),
                                  {nullptr, [](std::span<const char>) { return false; }});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, TransportError::Kind::kCancelled);
}

}  // namespace
}  // namespace cutloom::net
