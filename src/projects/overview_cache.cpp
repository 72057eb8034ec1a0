#include "projects/overview_cache.h"

#include <chrono>
#include <thread>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <utility>

#include "common/calendar.h"

namespace cutloom::projects {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The rows of reported_project_intervals in state 1 whose recorded interval starts in
// [?1, ?2), grouped by the local date of that start and by project. Read through
// session_intervals_start; the latest edit excludes or trims as in reported_intervals.
constexpr std::string_view kProjectActiveBetweenSql = R"sql(
SELECT day, project_id, SUM(seconds) FROM (
  SELECT date(i.started_at, 'unixepoch', 'localtime') AS day, s.project_id AS project_id,
         CASE WHEN e.trim_end IS NULL THEN i.ended_at ELSE MIN(i.ended_at, e.trim_end) END
           - i.started_at AS seconds
  FROM session_intervals i INDEXED BY session_intervals_start
  JOIN sessions s ON s.id = i.session_id
  LEFT JOIN session_edits e ON e.id = (
    SELECT latest.id FROM session_edits latest
    WHERE latest.session_id = i.session_id ORDER BY latest.id DESC LIMIT 1)
  WHERE i.started_at >= ?1 AND i.started_at < ?2 AND i.state = 1
    AND s.project_revision = 0 AND s.project_id IS NOT NULL
    AND COALESCE(e.excluded, 0) = 0 AND (e.trim_end IS NULL OR i.started_at < e.trim_end)
  UNION ALL
  SELECT date(i.started_at, 'unixepoch', 'localtime'), p.project_id,
         MIN(CASE WHEN e.trim_end IS NULL THEN i.ended_at ELSE MIN(i.ended_at, e.trim_end) END,
             p.ended_at) - MAX(i.started_at, p.started_at)
  FROM session_intervals i INDEXED BY session_intervals_start
  JOIN sessions s ON s.id = i.session_id
  JOIN session_project_spans p ON p.session_id = i.session_id
  LEFT JOIN session_edits e ON e.id = (
    SELECT latest.id FROM session_edits latest
    WHERE latest.session_id = i.session_id ORDER BY latest.id DESC LIMIT 1)
  WHERE i.started_at >= ?1 AND i.started_at < ?2 AND i.state = 1
    AND s.project_revision > 0 AND p.project_id IS NOT NULL
    AND COALESCE(e.excluded, 0) = 0 AND (e.trim_end IS NULL OR i.started_at < e.trim_end)
    AND i.started_at < p.ended_at
    AND p.started_at < CASE WHEN e.trim_end IS NULL THEN i.ended_at
                            ELSE MIN(i.ended_at, e.trim_end) END
)
GROUP BY day, project_id
)sql";

// The first instant at which an open session may still change: the start of its last
// interval (the tick extends that one or adds later ones).
constexpr std::string_view kOpenBoundarySql = R"sql(
SELECT MIN(COALESCE((SELECT i.started_at FROM session_intervals i
                     WHERE i.session_id = s.id ORDER BY i.ended_at DESC LIMIT 1),
                    s.started_at))
FROM sessions s WHERE s.ended_at IS NULL
)sql";

// One mark per session. The scalar MAX would be NULL for an open session without the COALESCE,
// which falls back to the checkpoint. The edit id is NULL as long as the session has no edits.
constexpr std::string_view kMarksSql = R"sql(
SELECT s.id, s.started_at, MAX(s.checkpoint_at, COALESCE(s.ended_at, s.checkpoint_at)),
       (SELECT MAX(e.id) FROM session_edits e WHERE e.session_id = s.id), s.project_revision
FROM sessions s
)sql";

