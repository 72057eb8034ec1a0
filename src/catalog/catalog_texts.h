// The built-in JSON texts of the catalog: a JSON array of categories and one of
// applications, one object per line, in catalog order. Read only by catalog.cpp, which
// parses them once; constant data, any thread.
#pragma once

#include <string_view>

namespace cutloom::catalog {

extern const std::string_view kCategoryCatalogText;
extern const std::string_view kApplicationCatalogText;

}  // namespace cutloom::catalog
