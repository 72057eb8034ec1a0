// Semantic versions (SemVer 2.0.0): the strict text form and precedence.
//
// The update check compares the release endpoint's version with the running one, and the
// signature check compares the signed version with the offered one. Only the strict form
// "MAJOR.MINOR.PATCH[-pre][+build]" is read: no "v" prefix, no missing parts, no leading
// zeros in numbers. Precedence ignores build metadata, so "0.8.5+1" is no newer than
// "0.8.5". Pure functions; any thread; no locks.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace cutloom::updates {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers after "-"
  std::vector<std::string> build;  // dot-separated identifiers after "+"

  bool operator==(const SemVer&) const = default;
};

// The version, or an English text naming what is wrong with it.
Result<SemVer> parse_semver(std::string_view text);

// SemVer precedence: build metadata plays no part.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace cutloom::updates
