#include "common/error_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace cutloom {
namespace {

TEST(ErrorLine, PrefixAndMessageMakeOneLine) {
  std::vector<std::string> lines;
  auto previous = set_error_line_sink([&](const std::string& line) { lines.push_back(line); });
  write_error_line("Tracker: ", "database is locked");
  set_error_line_sink(previous);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Tracker: database is locked\n");
}

}  // namespace
}  // namespace cutloom
