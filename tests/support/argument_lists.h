// Argument lists for the command-line tests: the awkward ones (quotes, backslashes before
// quotes and at the end, empty, blanks, Cyrillic) and random lists over the characters
// that matter to the Windows splitting rule. Shared by the pure tests and the Win32 ones
// under Wine, so both check the same lists.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace cutloom::testing {

inline std::vector<std::vector<std::string>> awkward_argument_lists() {
  return {{"a\"b", "after"}, {"\""},         {"\\\""},  {"C:\\Out Dir\\", "next"},
          {"", ""},          {"\t"},         {"\n"},    {"Монтаж Ж"},
          {"\\\\"},          {"a\\\\\"b c"}, {"\" \""}, {"\\\\server\\share"}};
}

// `count` lists of 0 to 4 arguments of 0 to 7 characters from {a, space, tab, ", \, Ж}.
inline std::vector<std::vector<std::string>> random_argument_lists(std::uint32_t seed, int count) {
  std::mt19937 random(seed);
  const std::vector<std::string> alphabet = {"a", " ", "\t", "\"", "\\", "Ж"};
  std::vector<std::vector<std::string>> lists;
  for (int round = 0; round < count; ++round) {
    std::vector<std::string> arguments(random() % 5);
    for (auto& argument : arguments) {
      const std::size_t length = random() % 8;
      for (std::size_t k = 0; k < length; ++k) argument += alphabet[random() % alphabet.size()];
    }
    lists.push_back(std::move(arguments));
  }
  return lists;
}

}  // namespace cutloom::testing