// What the C library's local time currently means; changes with TZ and tzset().
std::string zone_fingerprint() {
  // An unset TZ reads as an empty one; the offset and the two zone names that follow still show a
  // changed system zone. The days are keyed by local date, so a different result makes refresh
  // rebuild them.
  const char* tz = std::getenv("TZ");
  std::string out = tz ? tz : "";
  out += '|';
  out += std::to_string(timezone);
  out += '|';
  out += tzname[0] ? tzname[0] : "";
  out += '|';
  out += tzname[1] ? tzname[1] : "";
  return out;
}

int64_t day_start(int64_t instant) {
  return calendar::start_of_local_date(calendar::local_date(instant));
}

// The smallest instant has no calendar date; the empty text sorts before any date, so a range from
// kMin begins at the first stored day.
std::string date_text(int64_t instant) {
  return instant == kMin ? std::string() : calendar::format_date(calendar::local_date(instant));
}

}  // namespace

// Sessions with project revision 0 count for their own project; the others are split over their
// project spans. For an interval from 100 to 200, a span from 150 to 300 and a trim at 180, the
// span's project gets 180 - 150 = 30 seconds. An interval counts wholly for the local date on
// which it starts, even if it runs past midnight.
Result<std::vector<ProjectDayActive>> project_active_between(database::Connection& db, int64_t from,
                                                             int64_t to) {
  auto statement = db.prepare_cached(kProjectActiveBetweenSql);
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, from));
  CUTLOOM_TRY(statement->bind(2, to));
  std::vector<ProjectDayActive> rows;
  while (true) {
    auto row = statement->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return rows;
    rows.push_back(
        {statement->column_text(0), statement->column_text(1), statement->column_int64(2)});
  }
}

// Gives a local midnight, today's at the latest. If the last interval of an open session began
// yesterday at 23:50, the result is yesterday's midnight, and both days are read live.
Result<int64_t> OverviewCache::open_boundary(database::Connection& db, int64_t now) const {
  const int64_t today = day_start(now);
  auto statement = db.prepare_cached(kOpenBoundarySql);
  if (!statement) return fail(std::move(statement).error());
  auto row = statement->step();
  if (!row) return fail(std::move(row).error());
  // MIN over no open sessions still gives one row, holding NULL; then today's midnight is the
  // boundary.
  if (!*row || statement->column_is_null(0)) return today;
  const int64_t open = statement->column_int64(0);
  return open < today ? day_start(open) : today;
}

Result<std::map<int64_t, OverviewCache::SessionMark>> OverviewCache::read_marks(
    database::Connection& db) const {
  auto statement = db.prepare_cached(kMarksSql);
  if (!statement) return fail(std::move(statement).error());
  std::map<int64_t, SessionMark> marks;
  while (true) {
    auto row = statement->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return marks;
    // The hint at the end makes the insert cheap when ids arrive in ascending order; the map comes
    // out the same in any order.
    marks.emplace_hint(
        marks.end(), statement->column_int64(0),
        SessionMark{statement->column_int64(1), statement->column_int64(2),
                    statement->column_optional_int64(3), statement->column_int64(4)});
  }
}

// Both ends must be local midnights (or kMin): whole days are erased by date, so a range starting
// at noon would lose that day's morning.
Status OverviewCache::recompute_days(database::Connection& db, int64_t from, int64_t to) {
  // The usual case between two polls, when the boundary has not moved.
  if (from >= to) return ok();
  auto rows = database::daily_statistics_between(db, from, to);
  if (!rows) return fail(std::move(rows).error());
  auto active = project_active_between(db, from, to);
  if (!active) return fail(std::move(active).error());
  // Erased after both reads have succeeded, so a failure leaves the old days in place. The date
  // keys must sort as text in calendar order. Erasing first also lets the += below start from
  // zero, so running the same range twice gives the same sums.
  days_.erase(days_.lower_bound(date_text(from)), days_.lower_bound(date_text(to)));
  for (auto& row : *rows) days_[row.date].rows.push_back(std::move(row));
  for (auto& row : *active) days_[row.date].project_active[row.project_id] += row.active_seconds;
  days_computed_ += 1;
  return ok();
}

