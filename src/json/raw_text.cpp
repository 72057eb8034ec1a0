/*
 * Measures nesting in one pass with two counters and a string flag, without recursion.
 */
#include "json/raw_text.h"

#include <algorithm>

namespace cutloom::json {

std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The guard above keeps a stray closer from wrapping the unsigned depth.
      --depth;
    }
  }
  return deepest;
}

}  // namespace cutloom::json
