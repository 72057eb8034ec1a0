/*
 * Compares the page files embedded in the program with the built files on disk, then checks how
 * they are served and which Content-Security-Policy goes with them. Lookups run on the real
 * embedded_asset_table(), while damaged entries and exact policy strings use small tables made by
 * hand. The answer of serve_asset has two levels that the tests keep apart: an outer error means a
 * damaged entry, an empty inner value means there is no such path. The script hashes in the table
 * are what page_security_policy later adds to the policy text.
 */
#include "shell/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/security_policy.h"

namespace cutloom::shell {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are, so the comparisons are byte for byte. A file that
// cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pages must already be built here, since walking a missing directory throws.
const fs::path kBuiltPages = fs::path(CUTLOOM_BINARY_DIR) / "pages-dist";

TEST(EmbeddedAssets, EveryBuiltFileIsInTheTableAndDecompressesToItsBytes) {
  const EmbeddedAssetTable& table = embedded_asset_table();
  std::vector<std::string> built;
  for (const auto& entry : fs::recursive_directory_iterator(kBuiltPages)) {
    if (entry.is_regular_file()) {
      built.push_back("/" + fs::relative(entry.path(), kBuiltPages).generic_string());
    }
  }
  // A directory walk has no fixed order. The table's keys are deliberately left as they come, so
  // that the comparison also checks their order.
  std::ranges::sort(built);
  std::vector<std::string> keys;
  for (const EmbeddedAsset& asset : table.assets) keys.emplace_back(asset.path);
  EXPECT_EQ(keys, built);  // same set, and the table is sorted for lookup

  std::size_t scripts = 0;
  for (const EmbeddedAsset& asset : table.assets) {
    SCOPED_TRACE(std::string(asset.path));
    auto bytes = decompress_asset(asset);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    // The leading slash has to go: joined as it is, the path would count as absolute and replace
    // kBuiltPages.
    EXPECT_EQ(*bytes, read_file(kBuiltPages / asset.path.substr(1)));
    if (asset.path.ends_with(".js")) ++scripts;
  }
  // One hash for each .js file, so a script added without its hash shows up here.
  EXPECT_EQ(table.script_hashes.size(), scripts);
  for (std::string_view hash : table.script_hashes) {
    // 'sha256-' + base64 of 32 bytes (44 characters) + '
    EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("'") && hash.size() == 8 + 44 + 1)
        << hash;
  }
}

