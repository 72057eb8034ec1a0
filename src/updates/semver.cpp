/*
 * Parses semantic versions and ranks them. The text is split from the right-hand parts inwards,
 * build metadata, then pre-release, then the three numbers, and the first bad part ends parsing
 * with its reason. Ranking relies on what parsing has refused, above all leading zeros in numeric
 * pre-release identifiers, and leaves build metadata out.
 */
#include "updates/semver.h"

#include <algorithm>
#include <charconv>

namespace cutloom::updates {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
  // Empty text and signs are refused here, which leaves overflow as the only way from_chars can
  // fail: 18446744073709551615 passes, one more does not.
  if (!is_digits(text)) return fail("invalid " + std::string(what) + " version number");
  if (text.size() > 1 && text.front() == '0') {
    return fail("invalid leading zero in " + std::string(what) + " version number");
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return fail("value of " + std::string(what) + " version number exceeds u64");
  }
  return value;
}

// Empty pieces are kept for the callers to refuse: "1..2" gives "1", "" and "2", and empty text
// gives one empty piece. So "1.2.3-" fails as an invalid identifier.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto dot = text.find('.', start);
    parts.push_back(
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool numbers_strict,
                                                   std::string_view what) {
  std::vector<std::string> identifiers;
  for (auto part : split_dots(text)) {
    if (!is_identifier(part)) return fail("invalid " + std::string(what) + " identifier");
    // With `numbers_strict`, "01" is refused while "0" and "0a" pass. Build metadata may keep
    // "01", as it is not ranked.
    if (numbers_strict && is_digits(part) && part.size() > 1 && part.front() == '0') {
      return fail("invalid leading zero in " + std::string(what) + " identifier");
    }
    identifiers.emplace_back(part);
  }
  return identifiers;
}

// Expects identifiers that parse_identifiers accepted as pre-release. By length "2" ranks below
// "11", where plain text order would say the opposite; a number ranks below a word, and words
// follow ASCII, so "RC" comes before "beta".
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool a_number = is_digits(a);
  bool b_number = is_digits(b);
  if (a_number && b_number) {
    // Without leading zeros a longer number is the larger one, so no overflow is possible.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_number != b_number)
    return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  if (text.empty()) return fail("empty string, expected a semver version");
  SemVer version;
  std::string_view core = text;
  // "+" is cut before "-" because build metadata may contain hyphens: "1.2.3+a-b" has no
  // pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = CUTLOOM_TRY(parse_identifiers(core.substr(plus + 1), false, "build metadata"));
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre = CUTLOOM_TRY(parse_identifiers(core.substr(dash + 1), true, "pre-release"));
    core = core.substr(0, dash);
  }
  auto numbers = split_dots(core);
  if (numbers.size() != 3) {
    return fail("unexpected end of input while parsing version: \"" + std::string(text) + "\"");
  }
  version.major = CUTLOOM_TRY(parse_number(numbers[0], "major"));
  version.minor = CUTLOOM_TRY(parse_number(numbers[1], "minor"));
  version.patch = CUTLOOM_TRY(parse_number(numbers[2], "patch"));
  return version;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release ranks below the release itself.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // The first differing identifier decides; if the shared ones are equal, the longer list ranks
  // higher, so "1.0.0-alpha" is below "1.0.0-alpha.1".
  std::size_t shared = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  }
  return a.pre.size() <=> b.pre.size();
}

}  // namespace cutloom::updates