Status OverviewCache::rebuild(database::Connection& db, int64_t boundary) {
  // Cleared first, so that a failure further down makes the next refresh rebuild again and not
  // trust half-filled days.
  valid_ = false;
  days_.clear();
  CUTLOOM_TRY(recompute_days(db, kMin, boundary));
  auto marks = read_marks(db);
  if (!marks) return fail(std::move(marks).error());
  marks_ = std::move(*marks);
  boundary_ = boundary;
  return ok();
}

// Compares the stored marks with fresh ones and recomputes the days of sessions that are new or
// have another latest edit or project revision. A first edit counts too, since no id differs from
// any id.
Status OverviewCache::recompute_changed_sessions(database::Connection& db) {
  auto marks = read_marks(db);
  if (!marks) return fail(std::move(marks).error());
  for (const auto& [id, mark] : *marks) {
    auto old = marks_.find(id);
    if (old != marks_.end() && old->second.edit_id == mark.edit_id &&
        old->second.project_revision == mark.project_revision) {
      continue;
    }
    // Such a session lies wholly in the open range, which is not stored.
    if (mark.started_at >= boundary_) continue;
    // The end is exclusive, so it is the midnight after the last activity. A session from Monday
    // 23:30 to Tuesday 00:20 recomputes Monday and Tuesday, but nothing from the boundary on.
    const int64_t end = std::min(boundary_, calendar::next_local_midnight(mark.last_at));
    CUTLOOM_TRY(recompute_days(db, day_start(mark.started_at), end));
  }
  marks_ = std::move(*marks);
  return ok();
}

Status OverviewCache::refresh(database::Connection& db, const tracker::LiveStatus& live,
                              int64_t now) {
  auto done = refresh_some(db, live, now, std::nullopt);
  if (!done) return fail(std::move(done).error());
  return ok();
}

Result<bool> OverviewCache::refresh_some(database::Connection& db, const tracker::LiveStatus& live,
                                         int64_t now, std::optional<int> days) {
  const std::string zone = zone_fingerprint();
  // A restore raises all three revisions at once; nothing else does.
  const bool restored = live.history_revision != history_revision_ &&
                        live.library_revision != library_revision_ &&
                        live.settings_revision != settings_revision_;
  auto boundary = open_boundary(db, now);
  if (!boundary) return fail(std::move(boundary).error());
  const bool anew = !valid_ || store_ != db.handle() || restored || zone != zone_ ||
                    now < last_now_ || *boundary < boundary_;
  int64_t until = *boundary;
  if (days) {
    int64_t from = boundary_;
    if (anew) {
      auto first = db.query_int64("SELECT MIN(started_at) FROM session_intervals");
      if (!first) return fail(std::move(first).error());
      from = *first == 0 ? *boundary : day_start(*first);
    }
    if (from < *boundary) {
      until = std::min(*boundary, calendar::start_of_local_date(
                                      calendar::add_days(calendar::local_date(from), *days)));
    }
  }
  if (anew) {
    CUTLOOM_TRY(rebuild(db, until));
  } else {
    if (live.history_revision != history_revision_) CUTLOOM_TRY(recompute_changed_sessions(db));
    CUTLOOM_TRY(recompute_days(db, boundary_, until));
    boundary_ = until;
  }
  valid_ = true;
  store_ = db.handle();
  library_revision_ = live.library_revision;
  settings_revision_ = live.settings_revision;
  history_revision_ = live.history_revision;
  zone_ = zone;
  last_now_ = now;
  today_end_ = calendar::next_local_midnight(now);
  return until == *boundary;
}

Result<std::vector<database::DailyStatistic>> OverviewCache::daily(database::Connection& db) const {
  auto open = database::daily_statistics_between(db, boundary_, today_end_);
  if (!open) return fail(std::move(open).error());
  std::vector<database::DailyStatistic> rows;
  for (const auto& [date, day] : days_) rows.insert(rows.end(), day.rows.begin(), day.rows.end());
  rows.insert(rows.end(), std::make_move_iterator(open->begin()),
              std::make_move_iterator(open->end()));
  return rows;
}

