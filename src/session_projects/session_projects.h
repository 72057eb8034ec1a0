// Session project spans: how a finished session's recorded time is divided among
// projects, and moving a stretch of it to another project (or to none).
//
// A session never transferred has no stored spans: its one implicit span is the whole
// session under its own project_id. A transfer rewrites the session's spans in one
// transaction and raises its project_revision; the view reported_project_intervals
// applies them to every per-project figure. Stale pages are refused through the edit id
// and revision they saw. Everything runs on the tracker's connection with the tracker
// lock held by the caller; nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "database/sqlite.h"
#include "json/record.h"
#include "tracker/session_edits.h"
#include "tracker/tracker.h"

namespace cutloom::session_projects {

// The same sentences as the session edits give.
inline constexpr std::string_view kSessionOpen = tracker::kSessionStillOpen;
inline constexpr std::string_view kSessionChanged = tracker::kSessionChanged;
inline constexpr std::string_view kSessionExcluded = tracker::kTrimOfExcluded;
inline constexpr std::string_view kRangeOutside = "Укажите начало и конец в пределах сессии.";
inline constexpr std::string_view kNoRecordedTime = "В этом отрезке нет записанного времени.";

struct SessionProjectSpan {
  int64_t from = 0;
  int64_t to = 0;  // exclusive
  std::optional<std::string> project_id;

  friend bool operator==(const SessionProjectSpan&, const SessionProjectSpan&) = default;
};

struct Transfer {
  std::optional<int64_t> expected_edit_id;
  uint64_t expected_revision = 0;
  int64_t from = 0;
  int64_t to = 0;
  std::optional<std::string> project_id;

  friend bool operator==(const Transfer&, const Transfer&) = default;
};

const json::RecordSpec<SessionProjectSpan>& span_spec();
// Named "struct Transfer"; in array form all five values are needed.
const json::RecordSpec<Transfer>& transfer_spec();

struct ReportedSession {
  int64_t started_at = 0;
  std::optional<int64_t> recorded_end;  // sessions.ended_at
  std::optional<int64_t> reported_end;  // the trim end when trimmed
  std::optional<std::string> project_id;
  std::optional<int64_t> edit_id;
  bool excluded = false;
  uint64_t project_revision = 0;
};

Result<ReportedSession> load_reported_session(database::Connection& db, int64_t session_id);

// The stored spans in start order, or the one implicit span [start, end) of a session never
// transferred.
Result<std::vector<SessionProjectSpan>> load_spans_or_default(database::Connection& db,
                                                              int64_t session_id,
                                                              const ReportedSession& session,
                                                              int64_t end);

// Keeps the spans that start before `end`, each cut at `end`.
std::vector<SessionProjectSpan> clip_spans_to_end(std::vector<SessionProjectSpan> spans,
                                                  int64_t end);

// Whether a recorded interval of the session overlaps [from, to).
Result<bool> has_recorded_time(database::Connection& db, int64_t session_id, int64_t from,
                               int64_t to);

// The next span continues the last one: they touch and have the same project.
bool spans_mergeable(const SessionProjectSpan& last, const SessionProjectSpan& next);

// The spans of a finished session as the transfer dialog shows them (cut at a trim end).
Result<std::vector<SessionProjectSpan>> load_session_project_spans(database::Connection& db,
                                                                   int64_t session_id);

// The new list of spans once [transfer.from, transfer.to) belongs to its project: pure.
std::vector<SessionProjectSpan> transferred_spans(const std::vector<SessionProjectSpan>& current,
                                                  const Transfer& transfer);

// Checks, then rewrites the session's spans in one transaction (nothing when unchanged).
Status transfer_session_range(database::Connection& db, int64_t session_id,
                              const Transfer& transfer);

namespace bodies {
Result<std::vector<SessionProjectSpan>> session_project_spans(tracker::TrackerMutex& mutex,
                                                              int64_t id);
// Raises the history revision after every successful transfer, also an unchanged one.
Status transfer_session_time(tracker::TrackerMutex& mutex, int64_t id, Transfer transfer);
}  // namespace bodies

}  // namespace cutloom::session_projects

namespace cutloom::json {
template <>
struct RecordOf<session_projects::SessionProjectSpan> {
  static const RecordSpec<session_projects::SessionProjectSpan>& spec() {
    return session_projects::span_spec();
  }
};
template <>
struct RecordOf<session_projects::Transfer> {
  static const RecordSpec<session_projects::Transfer>& spec() {
    return session_projects::transfer_spec();
  }
};
}  // namespace cutloom::json

namespace cutloom::session_projects {
inline void to_json(json::OrderedValue& out, const SessionProjectSpan& value) {
  out = json::record_to_json(value, span_spec());
}
}  // namespace cutloom::session_projects
