/*
 * Finds an embedded file by path, unpacks it and builds the content policy for a page. A request
 * runs through serve_asset, which chains lookup and decompression and marks HTML results, for
 * which the caller then asks page_security_policy. Nothing is cached, so each request decompresses
 * its file again into a string the caller owns.
 */
#include "shell/assets.h"

#include <brotli/decode.h>
#include <algorithm>

#include "shell/security_policy.h"

namespace cutloom::shell {

namespace {

// Checks characters only, from both the standard and the URL alphabet; length and padding are not
// checked, so "a=b" passes. Quotes, spaces and semicolons, which have meaning in a policy, do not.
bool is_base64_text(std::string_view text) {
  if (text.empty()) return false;
  return std::ranges::all_of(text, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=' || c == '-' || c == '_';
  });
}

bool ends_with_html(std::string_view path) { return path.ends_with(".html"); }

}  // namespace

const EmbeddedAsset* find_asset(const EmbeddedAssetTable& table, std::string_view path) {
  // Binary search: an entry out of byte order in the table could be missed. lower_bound gives the
  // first path not less than the one asked for, hence the equality check.
  auto found = std::ranges::lower_bound(table.assets, path, {}, &EmbeddedAsset::path);
  if (found == table.assets.end() || found->path != path) return nullptr;
  return &*found;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  // One spare byte: a stream that would give more than `size` then fails instead of
  // being cut silently.
  out.push_back('\0');
  // Capacity on the way in, bytes written on the way out. With size 10 the buffer holds 11: a
  // 12-byte stream fails in the decoder, while 9 or 11 bytes decode and fail the size check below.
  std::size_t decoded = out.size();
  auto status = BrotliDecoderDecompress(asset.compressed.size(),
                                        reinterpret_cast<const uint8_t*>(asset.compressed.data()),
                                        &decoded, reinterpret_cast<uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS) {
    return fail("embedded file " + std::string(asset.path) + " is damaged");
  }
  if (decoded != asset.size) {
    return fail("embedded file " + std::string(asset.path) + " has the wrong size");
  }
  out.resize(decoded);
  return out;
}

Result<std::optional<ServedAsset>> serve_asset(const EmbeddedAssetTable& table,
                                               std::string_view path) {
  const EmbeddedAsset* asset = find_asset(table, path);
  if (asset == nullptr) return std::optional<ServedAsset>{};
  auto bytes = decompress_asset(*asset);
  if (!bytes) return fail(std::move(bytes).error());
  ServedAsset served;
  served.bytes = std::move(*bytes);
  served.content_type = std::string(asset->mime_type);
  if (asset->utf8_text) served.content_type += "; charset=utf-8";
  served.is_page = ends_with_html(asset->path);
  return std::optional<ServedAsset>(std::move(served));
}

std::string page_security_policy(const EmbeddedAssetTable& table, std::string_view page_path,
                                 std::span<const std::string> nonces) {
  constexpr std::string_view kDefaultSource = "default-src 'self'";
  std::string tokens;
  for (std::string_view hash : table.script_hashes) {
    tokens += ' ';
    tokens += hash;
  }
  for (const PageScriptHashes& page : table.page_hashes) {
    if (page.page != page_path) continue;
    for (std::string_view hash : page.hashes) {
      tokens += ' ';
      tokens += hash;
    }
  }
  for (const std::string& nonce : nonces) {
    if (!is_base64_text(nonce)) continue;
    tokens += " 'nonce-";
    tokens += nonce;
    tokens += '\'';
  }
  std::string policy(kContentSecurityPolicy);
  static_assert(kContentSecurityPolicy.starts_with(kDefaultSource));
  // Each token brings its own leading space, so the list fits directly behind 'self' and whatever
  // follows in the policy stays as it was. A nonce "abc=" gives "default-src 'self' 'nonce-abc='".
  policy.insert(kDefaultSource.size(), tokens);
  return policy;
}

Result<std::string> program_icon_png(const EmbeddedAssetTable& table) {
  for (const auto& asset : table.assets) {
    // The first match in table order decides; if it is damaged, its error is returned and no later
    // icon is tried.
    if (asset.mime_type == "image/png" && asset.path.starts_with("/assets/icon")) {
      return decompress_asset(asset);
    }
  }
  return fail("the page files hold no program icon");
}

}  // namespace cutloom::shell
