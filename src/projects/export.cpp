/*
 * Checks the chosen path and writes export files. Both workers settle their bytes first, a CSV
 * built from the store or a PDF received whole, and end in write_export_file, which refuses a bad
 * path before the platform call is made.
 */
#include "projects/export.h"

#include <filesystem>
#include <utility>

#include "platform/export_file.h"
#include "projects/report.h"

namespace cutloom::projects {
namespace {

// ASCII only and independent of the locale; bytes of other UTF-8 characters pass unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string export_path_message(std::string_view extension) {
  std::string upper_extension;
  for (char c : extension) upper_extension += upper(c);
  return "Выберите новый файл " + upper_extension + ".";
}

bool is_export_path(std::string_view path, std::string_view extension) {
  // Building from char8_t makes the path read the bytes as UTF-8 instead of the narrow system
  // encoding.
  const std::filesystem::path chosen{std::u8string(path.begin(), path.end())};
  if (!chosen.is_absolute()) return false;
  const std::string name(reinterpret_cast<const char*>(chosen.filename().u8string().c_str()));
  if (name.empty() || name == "..") return false;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  // Only the part after the last dot counts: "a.tar.CSV" gives "CSV" and matches "csv", while
  // ".csv" has its dot at 0 and was refused above.
  const std::string_view found = std::string_view(name).substr(dot + 1);
  if (found.size() != 3 || extension.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (upper(found[i]) != upper(extension[i])) return false;
  }
  return true;
}

Status write_export_file(std::string_view path, std::string_view extension,
                         std::string_view bytes) {
  if (!is_export_path(path, extension)) return fail(export_path_message(extension));
  return platform::write_new_file(path, bytes);
}

Status export_project_worker(tracker::TrackerMutex& mutex, std::string id, int64_t from, int64_t to,
                             std::string path) {
  Result<std::string> csv;
  {
    auto guard = tracker::lock_tracker(mutex);
    if (!guard) return fail(std::move(guard).error());
    csv = build_project_csv((*guard)->connection, id, from, to);
  }
  if (!csv) return fail(std::move(csv).error());
  return write_export_file(path, "csv", *csv);
}

Status save_project_pdf_worker(std::string path, std::vector<uint8_t> bytes) {
  static constexpr std::string_view kMagic = "%PDF-";
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Checks size and signature only: at least 5 bytes, at most 67108864, starting with the magic;
  // the rest is not parsed.
  if (bytes.size() < kMagic.size() || bytes.size() > kMaxPdfBytes || !view.starts_with(kMagic)) {
    return fail(std::string(kPdfMessage));
  }
  return write_export_file(path, "pdf", view);
}

}  // namespace cutloom::projects
