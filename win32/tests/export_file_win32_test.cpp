// The new export file against the real Win32 calls: a new file gets every byte, an
// existing one is refused with the system's code 80 and stays as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/export_file.h"
#include "platform/win32/win32_util.h"
#include "support/win32_fixtures.h"

namespace cutloom::platform::win32 {
namespace {

using cutloom::testing::ScratchDir;

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(WriteNewFile, WritesANewFileAndNeverAnExistingOne) {
  ScratchDir dir;
  const auto file = dir.path() / L"Отчёт.csv";
  const std::string bytes("a;b\r\n\0z", 7);
  ASSERT_TRUE(write_new_file(from_wide(file.wstring()), bytes));
  EXPECT_EQ(contents(file), bytes);

  auto again = write_new_file(from_wide(file.wstring()), "other");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().ends_with(" (os error 80)")) << again.error();
  EXPECT_EQ(contents(file), bytes);

  auto missing_folder = write_new_file(from_wide((dir.path() / L"no" / L"x.csv").wstring()), "x");
  ASSERT_FALSE(missing_folder);
  EXPECT_TRUE(missing_folder.error().ends_with(" (os error 3)")) << missing_folder.error();
  EXPECT_FALSE(write_new_file(std::string("C:\\a\0b.csv", 10), "x"));
}

}  // namespace
}  // namespace cutloom::platform::win32
