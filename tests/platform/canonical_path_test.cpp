/*
 * Checks that canonical_path resolves links and dot parts to one real path, and that failures
 * carry the system's error code.
 */
#include "platform/canonical_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace cutloom::platform {
namespace {

TEST(CanonicalPath, ResolvesLinksAndRelativeParts) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "tools");
  std::ofstream(dir.path() / "tools" / "blender.exe") << "x";
  std::filesystem::create_symlink(dir.path() / "tools" / "blender.exe", dir.path() / "link.exe");
  // Made canonical as well, since the temporary folder may itself lie behind a link.
  const auto expected = std::filesystem::canonical(dir.path() / "tools" / "blender.exe").string();

  for (const auto& asked : {dir.file("link.exe"), dir.file("tools/../tools/./blender.exe")}) {
    auto canonical = canonical_path(asked);
    ASSERT_TRUE(canonical) << canonical.error();
    EXPECT_EQ(*canonical, expected) << asked;
  }
}

TEST(CanonicalPath, FailuresCarryTheSystemErrorCode) {
  testing::TempDir dir;
  auto missing = canonical_path(dir.file("gone.exe"));
  ASSERT_FALSE(missing);
  // 2 is the system's code for a file not found.
  EXPECT_TRUE(missing.error().ends_with("(os error 2)")) << missing.error();

  std::ofstream(dir.path() / "a.exe") << "x";
  // Length 5 keeps the NUL; a name cut there would be the existing a.exe and succeed.
  EXPECT_FALSE(canonical_path(dir.file("a.exe") + std::string("\0.txt", 5)));
}

}  // namespace
}  // namespace cutloom::platform
