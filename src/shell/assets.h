// The embedded page files: lookup by path, brotli decompression, and the policy a page
// is served with.
//
// The build runs the page build and generates embedded_asset_table() (the library
// cutloom_embedded_assets, from pages/scripts/embed-assets.mjs): every built file keyed
// by its absolute path ("/index.html", "/assets/index-3fA9x0Qd.js"), brotli-compressed,
// with its MIME type, and the 'sha256-...' tokens of the scripts. The shell's page
// server (the custom URI scheme handler) calls serve_asset for each request and sends
// page_security_policy with every page. The table is immutable static data: any
// thread, no locks.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace cutloom::shell {

struct EmbeddedAsset {
  std::string_view path;        // absolute, begins with "/"
  std::string_view mime_type;   // without parameters, e.g. "text/html"
  bool utf8_text = false;       // served with "; charset=utf-8"
  std::size_t size = 0;         // bytes once decompressed
  std::string_view compressed;  // a plain brotli stream
};

// The hash tokens of one page's inline scripts (empty for our pages).
struct PageScriptHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> assets;            // sorted by path
  std::span<const std::string_view> script_hashes;  // one per script file
  std::span<const PageScriptHashes> page_hashes;    // one per HTML page
};

// The table of this build (generated; linked from cutloom_embedded_assets).
const EmbeddedAssetTable& embedded_asset_table();

// A file ready to send.
struct ServedAsset {
  std::string bytes;         // decompressed
  std::string content_type;  // mime type, with the charset for text
  bool is_page = false;      // HTML: send it with page_security_policy
};

// The asset at exactly this path, or null. Query strings and fragments are the
// caller's to strip.
const EmbeddedAsset* find_asset(const EmbeddedAssetTable& table, std::string_view path);

// The decompressed bytes; fails when the stream is damaged or does not give exactly
// `size` bytes.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

// The program's icon among the page files (the front end's icon PNG): the tray shows it
// and the windows take it as their default icon. An error when the table has none.
Result<std::string> program_icon_png(const EmbeddedAssetTable& table);

// Lookup and decompression together: nullopt for an unknown path (a 404), an error for
// a damaged entry (a 500).
Result<std::optional<ServedAsset>> serve_asset(const EmbeddedAssetTable& table,
                                               std::string_view path);

// The policy of kContentSecurityPolicy for one page, with the table's script hashes,
// the page's inline-script hashes and a 'nonce-...' token for each of `nonces` (the
// shell's own injected scripts) added to default-src. Nonces that are not base64 text
// are left out, so nothing can end the directive early.
std::string page_security_policy(const EmbeddedAssetTable& table, std::string_view page_path,
                                 std::span<const std::string> nonces = {});

}  // namespace cutloom::shell
