// Whole small files as text, for tests that write a file and read it back. Header only,
// so the Windows test build shares it.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace cutloom::testing {

inline std::string read_file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace cutloom::testing
