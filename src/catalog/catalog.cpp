#include "catalog/catalog.h"

#include <cstdlib>
#include <mutex>

#include "catalog/catalog_texts.h"
#include "catalog/matching.h"
#include "common/error_line.h"
#include "common/text.h"

namespace cutloom::catalog {
namespace {

using nlohmann::json;

// Reads one required field; a broken text says which key it lacks.
template <class T>
Result<T> field(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return fail(std::string("missing field `") + key + "`");
  try {
    return found->get<T>();
  } catch (const json::exception& error) {
    return fail(std::string("invalid field `") + key + "`: " + error.what());
  }
}

template <class T, class ReadOne>
Result<std::vector<T>> parse_list(std::string_view json_text, ReadOne read_one) {
  json parsed;
  try {
    parsed = json::parse(json_text);
  } catch (const json::exception& error) {
    return fail(error.what());
  }
  if (!parsed.is_array()) return fail("expected a JSON array");
  std::vector<T> list;
  list.reserve(parsed.size());
  for (const json& object : parsed) {
    if (!object.is_object()) return fail("expected a JSON object");
    auto item = read_one(object);
    if (!item) return fail(std::move(item).error());
    list.push_back(std::move(*item));
  }
  return list;
}

Result<Category> read_category(const json& object) {
  auto id = field<std::string>(object, "id");
  if (!id) return fail(id.error());
  auto name = field<std::string>(object, "name");
  if (!name) return fail(name.error());
  auto color = field<std::string>(object, "color");
  if (!color) return fail(color.error());
  return Category{std::move(*id), std::move(*name), std::move(*color)};
}

Result<CatalogApp> read_application(const json& object) {
  auto id = field<std::string>(object, "id");
  if (!id) return fail(id.error());
  auto name = field<std::string>(object, "name");
  if (!name) return fail(name.error());
  auto developer = field<std::string>(object, "developer");
  if (!developer) return fail(developer.error());
  auto category_id = field<std::string>(object, "category_id");
  if (!category_id) return fail(category_id.error());
  auto processes = field<std::vector<std::string>>(object, "processes");
  if (!processes) return fail(processes.error());
  auto folders = field<std::vector<std::string>>(object, "folders");
  if (!folders) return fail(folders.error());
  auto tracking = field<bool>(object, "tracking");
  if (!tracking) return fail(tracking.error());
  auto launchable = field<bool>(object, "launchable");
  if (!launchable) return fail(launchable.error());
  return CatalogApp{std::move(*id),
                    std::move(*name),
                    std::move(*developer),
                    std::move(*category_id),
                    std::move(*processes),
                    std::move(*folders),
                    *tracking,
                    *launchable};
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
  return parse_list<Category>(json_text, read_category);
}

Result<std::vector<CatalogApp>> parse_applications(std::string_view json_text) {
  return parse_list<CatalogApp>(json_text, read_application);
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
