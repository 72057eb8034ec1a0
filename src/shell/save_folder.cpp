/*
 * Picks the save dialog's starting folder by testing the candidates in order of preference and
 * taking the first that exists.
 */
#include "shell/save_folder.h"

#include <filesystem>
#include <system_error>

namespace cutloom::shell {
namespace {

bool is_folder(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload makes an unreadable path count as no folder instead of throwing.
  return !path.empty() && path.is_absolute() && std::filesystem::is_directory(path, error);
}

}  // namespace

std::string save_dialog_folder(const std::string& default_path, const std::string& documents,
                               const std::string& home) {
  const std::filesystem::path proposed(default_path);
  if (proposed.is_absolute() && is_folder(proposed.parent_path())) {
    return proposed.parent_path().string();
  }
  // Reached for a bare "report.pdf" too, as it is not absolute.
  if (is_folder(documents)) return documents;
  if (is_folder(home)) return home;
  return "";
}

}  // namespace cutloom::shell
