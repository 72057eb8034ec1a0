// Addresses on the service's web site and the check of the deployment origin.
#include "config/site.h"

#include <gtest/gtest.h>

#include "config/app_config.h"

namespace cutloom::config {
namespace {

TEST(SiteOrigin, OnlyBareHttpsOriginsPass) {
  struct Case {
    std::string_view site;
    bool passes;
  };
  // A passing origin is https, a lower-case host and at most a port. Whatever follows is refused,
  // even a lone slash, because paths are appended to the origin later. A user part or an empty
  // host fails too.
  const Case cases[] = {
      {"https://cutloom.com", true},
      {"https://staging.cutloom.com:8443", true},
      {"https://cutloom.com/", false},
      {"https://cutloom.com/api", false},
      {"https://cutloom.com?x=1", false},
      {"https://cutloom.com#top", false},
      {"http://cutloom.com", false},
      {"https://", false},
      {"https://user@cutloom.com", false},
      {"https://Cutloom.com", false},
      {"cutloom.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site);
    EXPECT_EQ(check_site_origin(c.site).has_value(), c.passes);
  }
  // The program's own constant has to meet the same rule as an origin given from elsewhere.
  EXPECT_TRUE(check_site_origin(kSite).has_value());
}

TEST(SiteUrl, JoinsWithExactlyOneSlash) {
  EXPECT_EQ(site_url("https://a.test", "/x/y"), "https://a.test/x/y");
  EXPECT_EQ(site_url("https://a.test", "x"), "https://a.test/x");
  // Slashes are collapsed on both sides of the seam: one at the end of the site and two at the
  // start of the path still give one.
  EXPECT_EQ(site_url("https://a.test/", "//x"), "https://a.test/x");
}

TEST(SiteUrl, TheProgramsAddresses) {
  // The parts in double braces stay in the result as they are, so this address is a template and
  // not yet a URL to request.
  EXPECT_EQ(release_endpoint_url(),
            "https://cutloom.com/api/desktop/releases/{{target}}/{{arch}}/{{current_version}}");
  EXPECT_EQ(installer_url("0.9.0"),
            "https://cutloom.com/api/desktop/installers/Cutloom-Desktop_0.9.0_x64-setup.exe");
  EXPECT_EQ(pairing_url(), "https://cutloom.com/api/desktop/pair");
  EXPECT_EQ(profile_api_url(), "https://cutloom.com/api/desktop/profile");
  EXPECT_EQ(connect_page_url(), "https://cutloom.com/desktop/connect");
  EXPECT_EQ(profile_page_url(), "https://cutloom.com/profile");
  EXPECT_EQ(slopeforge_download_url(),
            "https://cutloom.com/tools/slopeforge-2-0/Cutloom-Slopeforge2.0.exe");
}

TEST(SiteUrl, TheUpdaterUsesTheReleaseEndpoint) {
  auto context = build_app_context();
  ASSERT_TRUE(context.has_value()) << context.error();
  // Ties the first endpoint in the built configuration to release_endpoint_url(), so that the two
  // cannot drift apart unnoticed.
  EXPECT_EQ(context->config.plugins["updater"]["endpoints"][0], release_endpoint_url());
}

}  // namespace
}  // namespace cutloom::config
