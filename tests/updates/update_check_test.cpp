/*
 * Runs update checks against a test site and compares what they offer or refuse. The fixture
 * starts a TestSite, puts overrides in place for it and builds one HTTP client; a fixture test
 * then registers a reply for the endpoint path and calls check(), which hands the client, the
 * configured settings and a time limit to check_for_update. A result has two layers: the outer one
 * holds a value or an error text, and the inner optional is empty when there is nothing to offer.
 * The last test needs no site and looks only at how the endpoint address is built.
 */
#include "updates/update_check.h"

#include <gtest/gtest.h>

#include "config/app_config.h"
#include "site/test_site.h"
#include "support/site_reply.h"

namespace cutloom::updates {
namespace {

using namespace std::chrono_literals;
using testing::SiteReply;
using testing::TestSite;

const std::string kSite(config::kSite);
// The path ends in target, architecture and running version. The last test requires
// configured_updater() to expand to exactly this address, so a new application version has to be
// repeated here and in the cases below that compare against 0.8.5.
const std::string kEndpointPath = "/api/desktop/releases/windows/x86_64/0.8.5";
const std::string kInstaller090 =
    kSite + "/api/desktop/installers/Cutloom-Desktop_0.9.0_x64-setup.exe";

using testing::site_reply;

// Pastes its arguments in without JSON escaping, so they must not contain quotes or backslashes.
// The extra text lands between the signature and the closing brace and therefore has to begin with
// a comma.
std::string manifest(const std::string& version, const std::string& url,
                     const std::string& extra = "") {
  return R"({"version":")" + version + R"(","url":")" + url + R"(","signature":"c2ln")" + extra +
         "}";
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, which is why the tests can
  // dereference site and client without checking them.
  void SetUp() override {
    auto started = TestSite::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    site = std::move(*started);
    // Built from the member and not from the local result, whose pointer is empty after the move
    // above.
    overrides.emplace(*site);
    auto built = net::HttpClient::build({"Cutloom-Desktop/0.8.5", 2000ms, 12000ms});
    ASSERT_TRUE(built.has_value()) << built.error();
    client = *built;
  }
  Result<std::optional<OfferedRelease>> check(
      std::optional<std::chrono::milliseconds> limit = 12000ms) {
    return check_for_update(*client, configured_updater(), limit);
  }
  // Members are destroyed in reverse order, so the overrides made from the site go away before the
  // site itself. Keep site declared first.
  std::unique_ptr<TestSite> site;
  std::optional<testing::SiteOverrides> overrides;
  std::shared_ptr<const net::HttpClient> client;
};

TEST_F(UpdateCheckTest, ANewerVersionAtTheExpectedAddressIsOffered) {
  site->on("GET", kEndpointPath,
           site_reply(200, manifest("0.9.0", kInstaller090,
                                    R"(,"notes":"Новое","pub_date":"2026-12-01T10:00:00Z")")));
  auto offered = check();
  ASSERT_TRUE(offered.has_value()) << offered.error();
  ASSERT_TRUE(offered->has_value());
  EXPECT_EQ((*offered)->release(), (Release{"0.9.0", "Новое"}));
  EXPECT_EQ((*offered)->url, kInstaller090);
  EXPECT_EQ((*offered)->signature, "c2ln");
  // Exactly one request reached the site: an offer is made from the manifest alone, without
  // downloading the installer.
  auto seen = site->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
}

TEST_F(UpdateCheckTest, AnswersThatOfferNothingOrFail) {
  // The same address and signature, but nested under the platform's key and not at the top level.
  // Both layouts must lead to an offer.
  const std::string platforms = R"({"version":"0.9.0","platforms":{"windows-x86_64":{"url":")" +
                                kInstaller090 + R"(","signature":"c2ln"}}})";
  struct Case {
    const char* name;
    SiteReply reply;
    std::optional<std::string> error;  // none: nothing offered
    // Read only when error is empty. It separates the one case that yields a release from those
    // that succeed with an empty inner optional.
    bool offered = false;
  };
  // The version is compared before the address is checked: 0.8.4 comes with the 0.9.0 installer,
  // yet gives "nothing offered" and no error. Build metadata does not count, so 0.8.5+1 equals
  // 0.8.5. Redirects are not followed, even on the same site, and end in the same text as a 500.
  // The installer's file name must carry the offered version, so 0.9.1 with the 0.9.0 file is an
  // error.
  const Case cases[] = {
      {"204", site_reply(204, ""), std::nullopt},
      {"the running version", site_reply(200, manifest("0.8.5", kInstaller090)), std::nullopt},
      {"an older version", site_reply(200, manifest("0.8.4", kInstaller090)), std::nullopt},
      {"build metadata only", site_reply(200, manifest("0.8.5+1", kInstaller090)), std::nullopt},
      {"the platforms entry", site_reply(200, platforms), std::nullopt, true},
      {"301", site_reply(301, "", {{"Location", kEndpointPath + "/x"}}),
       "Could not fetch a valid release JSON from the remote"},
      {"302", site_reply(302, "", {{"Location", "https://other.example/"}}),
       "Could not fetch a valid release JSON from the remote"},
      {"500", site_reply(500, "oops"), "Could not fetch a valid release JSON from the remote"},
      {"another host",
       site_reply(200, manifest("0.9.0",
                                "https://other.example/api/desktop/installers/"
                                "Cutloom-Desktop_0.9.0_x64-setup.exe")),
       "Сервер вернул неизвестный адрес установщика."},
      {"another version's file", site_reply(200, manifest("0.9.1", kInstaller090)),
       "Сервер вернул неизвестный адрес установщика."},
      {"no url", site_reply(200, R"({"version":"0.9.0","signature":"c2ln"})"),
       "the `url` field was not set on the updater response"},
      {"no signature", site_reply(200, R"({"version":"0.9.0","url":")" + kInstaller090 + R"("})"),
       "the `signature` field was not set on the updater response"},
      {"no entry for the platform",
       site_reply(200, R"({"version":"0.9.0","platforms":{"linux-x86_64":{}}})"),
       "the platform `windows-x86_64` was not found on the response `platforms` object"},
  };
  for (const auto& c : cases) {
    // Registering the same method and path again has to replace the previous reply, or every round
    // would see the first case's answer.
    site->on("GET", kEndpointPath, c.reply);
    auto result = check();
    if (c.error) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
      EXPECT_EQ(result->has_value(), c.offered) << c.name;
    }
  }
}

