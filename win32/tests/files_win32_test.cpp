// The copies' file steps through FlushFileBuffers and MoveFileW, on the real Win32 calls.
// Failures are compared by the system's code: Wine's texts differ from Windows'.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "support/file_text.h"
#include "support/win32_fixtures.h"

namespace cutloom::platform {
namespace {

using testing::read_file_text;
using testing::write_file_text;

TEST(FilesWin32, FlushOpensWithoutTruncatingAndAMissingFileGivesItsCode) {
  testing::ScratchDir dir;
  write_file_text(dir.path() / L"copy.partial", "pages");
  // FlushFileBuffers needs a handle with write access, so the file is opened for writing. Reading
  // "pages" back shows that this open keeps the content, where a truncating one would leave the
  // file empty.
  auto flushed = flush_file(dir.path() / L"copy.partial");
  ASSERT_TRUE(flushed) << flushed.error();
  EXPECT_EQ(read_file_text(dir.path() / L"copy.partial"), "pages");
  // The folder exists and only the file is absent, so the code is 2 (file not found) and not 3
  // (path not found).
  auto missing = flush_file(dir.path() / L"gone.partial");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().ends_with("(os error 2)")) << missing.error();
}

TEST(FilesWin32, MoveNeverReplacesAnExistingFile) {
  testing::ScratchDir dir;
  write_file_text(dir.path() / L"copy.partial", "new");
  write_file_text(dir.path() / L"auto-2025-01-06.sqlite3", "earlier");
  auto refused =
      move_without_replacing(dir.path() / L"copy.partial", dir.path() / L"auto-2025-01-06.sqlite3");
  // Code 183 is ERROR_ALREADY_EXISTS. Both files are read afterwards, because a refusal must leave
  // the earlier copy and the new one as they were.
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().ends_with("(os error 183)")) << refused.error();
  EXPECT_EQ(read_file_text(dir.path() / L"auto-2025-01-06.sqlite3"), "earlier");
  EXPECT_EQ(read_file_text(dir.path() / L"copy.partial"), "new");

  // The refused source is used again: with a free target name the same move succeeds and the old
  // name disappears.
  auto moved =
      move_without_replacing(dir.path() / L"copy.partial", dir.path() / L"auto-2025-01-07.sqlite3");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(read_file_text(dir.path() / L"auto-2025-01-07.sqlite3"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / L"copy.partial"));
}

}  // namespace
}  // namespace cutloom::platform
