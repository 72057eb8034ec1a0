/*
 * Encodes launch arguments and a working directory into a single string and back, and checks that
 * a payload without a closing NUL decodes to nothing.
 */
#include "platform/second_start.h"

#include <gtest/gtest.h>

namespace cutloom::platform {
namespace {

TEST(SecondStart, RoundTripsArgumentsAndWorkingDirectory) {
  const SecondStart starts[] = {
      {{}, ""},
      {{"cutloom-desktop", "--background"}, "/home/анна/проекты"},
      {{"", "a b", "line\nbreak"}, "/"},
  };
  for (const auto& start : starts) {
    auto decoded = decode_second_start(encode_second_start(start));
    ASSERT_TRUE(decoded) << start.working_directory;
    EXPECT_EQ(decoded->arguments, start.arguments);
    EXPECT_EQ(decoded->working_directory, start.working_directory);
  }
}

TEST(SecondStart, PayloadsWithoutTheirLastNulAreRefused) {
  // The length 9 keeps the inner NUL: 5 bytes of path, the NUL, then 3 of "arg".
  for (std::string_view payload :
       {std::string_view(""), std::string_view("/work"), std::string_view("/work\0arg", 9)}) {
    EXPECT_FALSE(decode_second_start(payload)) << payload;
  }
}

}  // namespace
}  // namespace cutloom::platform
