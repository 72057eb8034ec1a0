// The application library: the record pages receive for an application of the user's
// library, its listing, and the small store and file operations that saving, repairing,
// adding, launching and the tracker tick share (checking an executable path, reading an
// image as a data URL, writing the exact process rule, finding the owner of an executable,
// an application's origin, the installed applications).
//
// Every function runs on the tracker's connection with the tracker lock held by the
// caller; the file-system checks run under that lock too. Nothing here throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "database/sqlite.h"
#include "json/record.h"

namespace cutloom::library {

inline constexpr std::string_view kExecutableMessage = "Укажите существующий EXE-файл.";
inline constexpr std::string_view kImageTooLargeMessage =
    "Размер изображения должен быть не больше 2 МБ.";
inline constexpr std::string_view kImageTypeMessage = "Выберите изображение PNG, JPEG или WebP.";

struct LibraryApplication {
  std::string id;
  std::string name;
  std::string developer;
  std::string category_id;
  std::optional<std::string> executable_path;
  std::vector<std::string> args;
  std::optional<std::string> icon;
  std::optional<std::string> cover;
  bool tracking = true;
  bool installed = false;
  bool pinned = false;

  friend bool operator==(const LibraryApplication&, const LibraryApplication&) = default;
};

// The record of the `library` answer, its keys in declared order.
const json::RecordSpec<LibraryApplication>& record_spec(json::Of<LibraryApplication>);

// The library (in_library, not deleted), by name with ASCII case folding.
Result<std::vector<LibraryApplication>> list_library_applications(database::Connection& db);

// An absolute path to an existing ".exe" file (any letter case, not a folder), made
// canonical by the file system. On Windows the canonical form is the extended-length one
// ("\\?\C:\..."); elsewhere it is the resolved absolute path.
Result<std::string> validate_executable_path(std::string_view path);

// No path: nothing (keep the stored image). An empty path: an empty text (clear it).
// Otherwise a PNG, JPEG or WebP file of at most 2 MiB as a base64 data URL.
Result<std::optional<std::string>> image_data_url(const std::optional<std::string>& path);

// Replaces the application's exact rule (file name and path key of the executable); with
// no path only its pattern rules remain.
Status store_executable_rule(database::Connection& db, std::string_view application_id,
                             const std::optional<std::string>& executable_path);

// The not-deleted application whose stored executable has the same path key, the first in
// table order; nothing when none.
Result<std::optional<std::string>> application_for_executable(database::Connection& db,
                                                              std::string_view path);

struct ApplicationOrigin {
  bool from_catalog = false;
  std::optional<std::string> executable_path;
};

// Of a not-deleted application; the store's "no rows" error for any other id.
Result<ApplicationOrigin> load_application_origin(database::Connection& db,
                                                  std::string_view application_id);

// Ids of library applications that can be launched and whose executable file exists.
Result<std::vector<std::string>> installed_application_ids(database::Connection& db);

// Whether a path names an existing entry that is not a folder.
bool is_existing_file(const std::string& path);

}  // namespace cutloom::library
