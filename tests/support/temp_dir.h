// TempDir: a fresh directory under the system's temporary folder, removed with its
// content when the object goes out of scope. Tests make stores and backups inside one.
#pragma once

#include <filesystem>
#include <string>

namespace cutloom::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name as text.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace cutloom::testing
