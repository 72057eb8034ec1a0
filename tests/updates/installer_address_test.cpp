/*
 * Checks that an offered installer address is accepted only if it means the one address built from
 * the site and the version. Each case is passed to expected_installer_address with version 0.9.0,
 * and the result is either the canonical address or one fixed error text.
 */
#include "updates/installer_address.h"

#include <gtest/gtest.h>

#include "config/app_config.h"

namespace cutloom::updates {
namespace {

TEST(InstallerAddressTest, OnlyTheExpectedAddressPasses) {
  const std::string site(config::kSite);
  const std::string host(config::kSiteHost);
  const std::string path = "/api/desktop/installers/Cutloom-Desktop_0.9.0_x64-setup.exe";
  std::string upper_host = host;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (auto& c : upper_host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string address;
    bool accepted;
  };
  // Scheme and host may differ in case, and the default port 443 may be written out. The path has
  // to match exactly: other case, dot segments, a query, a fragment or an escaped hyphen as %2D
  // are refused even where a server might treat them as equal.
  const Case cases[] = {
      {site + path, true},
      {"HTTPS://" + upper_host + path, true},
      {"https://" + host + ":443" + path, true},
      {"https://other.example" + path, false},
      {"http://" + host + path, false},
      {"https://" + host + ":8443" + path, false},
      {site + "/api/desktop/installers/Cutloom-Desktop_0.9.0_x64-setup.msi", false},
      {site + "/api/desktop/installers/Cutloom-Desktop_0.9.1_x64-setup.exe", false},
      {site + "/API/desktop/installers/Cutloom-Desktop_0.9.0_x64-setup.exe", false},
      {site + path + "/", false},
      {site + path + "?x=1", false},
      {site + path + "#top", false},
      {"https://user@" + host + path, false},
      {"https://" + host + "." + path, false},
      {site + "/api/desktop/./installers/Cutloom-Desktop_0.9.0_x64-setup.exe", false},
      {site + "/api/desktop/x/../installers/Cutloom-Desktop_0.9.0_x64-setup.exe", false},
      {site + "/api/desktop/installers/Cutloom-Desktop_0.9.0_x64%2Dsetup.exe", false},
      {site + "\\api/desktop/installers/Cutloom-Desktop_0.9.0_x64-setup.exe", false},
      {path, false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto result = expected_installer_address(c.address, "0.9.0");
    if (c.accepted) {
      ASSERT_TRUE(result.has_value()) << c.address;
      EXPECT_EQ(*result, site + path)
          << "the download goes to the expected text, not the manifest's";
    } else {
      // ASSERT is needed here, since error() is read next and exists only on a refusal.
      ASSERT_FALSE(result.has_value()) << c.address;
      EXPECT_EQ(result.error(), "Сервер вернул неизвестный адрес установщика.") << c.address;
    }
  }
}

}  // namespace
}  // namespace cutloom::updates
