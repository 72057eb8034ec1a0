// The built-in catalog: the categories and the editing applications the system knows.
//
// Both lists are parsed from the texts in catalog_texts.cpp by their first user (under a
// one-time guard) and stay unchanged for the life of the process, so any thread reads them
// without a lock. The store seeds its categories and catalog applications from them at
// every open; the `categories` command answers from them, never from the store; detection
// and the library recognise executables through match_catalog_executable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/record.h"

namespace cutloom::catalog {

struct Category {
  std::string id;
  std::string name;
  // "#" and six lower-case hexadecimal digits.
  std::string color;

  bool operator==(const Category&) const = default;
};

struct CatalogApp {
  std::string id;
  std::string name;
  std::string developer;
  std::string category_id;
  // Executable file-name patterns, each with at most one `*`.
  std::vector<std::string> processes;
  // Install-folder names looked for under the program folders: a name, a relative path
  // written with `/`, or a pattern with one `*`.
  std::vector<std::string> folders;
  bool tracking = true;
  bool launchable = true;
};

// Read from the catalog text and written with the keys id, name, color in that order;
// every key is required.
const json::RecordSpec<Category>& record_spec(json::Of<Category>);

// The lists in catalog order. A built-in text that does not parse is a fault of the build:
// the process stops with "category catalog" / "application catalog" and the reader's error.
const std::vector<Category>& catalog_categories();
const std::vector<CatalogApp>& catalog_applications();

// Readers of one catalog text; every listed key is required, other keys are ignored.
// Exposed so that the required-field rule can be tested on texts other than the built-in.
Result<std::vector<Category>> parse_categories(std::string_view json_text);
Result<std::vector<CatalogApp>> parse_applications(std::string_view json_text);

// Body of the `categories` command: the catalog's categories in catalog order.
std::vector<Category> categories();

// The first launchable catalog application one of whose process patterns matches the file
// name of `path` (either separator), or nullptr: also for a path without a file name or
// one that is not valid UTF-8.
const CatalogApp* match_catalog_executable(std::string_view path);

}  // namespace cutloom::catalog
