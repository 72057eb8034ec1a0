/*
 * Turns the built-in JSON texts into lists that are parsed once and then shared, and recognises an
 * application by the file name of its executable. The first use of a list parses its text under a
 * one-time guard; a parse error ends the process. Recognition adds a third cached list of
 * lower-cased patterns, which points into the application list and so depends on that list never
 * changing. A path is cut down to its file name, lower-cased and compared with the patterns in
 * catalog order until one matches.
 */
#include "catalog/catalog.h"

#include <cstdlib>
#include <mutex>

#include "catalog/catalog_texts.h"
#include "catalog/matching.h"
#include "common/error_line.h"
#include "common/text.h"
#include "json/record.h"
#include "json/text_reader.h"

namespace cutloom::catalog {
namespace {

// The catalog texts are read by the same JSON reader as every other text of the system,
// so a broken text fails with the reader's own message and position.

using TextList = json::kind::Array<json::kind::Text>;

// All keys are required, so the `true` defaults of tracking and launchable in CatalogApp never
// stand in for a key left out of the text.
const json::RecordSpec<CatalogApp>& application_spec() {
  using json::field;
  using json::Missing;
  namespace kind = json::kind;
  static const json::RecordSpec<CatalogApp> spec(
      "struct CatalogApp",
      {
          field<&CatalogApp::id, kind::Text>("id", Missing::kRequired),
          field<&CatalogApp::name, kind::Text>("name", Missing::kRequired),
          field<&CatalogApp::developer, kind::Text>("developer", Missing::kRequired),
          field<&CatalogApp::category_id, kind::Text>("category_id", Missing::kRequired),
          field<&CatalogApp::processes, TextList>("processes", Missing::kRequired),
          field<&CatalogApp::folders, TextList>("folders", Missing::kRequired),
          field<&CatalogApp::tracking, kind::Bool>("tracking", Missing::kRequired),
          field<&CatalogApp::launchable, kind::Bool>("launchable", Missing::kRequired),
      });
  return spec;
}

template <class T>
Result<std::vector<T>> parse_list(std::string_view json_text, const json::RecordSpec<T>& spec) {
  json::TextReader reader(json_text);
  auto list = json::read_array_text<T>(
      reader, [&spec](json::TextReader& r) { return json::read_record_text(r, spec); });
  if (!list) return fail(list.error().text());
  // Without this check, anything written after the closing bracket would be ignored and a damaged
  // text would pass as a shorter list.
  auto end = reader.end();
  if (!end) return fail(end.error().text());
  return std::move(*list);
}

template <class T>
std::vector<T> parse_or_stop(Result<std::vector<T>> parsed, std::string_view what) {
  if (!parsed) {
    write_error_line(std::string(what) + ": ", parsed.error());
    // _Exit ends the process at once, without running static destructors or atexit handlers.
    std::_Exit(101);
  }
  return std::move(*parsed);
}

// The file name of a Windows or POSIX path: its last component, trailing separators and
// "." components aside. Nothing for a root, a bare drive, or a path ending in "..".
std::string_view file_name(std::string_view path) {
  const auto is_separator = [](char c) { return c == '\\' || c == '/'; };
  for (;;) {
    while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
    const auto cut = path.find_last_of("\\/");
    std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (last == ".") {
      // Dropping the dot exposes the separator before it, so the loop starts again: `C:\Apps\.\`
      // becomes `C:\Apps\.`, then `C:\Apps\`, then `C:\Apps`, and gives `Apps`.
      path.remove_suffix(1);
      continue;
    }
    // A drive prefix can only stand in a path without separators; after a separator the second
    // character is an ordinary part of the name. `C:tool.exe` gives `tool.exe`, and `C:\`, already
    // cut to `C:`, gives an empty name.
    if (cut == std::string_view::npos && last.size() >= 2 && last[1] == ':') {
      last.remove_prefix(2);  // "C:" alone is a drive; "C:name" is name on that drive
    }
    // Tested after the drive is removed, so that `C:..` is refused as well.
    if (last == "..") return {};
    return last;
  }
}

}  // namespace

const json::RecordSpec<Category>& record_spec(json::Of<Category>) {
  using json::field;
  using json::Missing;
  namespace kind = json::kind;
  static const json::RecordSpec<Category> spec(
      "struct Category", {
                             field<&Category::id, kind::Text>("id", Missing::kRequired),
                             field<&Category::name, kind::Text>("name", Missing::kRequired),
                             field<&Category::color, kind::Text>("color", Missing::kRequired),
                         });
  return spec;
}

Result<std::vector<Category>> parse_categories(std::string_view json_text) {
  return parse_list(json_text, json::RecordOf<Category>::spec());
}

Result<std::vector<CatalogApp>> parse_applications(std::string_view json_text) {
  return parse_list(json_text, application_spec());
}

const std::vector<Category>& catalog_categories() {
  static std::once_flag once;
  static std::vector<Category> list;
  // Threads that arrive during the parse wait here until the list is complete; later calls go
  // straight to the return.
  std::call_once(once, [] {
    list = parse_or_stop(parse_categories(kCategoryCatalogText), "category catalog");
  });
  return list;
}

const std::vector<CatalogApp>& catalog_applications() {
  static std::once_flag once;
  static std::vector<CatalogApp> list;
  std::call_once(once, [] {
    list = parse_or_stop(parse_applications(kApplicationCatalogText), "application catalog");
  });
  return list;
}

// Returns a copy, so the caller may change its list without touching the shared one.
std::vector<Category> categories() { return catalog_categories(); }

namespace {

// The launchable applications' patterns in catalog order, lower-cased once: detection asks
// for every file of a walk, and lower-casing is what costs.
struct LoweredPattern {
  // Points into the vector behind catalog_applications, which is filled once and not resized
  // afterwards; a change there would leave this pointer dangling.
  const CatalogApp* app;
  std::string pattern;
};
const std::vector<LoweredPattern>& lowered_patterns() {
  // One entry per pattern, not per application: an application with two process names adds two
  // neighbouring entries with the same pointer. An application that is not launchable adds none
  // and so is never matched.
  static const std::vector<LoweredPattern> patterns = [] {
    std::vector<LoweredPattern> list;
    for (const CatalogApp& app : catalog_applications()) {
      if (!app.launchable) continue;
      for (const std::string& pattern : app.processes)
        list.push_back({&app, text::to_lower(pattern)});
    }
    return list;
  }();
  return patterns;
}

}  // namespace

const CatalogApp* match_catalog_executable(std::string_view path) {
  const std::string_view name = file_name(path);
  // The validity check comes before lower-casing, so malformed bytes never reach the comparison.
  if (name.empty() || !text::is_valid_utf8(name)) return nullptr;
  const std::string lowered = text::to_lower(name);
  // The first match wins, so where two patterns fit one name the catalog order decides.
  // `D:/Tools/UE4Editor.exe` is reduced to `ue4editor.exe` and matches the second pattern of
  // unreal_engine.
  for (const auto& entry : lowered_patterns()) {
    if (matches_lowered_pattern(entry.pattern, lowered)) return entry.app;
  }
  return nullptr;
}

}  // namespace cutloom::catalog
