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

template <class T, class ReadOne>
json::TextResult<std::vector<T>> read_list_text(json::TextReader& reader, ReadOne read_one) {
  constexpr std::string_view kExpected = "a sequence";
  auto c = reader.parse_whitespace();
  if (!c) return std::unexpected(reader.peek_error("EOF while parsing a value"));
  if (*c != '[') {
    auto value = reader.parse_scalar(kExpected);
    if (!value) return std::unexpected(std::move(value).error());
    return std::unexpected(
        reader.error(json::invalid_type(json::describe_found(*value), kExpected)));
  }
  auto entered = reader.enter();
  if (!entered) return std::unexpected(std::move(entered).error());
  std::vector<T> list;
  json::TextResult<void> body;
  bool first = true;
  while (body) {
    auto more = reader.has_next_element(first);
    if (!more) {
      body = std::unexpected(std::move(more).error());
    } else if (!*more) {
      break;
    } else if (auto item = read_one(reader)) {
      list.push_back(std::move(*item));
    } else {
      body = std::unexpected(std::move(item).error());
    }
  }
  reader.leave();
  auto closed = reader.end_seq();
  if (!body) return std::unexpected(reader.fix_position(std::move(body).error()));
  if (!closed) return std::unexpected(std::move(closed).error());
  return list;
}

// A JSON array of strings (the patterns and folder names of an application).
struct TextList {
  using type = std::vector<std::string>;
  static constexpr bool optional = false;
  static constexpr std::string_view expected = "a sequence";
  static Result<type> from_value(const json::Value& value) {
    if (!value.is_array()) return fail(json::invalid_type(json::describe_found(value), expected));
    type list;
    for (const json::Value& element : value) {
      auto text = json::kind::Text::from_value(element);
      if (!text) return fail(std::move(text).error());
      list.push_back(std::move(*text));
    }
    return list;
  }
  static json::TextResult<type> from_text(json::TextReader& reader) {
    return read_list_text<std::string>(reader, json::read_kind_text<json::kind::Text>);
  }
  static json::OrderedValue to_json(const type& list) { return list; }
};

const json::RecordSpec<Category>& category_spec() {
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
  auto list = read_list_text<T>(
      reader, [&spec](json::TextReader& r) { return json::read_record_text(r, spec); });
  if (!list) return fail(list.error().text());
  auto end = reader.end();
  if (!end) return fail(end.error().text());
  return std::move(*list);
}

template <class T>
std::vector<T> parse_or_stop(Result<std::vector<T>> parsed, std::string_view what) {
  if (!parsed) {
    write_error_line(std::string(what) + ": ", parsed.error());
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
      path.remove_suffix(1);
      continue;
    }
    if (cut == std::string_view::npos && last.size() >= 2 && last[1] == ':') {
      last.remove_prefix(2);  // "C:" alone is a drive; "C:name" is name on that drive
    }
    if (last == "..") return {};
    return last;
  }
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const Category& category) {
  json = nlohmann::ordered_json::object();
  json["id"] = category.id;
  json["name"] = category.name;
  json["color"] = category.color;
}

Result<std::vector<Category>> parse_categories(std::string_view json_text) {
  return parse_list(json_text, category_spec());
}

Result<std::vector<CatalogApp>> parse_applications(std::string_view json_text) {
  return parse_list(json_text, application_spec());
}

const std::vector<Category>& catalog_categories() {
  static std::once_flag once;
  static std::vector<Category> list;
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

std::vector<Category> categories() { return catalog_categories(); }

const CatalogApp* match_catalog_executable(std::string_view path) {
  const std::string_view name = file_name(path);
  if (name.empty() || !text::is_valid_utf8(name)) return nullptr;
  for (const CatalogApp& app : catalog_applications()) {
    if (!app.launchable) continue;
    for (const std::string& pattern : app.processes) {
      if (matches_pattern(pattern, name)) return &app;
    }
  }
  return nullptr;
}

}  // namespace cutloom::catalog
