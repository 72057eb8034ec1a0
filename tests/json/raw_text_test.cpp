#include "json/raw_text.h"

#include <gtest/gtest.h>

#include <string>

namespace cutloom::json {
namespace {

TEST(RawText, NestingDepthCountsBracketsOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  const Case cases[] = {
      {"", 0},
      {"42", 0},
      {"{}", 1},
      {R"({"a":[1,{"b":[]}]})", 4},
      {R"(["[[[[", "\"[[["])", 1},  // brackets inside strings, escaped quotes
      {"]]]]{", 1},                 // stray closers never go below zero
      {std::string(100000, '['), 100000},
  };
  for (const auto& c : cases) EXPECT_EQ(nesting_depth(c.text), c.depth) << c.text.substr(0, 40);
}

}  // namespace
}  // namespace cutloom::json
