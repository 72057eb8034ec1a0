// The bare SQLite interface the benchmarks time the store's work against: a statement
// prepared once on a raw handle and stepped through with every column read, no Result,
// no row records, no wrapper. A benchmark's baseline with it is the store's own cost of
// the same rows, so that what the program adds on top shows as a ratio that does not
// depend on the machine. Aborts on any SQLite error (a fixture fault, not a measurement).
// Single-threaded: each benchmark uses its own statements from its own thread, with the
// tracker lock held when the handle is the tracker's connection.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

namespace cutloom::bench {

inline void bare_check(sqlite3* db, int code, std::string_view what) {
  if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return;
  std::fprintf(stderr, "bare SQL, %.*s: %s\n", static_cast<int>(what.size()), what.data(),
               db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
  std::abort();
}

inline void bare_exec(sqlite3* db, const std::string& sql) {
  bare_check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), sql);
}

class BareStatement {
 public:
  BareStatement(sqlite3* db, std::string_view sql) : db_(db) {
    bare_check(
        db, sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr),
        sql);
  }
  ~BareStatement() { sqlite3_finalize(statement_); }
  BareStatement(const BareStatement&) = delete;
  BareStatement& operator=(const BareStatement&) = delete;

  BareStatement& bind(int index, int64_t value) {
    bare_check(db_, sqlite3_bind_int64(statement_, index, value), "bind");
    return *this;
  }
  BareStatement& bind(int index, std::string_view value) {
    bare_check(db_,
               sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                                 SQLITE_TRANSIENT),
               "bind");
    return *this;
  }

  // One step: true on a row (read it with int64), false at the end, which resets.
  bool step() {
    const int code = sqlite3_step(statement_);
    bare_check(db_, code, "step");
    if (code == SQLITE_ROW) return true;
    sqlite3_reset(statement_);
    return false;
  }
  int64_t int64(int column) const { return sqlite3_column_int64(statement_, column); }
  const unsigned char* text(int column) const { return sqlite3_column_text(statement_, column); }
  void reset() { sqlite3_reset(statement_); }

  // Steps to the end, reading every column of every row; answers the rows.
  int64_t run() {
    int64_t rows = 0;
    int code = 0;
    const int columns = sqlite3_column_count(statement_);
    while ((code = sqlite3_step(statement_)) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(statement_, c) == SQLITE_TEXT) {
          benchmark::DoNotOptimize(sqlite3_column_text(statement_, c));
        } else {
          benchmark::DoNotOptimize(sqlite3_column_int64(statement_, c));
        }
      }
      ++rows;
    }
    bare_check(db_, code, "step");
    sqlite3_reset(statement_);
    return rows;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// A hand-written grouped query of daily figures: the intervals that start in [?1, ?2),
// each with its session's latest edit (a trim shortens it, an exclusion hides it), summed
// per local day and application, led by the intervals' start index. `columns` adds
// columns after the day and the application, `joins` more joins, `conditions` more
// conditions (starting with AND), `order` the order (the day and the application's id by
// default).
inline std::string daily_sums_query(std::string_view columns = "", std::string_view joins = "",
                                    std::string_view conditions = "",
                                    std::string_view order = "day, s.application_id") {
  std::string sql = "SELECT date(i.started_at, 'unixepoch', 'localtime') AS day, s.application_id";
  sql += columns;
  constexpr std::string_view length =
      "MIN(i.ended_at, COALESCE(e.trim_end, i.ended_at)) - i.started_at";
  sql += ", SUM(" + std::string(length) + "), SUM(CASE WHEN i.state = 1 THEN " +
         std::string(length) + " ELSE 0 END), SUM(CASE WHEN i.state = 2 THEN " +
         std::string(length) + " ELSE 0 END)";
  sql += " FROM session_intervals i CROSS JOIN sessions s ON s.id = i.session_id ";
  sql += joins;
  sql +=
      " LEFT JOIN session_edits e ON e.id = "
      "(SELECT MAX(id) FROM session_edits WHERE session_id = s.id)"
      " WHERE i.started_at >= ?1 AND i.started_at < ?2 AND COALESCE(e.excluded, 0) = 0"
      " AND (e.trim_end IS NULL OR i.started_at < e.trim_end) ";
  sql += conditions;
  sql += " GROUP BY day, s.application_id ORDER BY ";
  sql += order;
  return sql;
}

// The process rules with their application's state, as the tracker reads them.
inline constexpr std::string_view kProcessRulesQuery =
    "SELECT r.application_id, r.process_name, r.process_path, a.executable_path IS NULL, "
    "a.tracking <> 0 AND a.deleted = 0 FROM process_rules r "
    "JOIN applications a ON a.id = r.application_id WHERE r.enabled = 1 "
    "ORDER BY r.process_path = '', a.deleted <> 0, r.application_id";

}  // namespace cutloom::bench
