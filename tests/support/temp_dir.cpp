/*
 * Makes a uniquely named directory with mkdtemp and deletes the whole tree again on destruction.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>

namespace cutloom::testing {

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so this string ends up holding the real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "cutloom-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors are dropped, since a throw from a destructor would end the process.
  std::error_code ignored;
  // Read-only folders made by a test would stop the removal; open them up first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator enters a folder only on the next increment, after its permissions were widened
    // here.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace cutloom::testing
