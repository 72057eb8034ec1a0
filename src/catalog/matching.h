// The system's two name rules: matching a file or folder name against a catalog pattern,
// and the key under which two paths name the same file.
//
// These are Windows rules (case-insensitive names, `\` separators, the `\\?\` prefixes)
// and stay platform-free: the catalog, detection, the library and the host observation all
// compare through them. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace cutloom::catalog {

// Whether `name` matches `pattern`, both compared in full Unicode lower case. The first
// `*` of the pattern stands for any run of characters (also none); a further `*` is an
// ordinary character. Prefix and suffix may not overlap in the name.
bool matches_pattern(std::string_view pattern, std::string_view name);

// The same rule for a pattern and a name already passed through text::to_lower, for
// callers that match many names against many patterns (the host observation).
bool matches_lowered_pattern(std::string_view lowered_pattern, std::string_view lowered_name);

// The normalised form of a path: `/` turned into `\`, the `\\?\` and `\\?\UNC\` prefixes
// taken off, and the rest lower-cased. Nothing else is normalised.
std::string path_key(std::string_view path);

}  // namespace cutloom::catalog
