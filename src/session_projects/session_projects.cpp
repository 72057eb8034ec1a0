#include "session_projects/session_projects.h"

#include <algorithm>
#include <utility>

#include "projects/projects.h"
#include "tracker/history.h"

namespace cutloom::session_projects {
namespace {

using json::field;
using json::Missing;
namespace kind = json::kind;

// load_reported_session reads these columns by position, so their order must change in both places
// together.
constexpr std::string_view kReportedSessionSql =
    "SELECT r.started_at, r.original_ended_at, r.ended_at, s.project_id, r.edit_id, r.excluded, "
    "s.project_revision FROM reported_sessions r JOIN sessions s ON s.id = r.id WHERE r.id = ?1";

Result<std::vector<SessionProjectSpan>> query_span_rows(database::Connection& db,
                                                        int64_t session_id) {
  auto statement = db.prepare_cached(
      "SELECT started_at, ended_at, project_id FROM session_project_spans "
      "WHERE session_id = ?1 ORDER BY started_at");
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, session_id));
  std::vector<SessionProjectSpan> spans;
  while (true) {
    auto row = statement->step();
    if (!row) return fail(std::move(row).error());
    // A successful step without a row marks the end of the result; a failed step has already
    // returned above.
    if (!*row) break;
    spans.push_back(SessionProjectSpan{statement->column_int64(0), statement->column_int64(1),
                                       statement->column_optional_text(2)});
  }
  return spans;
}

// Replaces all stored spans of the session and raises its revision. It must run inside the
// caller's transaction, because the old rows are deleted before the new ones go in.
Status write_spans(database::Connection& db, int64_t session_id,
                   const std::vector<SessionProjectSpan>& spans) {
  auto removed = db.prepare("DELETE FROM session_project_spans WHERE session_id = ?1");
  if (!removed) return fail(std::move(removed).error());
  CUTLOOM_TRY(removed->bind(1, session_id));
  CUTLOOM_TRY(removed->run());
  auto insert = db.prepare(
      "INSERT INTO session_project_spans (session_id, started_at, ended_at, project_id) "
      "VALUES (?1, ?2, ?3, ?4)");
  if (!insert) return fail(std::move(insert).error());
  for (const auto& span : spans) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
    // round starts with a reset.
    insert->reset();
    CUTLOOM_TRY(insert->bind(1, session_id));
    CUTLOOM_TRY(insert->bind(2, span.from));
    CUTLOOM_TRY(insert->bind(3, span.to));
    CUTLOOM_TRY(insert->bind(4, span.project_id));
    CUTLOOM_TRY(insert->run());
  }
  // Raising the revision from 0 is also what makes load_spans_or_default read the stored rows from
  // now on.
  auto raise =
      db.prepare("UPDATE sessions SET project_revision = project_revision + 1 WHERE id = ?1");
  if (!raise) return fail(std::move(raise).error());
  CUTLOOM_TRY(raise->bind(1, session_id));
  return raise->run();
}

// Steps 2 to 8 of a transfer: what the page saw must still hold, and the range must make
// sense for this session.
Result<ReportedSession> check_transfer(database::Connection& db, int64_t session_id,
                                       const Transfer& transfer) {
  auto session = load_reported_session(db, session_id);
  if (!session) return session;
  if (!session->recorded_end) return fail(std::string(kSessionOpen));
  // The revision reveals another transfer, the edit id another edit. Both are compared exactly:
  // for a session without an edit, the expected id must be empty too.
  if (session->project_revision != transfer.expected_revision ||
      session->edit_id != transfer.expected_edit_id) {
    return fail(std::string(kSessionChanged));
  }
  if (session->excluded) return fail(std::string(kSessionExcluded));
  // A trim end of an open session cannot exist here: the recorded end is set.
  const int64_t reported_end = session->reported_end.value_or(*session->recorded_end);
  // With a session from 100 to 500 trimmed to 400, the range 350 to 450 is refused and 350 to 400
  // accepted. Empty and reversed ranges fail as well.
  if (transfer.from < session->started_at || transfer.to > reported_end ||
      transfer.from >= transfer.to) {
    return fail(std::string(kRangeOutside));
  }
  // No project id means the time is taken from any project, so there is nothing to look up.
  if (transfer.project_id) CUTLOOM_TRY(projects::ensure_project_exists(db, *transfer.project_id));
  auto recorded = has_recorded_time(db, session_id, transfer.from, transfer.to);
  if (!recorded) return fail(std::move(recorded).error());
  if (!*recorded) return fail(std::string(kNoRecordedTime));
  return session;
}

}  // namespace

