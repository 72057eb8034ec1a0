// Report exports: the CSV file the back end writes from a project report, and saving the
// client report PDF that the pages made. Both go through write_export_file, which checks
// the chosen path and writes a new file only.
//
// The workers run on the pool for blocking work. export_project_worker holds the tracker
// lock only while the CSV text is built and writes the file after releasing it;
// save_project_pdf_worker takes no lock and reads nothing from the store. Nothing throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "tracker/tracker.h"

namespace cutloom::projects {

inline constexpr std::string_view kPdfMessage = "Не удалось сформировать PDF-отчёт.";
inline constexpr std::size_t kMaxPdfBytes = 64 * 1024 * 1024;

// "Выберите новый файл CSV." (or PDF) for the extension given in lower case.
std::string export_path_message(std::string_view extension);

// Whether the path may take a new export with this extension: absolute, a final file
// name other than "..", whose extension (three characters after its last ".", a leading
// only "." giving none) equals `extension` ignoring ASCII case.
bool is_export_path(std::string_view path, std::string_view extension);

Status write_export_file(std::string_view path, std::string_view extension, std::string_view bytes);

Status export_project_worker(tracker::TrackerMutex& mutex, std::string id, int64_t from, int64_t to,
                             std::string path);

Status save_project_pdf_worker(std::string path, std::vector<uint8_t> bytes);

}  // namespace cutloom::projects