Result<int64_t> OverviewCache::project_active_seconds(database::Connection& db,
                                                      const std::string& project_id) const {
  int64_t total = 0;
  for (const auto& [date, day] : days_) {
    auto found = day.project_active.find(project_id);
    if (found != day.project_active.end()) total += found->second;
  }
  auto open = project_active_between(db, boundary_, today_end_);
  if (!open) return fail(std::move(open).error());
  for (const auto& row : *open) {
    if (row.project_id == project_id) total += row.active_seconds;
  }
  return total;
}

Status OverviewCache::refresh_finished(database::Connection& db, uint64_t history_revision) {
  // The count and the newest id catch a finished session without a change of revision. Finishing
  // an older session may leave the newest id as it was, but the count goes up. An aggregate
  // without GROUP BY always gives a row, also for an empty table.
  auto key = db.prepare_cached(
      "SELECT COUNT(*), COALESCE(MAX(id), 0) FROM sessions WHERE ended_at IS NOT NULL");
  if (!key) return fail(std::move(key).error());
  auto row = key->step();
  if (!row) return fail(std::move(row).error());
  const int64_t count = key->column_int64(0);
  const int64_t newest = key->column_int64(1);
  key->reset();
  if (finished_valid_ && finished_store_ == db.handle() && finished_revision_ == history_revision &&
      finished_count_ == count && finished_newest_ == newest) {
    return ok();
  }
  // From here the stored lists are replaced; if a read fails midway, the next call does not take
  // them for current.
  finished_valid_ = false;
  auto sums = db.prepare_cached(
      "SELECT application_id, SUM(total_seconds), SUM(active_seconds), SUM(idle_seconds), "
      "COUNT(*) FROM reported_sessions WHERE excluded = 0 AND original_ended_at IS NOT NULL "
      "GROUP BY application_id");
  if (!sums) return fail(std::move(sums).error());
  finished_sums_.clear();
  while (true) {
    auto next = sums->step();
    if (!next) return fail(std::move(next).error());
    if (!*next) break;
    finished_sums_.emplace(sums->column_text(0),
                           SessionSums{sums->column_int64(1), sums->column_int64(2),
                                       sums->column_int64(3), sums->column_int64(4)});
  }
  auto longest = db.prepare_cached(
      "SELECT id FROM reported_sessions WHERE ended_at IS NOT NULL AND excluded = 0 "
      "AND total_seconds > 0 ORDER BY total_seconds DESC LIMIT 5");
  if (!longest) return fail(std::move(longest).error());
  longest_ids_.clear();
  while (true) {
    auto next = longest->step();
    if (!next) return fail(std::move(next).error());
    if (!*next) break;
    longest_ids_.push_back(longest->column_int64(0));
  }
  // Set once both lists are complete, together with the key that the next call compares.
  finished_valid_ = true;
  finished_store_ = db.handle();
  finished_revision_ = history_revision;
  finished_count_ = count;
  finished_newest_ = newest;
  return ok();
}

Status warm_overview_cache(tracker::TrackerMutex& mutex, OverviewCache& cache) {
  // About a month of a busy history is a few milliseconds of reading.
  constexpr int kDaysPerHold = 30;
  while (true) {
    {
      auto guard = tracker::lock_tracker(mutex);
      if (!guard) return fail(std::move(guard).error());
      tracker::Tracker& tracker = **guard;
      auto done = cache.refresh_some(tracker.connection, tracker.live,
                                     tracker.clock->unix_seconds(), kDaysPerHold);
      if (!done) return fail(std::move(done).error());
      if (*done) return ok();
    }
    // The lock is not fair: without a pause this thread would take it straight back
    // from a waiter that was woken for it.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

}  // namespace cutloom::projects