const json::RecordSpec<SessionProjectSpan>& record_spec(json::Of<SessionProjectSpan>) {
  static const json::RecordSpec<SessionProjectSpan> spec(
      "struct SessionProjectSpan",
      {
          field<&SessionProjectSpan::from, kind::I64>("from"),
          field<&SessionProjectSpan::to, kind::I64>("to"),
          field<&SessionProjectSpan::project_id, kind::OptionalText>("projectId"),
      });
  return spec;
}

const json::RecordSpec<Transfer>& record_spec(json::Of<Transfer>) {
  static const json::RecordSpec<Transfer> spec(
      "struct Transfer",
      {
          field<&Transfer::expected_edit_id, kind::OptionalI64>("expectedEditId",
                                                                Missing::kAbsentInObject),
          field<&Transfer::expected_revision, kind::U64>("expectedRevision", Missing::kRequired),
          field<&Transfer::from, kind::I64>("from", Missing::kRequired),
          field<&Transfer::to, kind::I64>("to", Missing::kRequired),
          field<&Transfer::project_id, kind::OptionalText>("projectId", Missing::kAbsentInObject),
      });
  return spec;
}

Result<ReportedSession> load_reported_session(database::Connection& db, int64_t session_id) {
  auto statement = db.prepare_cached(kReportedSessionSql);
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, session_id));
  CUTLOOM_TRY(statement->step_to_row(tracker::kSessionNotFound));
  ReportedSession session;
  session.started_at = statement->column_int64(0);
  session.recorded_end = statement->column_optional_int64(1);
  session.reported_end = statement->column_optional_int64(2);
  session.project_id = statement->column_optional_text(3);
  session.edit_id = statement->column_optional_int64(4);
  session.excluded = statement->column_int64(5) != 0;
  session.project_revision = static_cast<uint64_t>(statement->column_int64(6));
  return session;
}

Result<std::vector<SessionProjectSpan>> load_spans_or_default(database::Connection& db,
                                                              int64_t session_id,
                                                              const ReportedSession& session,
                                                              int64_t end) {
  // The implicit span is built from the caller's end, whereas stored spans come back as written
  // and may reach past that end.
  if (session.project_revision == 0) {
    return std::vector<SessionProjectSpan>{{session.started_at, end, session.project_id}};
  }
  return query_span_rows(db, session_id);
}

std::vector<SessionProjectSpan> clip_spans_to_end(std::vector<SessionProjectSpan> spans,
                                                  int64_t end) {
  // Spans starting at or after the end go first; cutting them instead would leave them empty or
  // reversed. With spans 0 to 50 and 50 to 90, an end of 70 shortens the second to 50 to 70, and
  // an end of 50 drops it.
  std::erase_if(spans, [&](const SessionProjectSpan& span) { return span.from >= end; });
  for (auto& span : spans) span.to = std::min(span.to, end);
  return spans;
}

Result<bool> has_recorded_time(database::Connection& db, int64_t session_id, int64_t from,
                               int64_t to) {
  // Two half-open ranges overlap when each starts before the other ends. An interval from 100 to
  // 200 does not count for the range 200 to 300, because 200 > 200 is false.
  auto statement = db.prepare_cached(
      "SELECT EXISTS (SELECT 1 FROM session_intervals WHERE session_id = ?1 "
      "AND started_at < ?3 AND ended_at > ?2)");
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, session_id));
  CUTLOOM_TRY(statement->bind(2, from));
  CUTLOOM_TRY(statement->bind(3, to));
  auto row = statement->step();
  if (!row) return fail(std::move(row).error());
  return *row && statement->column_int64(0) != 0;
}

