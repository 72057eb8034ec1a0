/*
 * Exercises flush_file and move_without_replacing on real files in a temporary folder, checking
 * both the results and what is left on disk. Failures are compared as whole strings, so the
 * system's wording and the errno suffix both matter.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <string>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace cutloom::platform {
namespace {

using testing::read_file_text;
using testing::write_file_text;

TEST(Files, FlushKeepsTheDataAndAMissingFileIsTheSystemsError) {
  testing::TempDir dir;
  write_file_text(dir.path() / "copy.partial", "pages");
  ASSERT_TRUE(flush_file(dir.path() / "copy.partial"));
  EXPECT_EQ(read_file_text(dir.path() / "copy.partial"), "pages");
  auto missing = flush_file(dir.path() / "gone.partial");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(Files, MoveNeverReplacesAnExistingFile) {
  testing::TempDir dir;
  write_file_text(dir.path() / "copy.partial", "new");
  write_file_text(dir.path() / "auto-2025-01-06.sqlite3", "earlier");
  // The target exists, so the move fails with EEXIST (17) and must leave both files as they were;
  // the second move below needs the source still in place.
  auto refused =
      move_without_replacing(dir.path() / "copy.partial", dir.path() / "auto-2025-01-06.sqlite3");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "File exists (os error 17)");
  EXPECT_EQ(read_file_text(dir.path() / "auto-2025-01-06.sqlite3"), "earlier");
  EXPECT_EQ(read_file_text(dir.path() / "copy.partial"), "new");

  ASSERT_TRUE(
      move_without_replacing(dir.path() / "copy.partial", dir.path() / "auto-2025-01-07.sqlite3"));
  EXPECT_EQ(read_file_text(dir.path() / "auto-2025-01-07.sqlite3"), "new");
  // A successful move takes the source name away, so a plain copy would fail here.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "copy.partial"));
}

}  // namespace
}  // namespace cutloom::platform
