// A textual dump of a store's schema and every table's rows (sorted), for tests that must
// show a store unchanged by a refused operation, or equal to the copy it came from.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "database/sqlite.h"
#include "support/store_fixtures.h"

namespace cutloom::testing {

inline std::vector<std::string> dump_store(database::Connection& connection) {
  std::vector<std::string> out =
      query_rows(connection, "SELECT type, name, sql FROM sqlite_schema ORDER BY type, name");
  for (const std::string& table : query_rows(connection,
                                             "SELECT name FROM sqlite_schema WHERE type = 'table' "
                                             "AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
    std::vector<std::string> rows = query_rows(connection, "SELECT * FROM \"" + table + "\"");
    std::sort(rows.begin(), rows.end());
    for (std::string& row : rows) out.push_back(table + ": " + row);
  }
  return out;
}

}  // namespace cutloom::testing
