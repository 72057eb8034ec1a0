#include "platform/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"

namespace cutloom::platform {
namespace {

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Files, FlushKeepsTheDataAndAMissingFileIsTheSystemsError) {
  testing::TempDir dir;
  write(dir.path() / "copy.partial", "pages");
  ASSERT_TRUE(flush_file(dir.path() / "copy.partial"));
  EXPECT_EQ(read(dir.path() / "copy.partial"), "pages");
  auto missing = flush_file(dir.path() / "gone.partial");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(Files, MoveNeverReplacesAnExistingFile) {
  testing::TempDir dir;
  write(dir.path() / "copy.partial", "new");
  write(dir.path() / "auto-2025-01-06.sqlite3", "earlier");
  auto refused =
      move_without_replacing(dir.path() / "copy.partial", dir.path() / "auto-2025-01-06.sqlite3");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "File exists (os error 17)");
  EXPECT_EQ(read(dir.path() / "auto-2025-01-06.sqlite3"), "earlier");
  EXPECT_EQ(read(dir.path() / "copy.partial"), "new");

  ASSERT_TRUE(
      move_without_replacing(dir.path() / "copy.partial", dir.path() / "auto-2025-01-07.sqlite3"));
  EXPECT_EQ(read(dir.path() / "auto-2025-01-07.sqlite3"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "copy.partial"));
}

}  // namespace
}  // namespace cutloom::platform
