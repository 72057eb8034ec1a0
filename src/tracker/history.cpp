#include "tracker/history.h"

#include <string>

namespace cutloom::tracker {

// The project shown is that of the span starting exactly at the reported start, and the session's
// own project when no such span exists. The CASE tests fs.session_id rather than fs.project_id so
// that a span without a project shows none instead of falling back. The last column is 1 when a
// span begins strictly inside the session: for a session from 100 to 400, spans at 100 and 250
// give 1, a single span at 100 gives 0.
const std::string_view kSessionRowSelect =
    "SELECT r.id, r.application_id, a.name, a.category_id, r.started_at, r.ended_at, "
    "r.total_seconds, r.active_seconds, r.idle_seconds, r.launch_source, r.close_reason, "
    "CASE WHEN fs.session_id IS NULL THEN r.project_id ELSE fs.project_id END, p.name, "
    "r.edit_id, r.excluded, r.original_ended_at, s.project_revision, "
    "EXISTS (SELECT 1 FROM session_project_spans x WHERE x.session_id = r.id "
    "AND x.started_at > r.started_at AND x.started_at < r.checkpoint_at) "
    "FROM reported_sessions r "
    "JOIN sessions s ON s.id = r.id "
    "JOIN applications a ON a.id = r.application_id "
    "LEFT JOIN session_project_spans fs ON fs.session_id = r.id AND fs.started_at = r.started_at "
    "LEFT JOIN projects p ON p.id = "
    "CASE WHEN fs.session_id IS NULL THEN r.project_id ELSE fs.project_id END ";

namespace {

// One statement serves every combination: each condition passes when its parameter is
// null. Parameters: from, to, appId, categoryId, timing, projectId, includeExcluded,
// limit, offset.
constexpr std::string_view kHistoryFilter =
    "WHERE (?1 IS NULL OR r.checkpoint_at >= ?1) "
    "AND (?2 IS NULL OR r.started_at < ?2) "
    "AND (?3 IS NULL OR r.application_id = ?3) "
    "AND (?4 IS NULL OR a.category_id = ?4) "
    "AND (?5 IS NULL OR (?5 = 'active' AND r.active_seconds > 0) "
    "OR (?5 = 'idle' AND r.idle_seconds > 0)) "
    "AND (?6 IS NULL OR (s.project_revision = 0 AND s.project_id = ?6) "
    "OR EXISTS (SELECT 1 FROM session_project_spans y WHERE y.session_id = r.id "
    "AND y.project_id = ?6 AND y.started_at < r.checkpoint_at "
    "AND (?1 IS NULL OR y.ended_at > ?1) AND (?2 IS NULL OR y.started_at < ?2))) "
    "AND (?7 <> 0 OR r.excluded = 0) "
    "ORDER BY r.started_at DESC, r.id DESC LIMIT ?8 OFFSET ?9";

}  // namespace

// The row limit is not a key here, so a request can move through the list by offset but cannot
// choose the page size; session_history supplies it.
const json::RecordSpec<SessionFilter>& session_filter_spec() {
  using json::field;
  namespace kind = json::kind;
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const json::RecordSpec<SessionFilter> spec(
      "struct SessionFilter",
      {
          field<&SessionFilter::from, kind::OptionalI64>("from"),
          field<&SessionFilter::to, kind::OptionalI64>("to"),
          field<&SessionFilter::app_id, kind::OptionalText>("appId"),
          field<&SessionFilter::category_id, kind::OptionalText>("categoryId"),
          field<&SessionFilter::timing, kind::OptionalText>("timing"),
          field<&SessionFilter::project_id, kind::OptionalText>("projectId"),
          field<&SessionFilter::include_excluded, kind::Bool>("includeExcluded"),
          field<&SessionFilter::offset, kind::U32>("offset"),
      });
  return spec;
}

// The keys pair with struct members, not with column numbers, so reordering them changes the JSON
// but not how map_session_row reads the query.
const json::RecordSpec<SessionRow>& record_spec(json::Of<SessionRow>) {
  using json::field;
  namespace kind = json::kind;
  static const json::RecordSpec<SessionRow> spec(
      "struct SessionRow",
      {
          field<&SessionRow::id, kind::I64>("id"),
          field<&SessionRow::app_id, kind::Text>("appId"),
          field<&SessionRow::app_name, kind::Text>("appName"),
          field<&SessionRow::category_id, kind::Text>("categoryId"),
          field<&SessionRow::started_at, kind::I64>("startedAt"),
          field<&SessionRow::ended_at, kind::OptionalI64>("endedAt"),
          field<&SessionRow::total_seconds, kind::I64>("totalSeconds"),
          field<&SessionRow::active_seconds, kind::I64>("activeSeconds"),
          field<&SessionRow::idle_seconds, kind::I64>("idleSeconds"),
          field<&SessionRow::launch_source, kind::Text>("launchSource"),
          field<&SessionRow::close_reason, kind::OptionalText>("closeReason"),
          field<&SessionRow::project_id, kind::OptionalText>("projectId"),
          field<&SessionRow::project_name, kind::OptionalText>("projectName"),
          field<&SessionRow::edit_id, kind::OptionalI64>("editId"),
          field<&SessionRow::excluded, kind::Bool>("excluded"),
          field<&SessionRow::original_ended_at, kind::OptionalI64>("originalEndedAt"),
          field<&SessionRow::project_revision, kind::U64>("projectRevision"),
          field<&SessionRow::split_project, kind::Bool>("splitProject"),
      });
  return spec;
}

Result<SessionRow> map_session_row(const database::Statement& s) {
  SessionRow row;
  row.id = CUTLOOM_TRY(s.integer_column(0));
  row.app_id = CUTLOOM_TRY(s.text_column(1));
  row.app_name = CUTLOOM_TRY(s.text_column(2));
  row.category_id = CUTLOOM_TRY(s.text_column(3));
  row.started_at = CUTLOOM_TRY(s.integer_column(4));
  row.ended_at = CUTLOOM_TRY(s.optional_integer_column(5));
  row.total_seconds = CUTLOOM_TRY(s.integer_column(6));
  row.active_seconds = CUTLOOM_TRY(s.integer_column(7));
  row.idle_seconds = CUTLOOM_TRY(s.integer_column(8));
  row.launch_source = CUTLOOM_TRY(s.text_column(9));
  row.close_reason = CUTLOOM_TRY(s.optional_text_column(10));
  row.project_id = CUTLOOM_TRY(s.optional_text_column(11));
  row.project_name = CUTLOOM_TRY(s.optional_text_column(12));
  row.edit_id = CUTLOOM_TRY(s.optional_integer_column(13));
  row.excluded = CUTLOOM_TRY(s.integer_column(14)) != 0;
  row.original_ended_at = CUTLOOM_TRY(s.optional_integer_column(15));
  const int64_t revision = CUTLOOM_TRY(s.integer_column(16));
  if (revision < 0) {
    return fail(
        "conversion error in column 16 (project_revision): integer out of range for an "
        "unsigned value");
  }
  row.project_revision = static_cast<uint64_t>(revision);
  row.split_project = CUTLOOM_TRY(s.integer_column(17)) != 0;
  return row;
}

// The range keeps sessions that overlap it, not just those that start in it. With from 1000 and to
// 2000, a session running from 900 to 1000 passes, since its checkpoint may equal the lower bound,
// while one starting at 2000 does not. A project filter matches the session's own project while
// its revision is 0, or any of its spans that lies in the range; a span must end after 1000, so
// one ending exactly there does not match.
Result<std::vector<SessionRow>> query_session_history(database::Connection& db,
                                                      const SessionFilter& filter, int64_t limit) {
  // The text does not depend on the filter, because an unset condition is bound as null and passes
  // by itself. One string therefore serves every call.
  static const std::string sql = std::string(kSessionRowSelect) + std::string(kHistoryFilter);
  auto statement = db.prepare_cached(sql);
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, filter.from));
  CUTLOOM_TRY(statement->bind(2, filter.to));
  CUTLOOM_TRY(statement->bind(3, filter.app_id));
  CUTLOOM_TRY(statement->bind(4, filter.category_id));
  CUTLOOM_TRY(statement->bind(5, filter.timing));
  CUTLOOM_TRY(statement->bind(6, filter.project_id));
  CUTLOOM_TRY(statement->bind(7, int64_t{filter.include_excluded ? 1 : 0}));
  // SQLite treats a negative LIMIT as no limit, so a caller passing one gets every matching row
  // after the offset.
  CUTLOOM_TRY(statement->bind(8, limit));
  CUTLOOM_TRY(statement->bind(9, int64_t{filter.offset}));
  std::vector<SessionRow> rows;
  // Each row is copied out before the next step, as the columns belong to the current row only. An
  // error midway drops the rows gathered so far.
  while (true) {
    auto more = statement->step();
    if (!more) return fail(std::move(more).error());
    if (!*more) return rows;
    auto row = map_session_row(*statement);
    if (!row) return fail(std::move(row).error());
    rows.push_back(std::move(*row));
  }
}

Result<SessionRow> load_session_row(database::Connection& db, int64_t session_id) {
  static const std::string sql = std::string(kSessionRowSelect) + "WHERE r.id = ?1";
  auto statement = db.prepare_cached(sql);
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, session_id));
  CUTLOOM_TRY(statement->step_to_row(kSessionNotFound));
  return map_session_row(*statement);
}

Result<std::vector<SessionRow>> session_history(Tracker& tracker, const SessionFilter& filter) {
  return query_session_history(tracker.connection, filter, kHistoryPageRows);
}

}  // namespace cutloom::tracker