bool spans_mergeable(const SessionProjectSpan& last, const SessionProjectSpan& next) {
  return last.to == next.from && last.project_id == next.project_id;
}

Result<std::vector<SessionProjectSpan>> load_session_project_spans(database::Connection& db,
                                                                   int64_t session_id) {
  auto session = load_reported_session(db, session_id);
  if (!session) return fail(std::move(session).error());
  if (!session->reported_end) return fail(std::string(kSessionOpen));
  // Clipping still follows because stored spans can cover time beyond a trim end.
  auto spans = load_spans_or_default(db, session_id, *session, *session->reported_end);
  if (!spans) return spans;
  return clip_spans_to_end(std::move(*spans), *session->reported_end);
}

std::vector<SessionProjectSpan> transferred_spans(const std::vector<SessionProjectSpan>& current,
                                                  const Transfer& transfer) {
  // The transferred range is laid down first, then each current span adds what sticks out on
  // either side. With 0 to 100 in A and 40 to 60 moved to B, the pieces are 40 to 60 in B, 0 to 40
  // in A and 60 to 100 in A. A span wholly inside the range adds nothing, and one around it adds
  // two pieces.
  std::vector<SessionProjectSpan> pieces{{transfer.from, transfer.to, transfer.project_id}};
  for (const auto& span : current) {
    if (span.from < transfer.from) {
      pieces.push_back({span.from, std::min(span.to, transfer.from), span.project_id});
    }
    if (span.to > transfer.to) {
      pieces.push_back({std::max(transfer.to, span.from), span.to, span.project_id});
    }
  }
  // Merging compares only neighbours, so the pieces must be in start order first.
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const auto& a, const auto& b) { return a.from < b.from; });
  std::vector<SessionProjectSpan> merged;
  for (auto& piece : pieces) {
    if (!merged.empty() && spans_mergeable(merged.back(), piece)) {
      // Extending the last span joins pieces that touch and share a project. Moving 40 to 60 back
      // to A in the example above gives one span from 0 to 100 again.
      merged.back().to = piece.to;
    } else {
      merged.push_back(std::move(piece));
    }
  }
  return merged;
}

Status transfer_session_range(database::Connection& db, int64_t session_id,
                              const Transfer& transfer) {
  // Begun before the checks, so the session is checked, read and rewritten within the same
  // transaction.
  auto transaction = database::Transaction::begin(db);
  if (!transaction) return fail(std::move(transaction).error());
  auto session = check_transfer(db, session_id, transfer);
  if (!session) return fail(std::move(session).error());
  // The recorded end is used here, not the trimmed one, so the implicit span covers the whole
  // recording and time beyond a trim keeps its project in the stored list.
  auto current = load_spans_or_default(db, session_id, *session, *session->recorded_end);
  if (!current) return fail(std::move(current).error());
  auto merged = transferred_spans(*current, transfer);
  // Nothing is written and the revision stays the same, so the revision a page holds remains
  // current. A session without stored spans also stays that way.
  if (merged == *current) return transaction->commit();
  CUTLOOM_TRY(write_spans(db, session_id, merged));
  return transaction->commit();
}

namespace bodies {

Result<std::vector<SessionProjectSpan>> session_project_spans(tracker::TrackerMutex& mutex,
                                                              int64_t id) {
  // The guard lives until the function returns, so the lock covers the whole query.
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  return load_session_project_spans((*guard)->connection, id);
}

Status transfer_session_time(tracker::TrackerMutex& mutex, int64_t id, Transfer transfer) {
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  // A refused or failed transfer returns here, before the history revision is raised.
  CUTLOOM_TRY(transfer_session_range((*guard)->connection, id, transfer));
  (*guard)->live.history_revision += 1;
  return ok();
}

}  // namespace bodies
}  // namespace cutloom::session_projects
