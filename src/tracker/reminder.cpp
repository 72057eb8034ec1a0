#include "tracker/reminder.h"

#include <string>

namespace cutloom::tracker {

Result<std::optional<SessionRow>> find_unassigned_candidate(database::Connection& db, int64_t now,
                                                            int64_t after_id) {
  // The partial index holds exactly the sessions that pass the first four conditions,
  // newest first; naming it keeps the search on it (and on the floor) rather than on every
  // session without a project. Its condition is spelled with the literal 300.
  static_assert(kReminderActiveSeconds == 300);
  auto statement = db.prepare_cached(
      "SELECT s.id FROM sessions s INDEXED BY unassigned_session_candidates "
      "JOIN reported_sessions r ON r.id = s.id "
      "WHERE s.project_id IS NULL AND s.project_revision = 0 AND s.reminder_dismissed = 0 "
      "AND s.active_seconds >= 300 AND r.active_seconds >= ?2 AND r.excluded = 0 "
      "AND r.checkpoint_at >= ?1 AND s.id > ?3 ORDER BY s.id DESC LIMIT 1");
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, now - kReminderWindowSeconds));
  CUTLOOM_TRY(statement->bind(2, kReminderActiveSeconds));
  CUTLOOM_TRY(statement->bind(3, after_id));
  auto row = statement->step();
  if (!row) return fail(std::move(row).error());
  if (!*row) return std::optional<SessionRow>();
  const int64_t id = statement->column_int64(0);
  auto session = load_session_row(db, id);
  if (!session) return fail(std::move(session).error());
  return std::optional<SessionRow>(std::move(*session));
}

// The floor moves to just below the first session that is open or still in the window. From floor
// 10, with 11 closed and old and 12 open, it becomes 11. If 11 to 13 are all closed and old it
// becomes 13, the highest id. The outer MAX keeps it from dropping when the table is empty or its
// top ids are gone.
Result<ReminderFloor> advance_reminder_floor(database::Connection& db, ReminderFloor floor,
                                             int64_t now, uint64_t history_revision) {
  const int64_t window_start = now - kReminderWindowSeconds;
  // If the window start moves back from 5000 to 4000, a session with checkpoint 4500 counts again
  // although the floor may have passed it.
  if (floor.history_revision != history_revision || window_start < floor.window_start) {
    floor = ReminderFloor{history_revision, window_start, 0};
  }
  // A closed session's reported checkpoint never passes its recorded one (a trim only
  // ends it earlier), so once that is before the window the session is out for good.
  auto statement = CUTLOOM_TRY(db.prepare_cached(
      "SELECT MAX(?1, COALESCE((SELECT MIN(id) FROM sessions WHERE id > ?1 AND "
      "(ended_at IS NULL OR checkpoint_at >= ?2)) - 1, (SELECT MAX(id) FROM sessions), ?1))"));
  CUTLOOM_TRY(statement.bind(1, floor.below));
  CUTLOOM_TRY(statement.bind(2, window_start));
  if (!CUTLOOM_TRY(statement.step())) return fail("query returned no rows");
  floor.below = statement.column_int64(0);
  floor.window_start = window_start;
  return floor;
}

Result<std::optional<SessionRow>> current_unassigned_candidate(Tracker& tracker, int64_t now) {
  database::Connection& db = tracker.connection;
  tracker.reminder_floor = CUTLOOM_TRY(
      advance_reminder_floor(db, tracker.reminder_floor, now, tracker.live.history_revision));
  return find_unassigned_candidate(db, now, tracker.reminder_floor.below);
}

Result<std::optional<SessionRow>> check_unassigned_reminder(Tracker& tracker) {
  const Settings& settings = tracker.settings;
  if (!settings.tracking || settings.paused || !settings.unassigned_reminders) {
    return std::optional<SessionRow>();
  }
  database::Connection& db = tracker.connection;
  auto candidate = current_unassigned_candidate(tracker, tracker.clock->unix_seconds());
  if (!candidate || !*candidate) return candidate;

  auto last = db.prepare(
      "SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'last_unassigned_notified'");
  if (!last) return fail(std::move(last).error());
  auto row = last->step();
  if (!row) return fail(std::move(row).error());
  const int64_t announced = *row ? last->column_int64(0) : 0;
  if ((*candidate)->id <= announced) return std::optional<SessionRow>();

  auto store = db.prepare(
      "INSERT INTO settings (key, value) VALUES ('last_unassigned_notified', ?1) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!store) return fail(std::move(store).error());
  CUTLOOM_TRY(store->bind(1, std::to_string((*candidate)->id)));
  CUTLOOM_TRY(store->run());
  return candidate;
}

// The id must still be the newest candidate, so a request for 41 is refused once 42 qualifies.
Result<SessionRow> prepare_unassigned_session(Tracker& tracker, int64_t session_id) {
  database::Connection& db = tracker.connection;
  auto candidate = find_unassigned_candidate(db, tracker.clock->unix_seconds());
  if (!candidate) return fail(std::move(candidate).error());
  if (!*candidate || (*candidate)->id != session_id) {
    return fail(std::string(kReminderSessionChanged));
  }
  // A session that has already ended keeps its end and close reason.
  auto close = db.prepare(
      "UPDATE sessions SET ended_at = checkpoint_at, close_reason = 'assign' "
      "WHERE id = ?1 AND ended_at IS NULL");
  if (!close) return fail(std::move(close).error());
  CUTLOOM_TRY(close->bind(1, session_id));
  CUTLOOM_TRY(close->run());
  // Raised only if the update closed a session, so that state learnt from the earlier history is
  // discarded.
  if (db.changes() > 0) tracker.live.history_revision += 1;
  return load_session_row(db, session_id);
}

// An unknown id updates no row and is not reported as an error. The history revision stays, since
// a dismissal only removes a candidate and cannot make the floor wrong.
Status dismiss_unassigned_session(Tracker& tracker, int64_t session_id) {
  auto dismiss =
      tracker.connection.prepare("UPDATE sessions SET reminder_dismissed = 1 WHERE id = ?1");
  if (!dismiss) return fail(std::move(dismiss).error());
  CUTLOOM_TRY(dismiss->bind(1, session_id));
  return dismiss->run();
}

}  // namespace cutloom::tracker
