// Session history: the read side of the tracker's records. Turns rows of the store into
// SessionRow records for the pages (the activity list, the dashboard's recent and longest
// sessions, the unassigned-time reminder), each with its latest edit applied and the
// project its first span names.
//
// Everything runs on the tracker's connection while the caller holds the tracker lock, so
// a query never sees a tick, an edit or a transfer half done. Nothing here writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "database/sqlite.h"
#include "json/record.h"
#include "tracker/tracker.h"

namespace cutloom::tracker {

inline constexpr std::string_view kSessionNotFound = "Сессия не найдена.";

// The rows the activity page asks for at once: 50 shown, the 51st says a next page exists.
inline constexpr int64_t kHistoryPageRows = 51;

struct SessionRow {
  int64_t id = 0;
  std::string app_id;
  std::string app_name;
  std::string category_id;
  int64_t started_at = 0;
  std::optional<int64_t> ended_at;
  int64_t total_seconds = 0;
  int64_t active_seconds = 0;
  int64_t idle_seconds = 0;
  std::string launch_source;
  std::optional<std::string> close_reason;
  std::optional<std::string> project_id;
  std::optional<std::string> project_name;
  std::optional<int64_t> edit_id;
  bool excluded = false;
  std::optional<int64_t> original_ended_at;
  uint64_t project_revision = 0;
  bool split_project = false;

  friend bool operator==(const SessionRow&, const SessionRow&) = default;
};

// The row's JSON form, its eighteen keys in column order. A page of history is streamed
// from it straight into the answer, since building a tree per row costs more than the query.
const json::RecordSpec<SessionRow>& record_spec(json::Of<SessionRow>);

struct SessionFilter {
  std::optional<int64_t> from{};
  std::optional<int64_t> to{};
  std::optional<std::string> app_id{};
  std::optional<std::string> category_id{};
  std::optional<std::string> timing{};  // "active" or "idle"; any other text matches nothing
  std::optional<std::string> project_id{};
  bool include_excluded = false;
  uint32_t offset = 0;
};

// The filter's JSON form: object or array, every key optional, named "struct SessionFilter"
// in refusals.
const json::RecordSpec<SessionFilter>& session_filter_spec();

// The eighteen columns every SessionRow query selects, in the record's key order; callers
// append their own WHERE/ORDER BY. Aliases: r (reported_sessions), s (sessions),
// a (applications), fs (the span at the session's start), p (the shown project).
extern const std::string_view kSessionRowSelect;

// Reads one row of kSessionRowSelect.
Result<SessionRow> map_session_row(const database::Statement& statement);

// Newest first (start, then id), at most `limit` rows after `offset`.
Result<std::vector<SessionRow>> query_session_history(database::Connection& db,
                                                      const SessionFilter& filter, int64_t limit);

// One session whatever its exclusion; kSessionNotFound when there is no such id.
Result<SessionRow> load_session_row(database::Connection& db, int64_t session_id);

// The `session_history` command body: one page of the list.
Result<std::vector<SessionRow>> session_history(Tracker& tracker, const SessionFilter& filter);

}  // namespace cutloom::tracker

namespace cutloom::json {
template <>
struct RecordOf<tracker::SessionFilter> {
  static const RecordSpec<tracker::SessionFilter>& spec() { return tracker::session_filter_spec(); }
};
}  // namespace cutloom::json
