#include "library/library.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "catalog/matching.h"
#include "common/text.h"
#include "platform/canonical_path.h"
#include "platform/host.h"

namespace cutloom::library {
namespace {

using catalog::matches_pattern;
using catalog::path_key;

namespace fs = std::filesystem;

// Limits the raw file, 2,097,152 bytes. Base64 grows it by a third, so the encoded text can reach
// 2,796,204 characters.
constexpr std::size_t kMaxImageBytes = 2 * 1024 * 1024;

// Lenient, so that one broken row does not stop the whole listing. A single item that is not text
// empties the entire list, because dropping just that item would show a different command line
// from the stored one.
std::vector<std::string> read_args(const std::string& stored) {
  auto value = nlohmann::json::parse(stored, nullptr, /*allow_exceptions=*/false);
  std::vector<std::string> args;
  if (value.is_discarded() || !value.is_array()) return args;
  for (const auto& item : value) {
    if (!item.is_string()) return {};
    args.push_back(item.get<std::string>());
  }
  return args;
}

// "Tool.EXE" passes; "tool.exe.bak" fails because the text after the last dot decides. A name that
// is just ".exe" fails too, its dot being the first character. Letter case is folded for ASCII
// alone.
bool has_exe_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == "exe";
}

// Each three bytes become four characters, and a rest of one or two bytes is padded with "=": "M"
// gives "TQ==" and "Ma" gives "TWE=". The uint8_t casts matter where char is signed, since a byte
// of 0x80 or more would otherwise spread its sign bits over its neighbours.
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of four: 4 input bytes reserve 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n =
        (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i + 1 == bytes.size()) {
    const uint32_t n = uint8_t(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

// Expects an errno value. The generic category reads it as such on every platform, whereas the
// system category on Windows would take the number for a Win32 error code.
std::string system_error(int code) {
  return platform::os_error(std::generic_category().message(code), code);
}

// Goes by the leading bytes, not the file name, so a renamed file still gets its real type. Each
// size test guards the comparison after it. Bytes 4 to 7 of a WebP file hold a length and are
// therefore skipped. The rest of the image is not examined.
std::optional<std::string_view> image_type(std::string_view bytes) {
  if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
    return "png";
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF") return "jpeg";
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") {
    return "webp";
  }
  return std::nullopt;
}

}  // namespace

const json::RecordSpec<LibraryApplication>& record_spec(json::Of<LibraryApplication>) {
  using json::field;
  namespace kind = json::kind;
  using A = LibraryApplication;
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const json::RecordSpec<A> spec(
      "struct LibraryApplication",
      {
          field<&A::id, kind::Text>("id"),
          field<&A::name, kind::Text>("name"),
          field<&A::developer, kind::Text>("developer"),
          field<&A::category_id, kind::Text>("categoryId"),
          field<&A::executable_path, kind::OptionalText>("executablePath"),
          field<&A::args, kind::Array<kind::Text>>("args"),
          field<&A::icon, kind::OptionalText>("icon"),
          field<&A::cover, kind::OptionalText>("cover"),
          field<&A::tracking, kind::Bool>("tracking"),
          field<&A::installed, kind::Bool>("installed"),
          field<&A::pinned, kind::Bool>("pinned"),
      });
  return spec;
}

// Follows links, so a link counts by what it points to. A path whose status cannot be read counts
// as not existing, with no error raised.
bool is_existing_file(const std::string& path) {
  std::error_code error;
  const auto status = fs::status(path, error);
  return !error && fs::exists(status) && !fs::is_directory(status);
}

// The column numbers below follow the order of the SELECT list, so a column added in the middle
// shifts all those after it. NOCASE folds ASCII letters alone; names in other alphabets sort with
// their letter case.
Result<std::vector<LibraryApplication>> list_library_applications(database::Connection& db) {
  auto statement = CUTLOOM_TRY(db.prepare(
      "SELECT id, name, developer, category_id, executable_path, args, icon, cover, tracking, "
      "launchable, pinned FROM applications WHERE in_library = 1 AND deleted = 0 "
      "ORDER BY name COLLATE NOCASE"));
  std::vector<LibraryApplication> list;
  while (true) {
    auto row = CUTLOOM_TRY(statement.step());
    if (!row) break;
    LibraryApplication a;
    a.id = statement.column_text(0);
    a.name = statement.column_text(1);
    a.developer = statement.column_text(2);
    a.category_id = statement.column_text(3);
    a.executable_path = statement.column_optional_text(4);
    a.args = read_args(statement.column_text(5));
    a.icon = statement.column_optional_text(6);
    a.cover = statement.column_optional_text(7);
    a.tracking = statement.column_int64(8) != 0;
    const bool launchable = statement.column_int64(9) == 1;
    a.pinned = statement.column_int64(10) != 0;
    // Tests run from cheap to costly: the disk is touched just for launchable rows that have a
    // path. A file removed since the last listing therefore shows as not installed without any
    // change to the row.
    a.installed = launchable && a.executable_path && is_existing_file(*a.executable_path);
    list.push_back(std::move(a));
  }
  return list;
}

// Gives the canonical path, which callers should use in place of the text they passed in. Most
// refusals share one message, while a failure to canonicalise returns its own text.
Result<std::string> validate_executable_path(std::string_view text) {
  // A NUL would make the checks below look at a shorter path than the one stored.
  if (text::has_nul(text)) return fail(std::string(kExecutableMessage));
  const fs::path path{std::string(text)};
  // A relative path is refused because its meaning would change with the program's current folder.
  if (!path.is_absolute() || !has_exe_extension(path)) return fail(std::string(kExecutableMessage));
  std::error_code error;
  const auto status = fs::status(path, error);
  if (error || !fs::exists(status) || fs::is_directory(status)) {
    return fail(std::string(kExecutableMessage));
  }
  // The system's own canonical form: on Windows the extended-length "\\?\" path with the
  // letter case found on disk.
  auto canonical = CUTLOOM_TRY(platform::canonical_path(text));
  // Checked a second time because canonicalising can resolve links: a link "app.exe" that points
  // to "app.bat" passes the first check and is stopped here.
  if (!has_exe_extension(fs::path(canonical))) return fail(std::string(kExecutableMessage));
  return canonical;
}

// No path gives no value and an empty path gives empty text, so the two stay distinct for the
// caller. Any other path gives a complete data URL or an error.
Result<std::optional<std::string>> image_data_url(const std::optional<std::string>& path) {
  if (!path) return std::optional<std::string>();
  if (path->empty()) return std::optional<std::string>(std::string());
  // A NUL would end the name early and open another file.
  if (text::has_nul(*path)) return fail(system_error(EINVAL));
  // Through stdio, because a stream cannot tell a failed read (a folder, a broken
  // drive) from a short file, and the user must see the system's reason.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path->c_str(), "rb"),
                                                             &std::fclose);
  if (!file) return fail(system_error(errno));
  // One byte more than the limit is requested: a file of exactly 2 MiB leaves that byte unread and
  // passes, while a larger one fills the buffer and is refused without being read to its end.
  std::string bytes(kMaxImageBytes + 1, '\0');
  const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), file.get());
  // A short count alone may mean the end of the file or a failed read; this tells them apart
  // before the count is trusted as the size.
  if (std::ferror(file.get())) return fail(system_error(errno));
  bytes.resize(read);
  if (bytes.size() > kMaxImageBytes) return fail(std::string(kImageTooLargeMessage));
  const auto type = image_type(bytes);
  if (!type) return fail(std::string(kImageTypeMessage));
  return std::optional<std::string>("data:image/" + std::string(*type) + ";base64," +
                                    base64(bytes));
}

