// The new export file against the real Win32 calls: a new file gets every byte, an
// existing one is refused with the system's code 80 and stays as it was, and temporary
// files of killed writes are cleared.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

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

std::vector<std::wstring> names_in(const std::filesystem::path& folder) {
  std::vector<std::wstring> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().wstring());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The file appears by a move from a temporary file beside it; a temporary file that a
// killed write left goes with the next write into the folder, one a write still holds
// stays.
TEST(WriteNewFile, LeavesNoTemporaryFileAndRemovesAbandonedOnes) {
  ScratchDir dir;
  const std::wstring left = L".export-0b0c4a52-8f3e-4c1e-9a57-2d6f7e8a9b10.partial";
  const std::wstring held = L".export-1b0c4a52-8f3e-4c1e-9a57-2d6f7e8a9b10.partial";
  std::ofstream(dir.path() / left) << "half";
  UniqueHandle writer(CreateFileW((dir.path() / held).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(writer);
  ASSERT_TRUE(write_new_file(from_wide((dir.path() / L"report.pdf").wstring()), "%PDF-1.7"));
  writer.reset();
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::wstring>{held, L"report.pdf"}));
  EXPECT_EQ(contents(dir.path() / L"report.pdf"), "%PDF-1.7");
}

}  // namespace
}  // namespace cutloom::platform::win32
