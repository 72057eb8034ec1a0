#include "support/temp_dir.h"

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace cutloom::testing {

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: a random name, taken only if create_directory made it.
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto path = std::filesystem::temp_directory_path() /
                ("cutloom-test-" + std::to_string(random()) + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(path, error)) {
      path_ = path;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "cutloom-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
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