// Replaces the application's rules that carry a path and leaves those with an empty process_path
// alone. Without an executable path it just removes.
Status store_executable_rule(database::Connection& db, std::string_view application_id,
                             const std::optional<std::string>& executable_path) {
  auto remove = CUTLOOM_TRY(
      db.prepare("DELETE FROM process_rules WHERE application_id = ?1 AND process_path <> ''"));
  CUTLOOM_TRY(remove.bind(1, application_id));
  CUTLOOM_TRY(remove.run());
  if (!executable_path) return ok();
  // The file name in its own letter case: the last component after either separator.
  const auto slash = executable_path->find_last_of("\\/");
  const std::string name =
      slash == std::string::npos ? *executable_path : executable_path->substr(slash + 1);
  // A path ending in a separator has no file name to match a process by, so no rule is added.
  if (name.empty()) return ok();
  auto insert =
      CUTLOOM_TRY(db.prepare("INSERT INTO process_rules (application_id, process_name, "
                             "process_path) VALUES (?1, ?2, ?3)"));
  CUTLOOM_TRY(insert.bind(1, application_id));
  CUTLOOM_TRY(insert.bind(2, name));
  // Stored as a key rather than as written, so a reader must pass its own path through path_key
  // before comparing.
  CUTLOOM_TRY(insert.bind(3, path_key(*executable_path)));
  return insert.run();
}

// The keys are computed here and not in SQL, so rows are read one by one until the first match.
// Applications outside the library are searched too, and no match is an empty value, not an error.
Result<std::optional<std::string>> application_for_executable(database::Connection& db,
                                                              std::string_view path) {
  const std::string key = path_key(path);
  auto statement =
      CUTLOOM_TRY(db.prepare("SELECT id, executable_path FROM applications "
                             "WHERE deleted = 0 AND executable_path IS NOT NULL"));
  while (true) {
    auto row = CUTLOOM_TRY(statement.step());
    if (!row) return std::optional<std::string>();
    if (path_key(statement.column_text(1)) == key) {
      return std::optional<std::string>(statement.column_text(0));
    }
  }
}

// A deleted application counts as missing, but one outside the library is still found.
Result<ApplicationOrigin> load_application_origin(database::Connection& db,
                                                  std::string_view application_id) {
  auto statement = CUTLOOM_TRY(db.prepare(
      "SELECT from_catalog, executable_path FROM applications WHERE id = ?1 AND deleted = 0"));
  CUTLOOM_TRY(statement.bind(1, application_id));
  auto row = CUTLOOM_TRY(statement.step());
  // The store layer's own text for a missing row, which the pages show as it is.
  if (!row) return fail("Query returned no rows");
  return ApplicationOrigin{statement.column_int64(0) != 0, statement.column_optional_text(1)};
}

Result<std::vector<std::string>> installed_application_ids(database::Connection& db) {
  auto statement = CUTLOOM_TRY(db.prepare_cached(
      "SELECT id, executable_path FROM applications WHERE in_library = 1 AND deleted = 0 "
      "AND launchable = 1 AND executable_path IS NOT NULL"));
  std::vector<std::string> ids;
  while (true) {
    auto row = CUTLOOM_TRY(statement.step());
    if (!row) return ids;
    if (is_existing_file(statement.column_text(1))) ids.push_back(statement.column_text(0));
  }
}

}  // namespace cutloom::library