TEST(EmbeddedAssets, ServesEachWindowPageDecompressedWithItsTitle) {
  struct Case {
    std::string_view path;
    std::string_view title;
  };
  const Case cases[] = {
      {"/index.html", "<title>Cutloom Desktop</title>"},
      {"/startup.html", "<title>Запуск Cutloom</title>"},
      {"/switcher.html", "<title>Быстрый доступ Cutloom</title>"},
      {"/launcher.html", "<title>Быстрый запуск Cutloom</title>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    auto served = serve_asset(embedded_asset_table(), c.path);
    ASSERT_TRUE(served.has_value()) << served.error();
    // The outer value says that nothing failed, the inner one that the path was found; both are
    // needed before the page is read.
    ASSERT_TRUE(served->has_value());
    const ServedAsset& page = **served;
    EXPECT_TRUE(page.bytes.starts_with("<!doctype html>"));
    EXPECT_NE(page.bytes.find(c.title), std::string::npos);
    EXPECT_NE(page.bytes.find("<html lang=\"ru\">"), std::string::npos);
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
    EXPECT_TRUE(page.is_page);
    // The pages load their scripts as files: nothing inline for the policy to allow.
    for (const PageScriptHashes& hashes : embedded_asset_table().page_hashes) {
      // A page without an entry in page_hashes passes too, as it has no inline script either.
      if (hashes.page == c.path) {
        EXPECT_TRUE(hashes.hashes.empty());
      }
    }
  }
}

TEST(EmbeddedAssets, UnknownPathsGiveNoFile) {
  // Lookup is by the exact key: "/" does not stand for the index page, a query is not cut off,
  // case counts and ".." is not resolved. Each gives a success without a file, not an error.
  for (std::string_view path : {"/", "", "index.html", "/index.html?x=1", "/INDEX.HTML", "/assets/",
                                "/../index.html", "/index.html/"}) {
    auto served = serve_asset(embedded_asset_table(), path);
    ASSERT_TRUE(served.has_value()) << path;
    EXPECT_FALSE(served->has_value()) << path;
  }
}

TEST(EmbeddedAssets, ContentTypesFollowTheFileKind) {
  // Each embedded file must end in one of these, so a new kind of page file needs a row here
  // before the test passes.
  const std::pair<std::string_view, std::string_view> types[] = {
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".woff2", "font/woff2"},
      {".png", "image/png"},
      {".webp", "image/webp"},
      {".txt", "text/plain; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
  };
  for (const EmbeddedAsset& asset : embedded_asset_table().assets) {
    auto served = serve_asset(embedded_asset_table(), asset.path);
    ASSERT_TRUE(served.has_value() && served->has_value()) << asset.path;
    auto kind =
        std::ranges::find_if(types, [&](const auto& t) { return asset.path.ends_with(t.first); });
    // Stops the test here, because kind is read on the next line and must not be the end of the
    // list.
    ASSERT_NE(kind, std::end(types)) << "no content type expected for " << asset.path;
    EXPECT_EQ((*served)->content_type, kind->second) << asset.path;
  }
}

TEST(EmbeddedAssets, DamagedEntriesFailInsteadOfServingWrongBytes) {
  const EmbeddedAsset* page = find_asset(embedded_asset_table(), "/index.html");
  ASSERT_NE(page, nullptr);
  const std::string garbage = "not a brotli stream at all";
  struct Case {
    const char* what;
    EmbeddedAsset asset;
  };
  // The damaged entries are copies, so the shared table stays whole for the other tests. The first
  // two keep a good stream and change only the declared size by one byte, which shows that the
  // size is compared exactly in both directions.
  EmbeddedAsset shorter = *page;
  shorter.size -= 1;
  EmbeddedAsset longer = *page;
  longer.size += 1;
  EmbeddedAsset cut = *page;
  cut.compressed = cut.compressed.substr(0, cut.compressed.size() / 2);
  EmbeddedAsset noise = *page;
  noise.compressed = garbage;
  for (const Case& c :
       {Case{"declared size too small", shorter}, Case{"declared size too large", longer},
        Case{"stream cut short", cut}, Case{"not brotli", noise}}) {
    EXPECT_FALSE(decompress_asset(c.asset).has_value()) << c.what;
  }
  // The same through serve_asset: an error, not an empty or partial file.
  const EmbeddedAsset entries[] = {cut};
  // The entry keeps its path, so the lookup succeeds and the failure can only come from
  // decompressing.
  EmbeddedAssetTable broken{entries, {}, {}};
  auto served = serve_asset(broken, "/index.html");
  ASSERT_FALSE(served.has_value());
  EXPECT_EQ(served.error(), "embedded file /index.html is damaged");
}

TEST(EmbeddedAssets, ProgramIconIsThePagesIconPng) {
  auto icon = program_icon_png(embedded_asset_table());
  ASSERT_TRUE(icon) << icon.error();
  // The eight bytes that begin every PNG file, which shows that the icon comes back decompressed.
  EXPECT_TRUE(icon->starts_with("\x89PNG\r\n\x1a\n"));
  auto none = program_icon_png(EmbeddedAssetTable{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "the page files hold no program icon");
}

TEST(SecurityPolicy, MatchesTheSharedTextAndItsOrigins) {
  const fs::path fixture =
      fs::path(CUTLOOM_SOURCE_DIR) / "tests/fixtures/pages/content-security-policy.txt";
  // Equal to the last byte, so even a line break at the end of the fixture would fail.
  EXPECT_EQ(kContentSecurityPolicy, read_file(fixture));

  const std::string service = std::string(kSiteOrigin) + " " + std::string(kSiteWwwOrigin) + " " +
                              std::string(kSiteContentOrigin);
  // Put together from the origin constants, so changing an origin without the policy text, or the
  // other way round, fails here.
  const std::string expected =
      "default-src 'self'; connect-src ipc: http://ipc.localhost; "
      "img-src 'self' data: " +
      service + " " + std::string(kAvatarImageOrigin) + "; media-src 'self' " + service +
      "; style-src 'self' 'unsafe-inline'; font-src 'self' data:";
  EXPECT_EQ(kContentSecurityPolicy, expected);
  for (std::string_view origin :
       {kSiteOrigin, kSiteWwwOrigin, kSiteContentOrigin, kAvatarImageOrigin}) {
    EXPECT_TRUE(origin.starts_with("https://") && !origin.ends_with("/")) << origin;
  }
}

TEST(SecurityPolicy, PagePolicyAddsHashesAndNoncesToDefaultSource) {
  // Hashes in this list go into the policy of every page, while those in the page list go only to
  // the page they name.
  const std::string_view scripts[] = {"'sha256-AAAA'", "'sha256-BBBB'"};
  const std::string_view inline_index[] = {"'sha256-CCCC'"};
  const PageScriptHashes pages[] = {{"/index.html", inline_index}, {"/startup.html", {}}};
  const EmbeddedAssetTable table{{}, scripts, pages};
  // Everything behind the first directive, beginning with its semicolon; the additions have to
  // land before it.
  const std::string rest(
      kContentSecurityPolicy.substr(std::string_view("default-src 'self'").size()));

  EXPECT_EQ(page_security_policy(table, "/index.html"),
            "default-src 'self' 'sha256-AAAA' 'sha256-BBBB' 'sha256-CCCC'" + rest);
  EXPECT_EQ(page_security_policy(table, "/startup.html"),
            "default-src 'self' 'sha256-AAAA' 'sha256-BBBB'" + rest);

  // A nonce that could close the directive or the header is dropped.
  const std::vector<std::string> nonces = {"r4nd0m+/=", "x'; script-src *", "", "a\r\nX-Evil: 1"};
  // Only the first of the four nonces is kept, with its base64 characters + / and = unchanged. The
  // empty one is left out as well.
  EXPECT_EQ(page_security_policy(table, "/startup.html", nonces),
            "default-src 'self' 'sha256-AAAA' 'sha256-BBBB' 'nonce-r4nd0m+/='" + rest);

  // With no hashes and no nonces the policy is the constant itself, without an extra space.
  EXPECT_EQ(page_security_policy(EmbeddedAssetTable{}, "/index.html"), kContentSecurityPolicy);
}

TEST(SecurityPolicy, TheBuiltTableHashesEveryScriptIntoEachPagePolicy) {
  const EmbeddedAssetTable& table = embedded_asset_table();
  const std::string policy = page_security_policy(table, "/index.html");
  for (std::string_view hash : table.script_hashes) {
    EXPECT_NE(policy.find(hash), std::string::npos) << hash;
  }
  // Browsers use default-src for scripts only while there is no script-src. Were one added, the
  // hashes placed in default-src would no longer count for scripts.
  EXPECT_EQ(policy.find("script-src"), std::string::npos);
}

}  // namespace
}  // namespace cutloom::shell
