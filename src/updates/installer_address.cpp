/*
 * Reduces an address to one strict spelling and accepts it only when it equals the address built
 * from the configuration for the offered version. The checks run from the whole text to its parts:
 * forbidden characters first, then scheme, authority, host and path, each cut from what the step
 * before left.
 */
#include "updates/installer_address.h"

#include <algorithm>

#include "config/site.h"

namespace cutloom::updates {
namespace {

// ASCII only and independent of the locale, so the same address gives the same form on every
// machine.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// `path` is empty or starts with "/", so `start` sits on a slash in each round. "/a/../b" yields
// "a", then "..", and stops there.
bool has_dot_segment(std::string_view path) {
  std::size_t start = 0;
  while (start < path.size()) {
    auto end = path.find('/', start + 1);
    auto segment = path.substr(
        start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
    if (segment == "." || segment == "..") return true;
    if (end == std::string_view::npos) break;
    start = end;
  }
  return false;
}

}  // namespace

Result<std::string> normalise_address(std::string_view address) {
  if (address.find_first_of("\\%") != std::string_view::npos)
    return fail("escapes and backslashes are refused");
  for (unsigned char c : address) {
    if (c <= 0x20 || c >= 0x7f) return fail("control characters, spaces and non-ASCII are refused");
  }
  auto scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0)
    return fail("not an absolute address");
  std::string scheme = lowered(address.substr(0, scheme_end));
  auto rest = address.substr(scheme_end + 3);
  // A query or fragment may follow the host without a slash, so all three characters end the
  // authority.
  auto authority_end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, authority_end);
  auto tail =
      authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) return fail("user info is refused");
  std::string host = lowered(authority);
  // "HOST:443" becomes "host" under https; other ports stay and must match.
  if (scheme == "https" && host.ends_with(":443")) host.resize(host.size() - 4);
  // The port is cut off for this check only: ":8080" leaves an empty name and is refused.
  auto host_name = std::string_view(host).substr(
      0, host.rfind(':') == std::string::npos ? host.size() : host.rfind(':'));
  if (host_name.empty() || host_name.back() == '.')
    return fail("the host is empty or ends in a dot");
  auto path = tail.substr(0, tail.find_first_of("?#"));
  if (has_dot_segment(path)) return fail("dot segments are refused");
  return scheme + "://" + host + std::string(tail);
}

Result<std::string> expected_installer_address(std::string_view manifest_address,
                                               std::string_view version) {
  std::string expected = config::installer_url(version);
  auto normal = normalise_address(manifest_address);
  // The comparison is byte for byte, so config::installer_url must itself produce the normal form,
  // or no offer would match.
  if (!normal || *normal != expected) return fail(std::string(kUnknownInstallerAddress));
  return expected;
}

}  // namespace cutloom::updates