TEST_F(UpdateCheckTest, BadManifestsAreRefusedWithAClearText) {
  // Covers text that is not JSON, JSON that is not an object, versions that are not three plain
  // numbers, dates that do not parse or do not exist (30 February), and an address without a host.
  // The exact wording is left open; only a non-empty error is required.
  const std::string bad[] = {
      "not json",
      "[1]",
      manifest("v0.9.0", kInstaller090),
      manifest("0.9", kInstaller090),
      manifest("", kInstaller090),
      manifest("0.9.0", kInstaller090, R"(,"pub_date":"yesterday")"),
      manifest("0.9.0", kInstaller090, R"(,"pub_date":"2026-02-30T10:00:00Z")"),
      manifest("0.9.0", "/api/desktop/installers/Cutloom-Desktop_0.9.0_x64-setup.exe"),
  };
  for (const auto& body : bad) {
    site->on("GET", kEndpointPath, site_reply(200, body));
    auto result = check();
    ASSERT_FALSE(result.has_value()) << body;
    EXPECT_FALSE(result.error().empty());
  }
}

TEST_F(UpdateCheckTest, TheCallersLimitAbandonsTheTransfer) {
  // Scaled: the server answers after 8 units; the first check has 4, the others 20. The
  // first must end well before the answer, with room for a loaded machine.
  SiteReply slow = site_reply(204, "");
  slow.delay = 800ms;
  site->on("GET", kEndpointPath, slow);
  auto started = std::chrono::steady_clock::now();
  auto first = check(400ms);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error(), "Сервер обновлений не ответил вовремя.");
  // 700 ms lies between the 400 ms limit and the 800 ms reply, so passing shows that the call did
  // not wait for the answer and discard it afterwards.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 700ms)
      << "the transfer itself is abandoned";
  // The same slow reply fits into 2000 ms. This ties the earlier error to the limit and shows that
  // the client still works after an abandoned transfer.
  auto later = check(2000ms);
  ASSERT_TRUE(later.has_value()) << later.error();
  EXPECT_FALSE(later->has_value());
}

TEST(UpdateCheckAddressTest, PlaceholdersAreFilledAsWrittenAndPercentEncoded) {
  // The arch placeholder is written with percent-encoded braces and must be recognised like the
  // plain ones. Inserted values are encoded too: the plus sign becomes %2B and the control byte
  // 0x01 becomes %01.
  UpdaterSettings settings{"https://h/{{target}}/%7B%7Barch%7D%7D/{{current_version}}", "",
                           "1.0.0+build\x01"};
  EXPECT_EQ(endpoint_address(settings), "https://h/windows/x86_64/1.0.0%2Bbuild%01");
  EXPECT_EQ(endpoint_address(configured_updater()), kSite + kEndpointPath);
}

}  // namespace
}  // namespace cutloom::updates
