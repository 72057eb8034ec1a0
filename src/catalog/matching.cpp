/*
 * Compares names by splitting the pattern at its first star, and builds path keys by unifying
 * separators before prefixes are looked for, with both results resting on the same lower-casing.
 */
#include "catalog/matching.h"

#include <algorithm>

#include "common/text.h"

namespace cutloom::catalog {

bool matches_pattern(std::string_view pattern, std::string_view name) {
  return matches_lowered_pattern(text::to_lower(pattern), text::to_lower(name));
}

bool matches_lowered_pattern(std::string_view lowered_pattern, std::string_view lowered_name) {
  const auto star = lowered_pattern.find('*');
  if (star == std::string::npos) return lowered_name == lowered_pattern;
  const std::string_view prefix = std::string_view(lowered_pattern).substr(0, star);
  const std::string_view suffix = std::string_view(lowered_pattern).substr(star + 1);
  const std::string_view candidate = lowered_name;
  // The length test stops prefix and suffix from sharing characters: with `ab*ba`, the name `aba`
  // starts and ends correctly but has 3 characters where 4 are needed.
  return candidate.size() >= prefix.size() + suffix.size() && candidate.starts_with(prefix) &&
         candidate.ends_with(suffix);
}

std::string path_key(std::string_view path) {
  std::string text(path);
  std::replace(text.begin(), text.end(), '/', '\\');
  static constexpr std::string_view kUncPrefix = "\\\\?\\UNC\\";
  static constexpr std::string_view kVerbatimPrefix = "\\\\?\\";
  std::string_view view = text;
  // The longer UNC prefix must be tried first, because it also begins with the shorter one.
  // `\\?\UNC\Server\Share` becomes `\\server\share`, while `\\?\C:\A` becomes `c:\a`.
  if (view.starts_with(kUncPrefix)) {
    return "\\\\" + text::to_lower(view.substr(kUncPrefix.size()));
  }
  if (view.starts_with(kVerbatimPrefix)) view.remove_prefix(kVerbatimPrefix.size());
  return text::to_lower(view);
}

}  // namespace cutloom::catalog
