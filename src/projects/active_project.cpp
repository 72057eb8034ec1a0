/*
 * Keeps the stored active project, the open sessions and the tracker's cache in step. A change of
 * the choice and the closing of open sessions share one transaction, and a failing step returns
 * before the commit. The functions taking a Tracker call the ones taking a Connection first and
 * update the cache, flag and revision only after success, so a failed write leaves the state in
 * memory as it was.
 */
#include "projects/active_project.h"

#include <utility>

#include "database/store.h"
#include "projects/projects.h"

namespace cutloom::projects {
namespace {

constexpr std::string_view kCloseReason = "project";

// Binds text to ?1 and, when given, number to ?2, so the SQL must number its parameters that way.
Status run_statement(database::Connection& db, std::string_view sql, std::string_view text,
                     std::optional<int64_t> number = std::nullopt) {
  auto statement = db.prepare(sql);
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, text));
  if (number) CUTLOOM_TRY(statement->bind(2, *number));
  return statement->run();
}

Status write_choice(database::Connection& db, const std::optional<std::string>& id,
                    int64_t now_millis) {
  // No active project is kept as a missing row, not as an empty value.
  if (!id) {
    auto deleted = db.exec("DELETE FROM settings WHERE key = 'active_project'");
    if (!deleted) return deleted;
    return ok();
  }
  // Checked first, so a refused project leaves both the setting and last_used_at unwritten.
  CUTLOOM_TRY(ensure_project_trackable(db, *id));
  CUTLOOM_TRY(run_statement(db,
                            "INSERT INTO settings (key, value) VALUES ('active_project', ?1) "
                            "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                            *id));
  return run_statement(db, "UPDATE projects SET last_used_at = ?2 WHERE id = ?1", *id, now_millis);
}

// Whether the active project changed on the store's side: clears the cache and tells the
// tick and the pages.
void note_switch(tracker::Tracker& tracker, std::optional<std::string> id) {
  tracker.cached_active_project = std::move(id);
  tracker.project_switched = true;
  tracker.live.history_revision += 1;
}

}  // namespace

Status select_active_project(database::Connection& db, const std::optional<std::string>& id,
                             int64_t now_millis) {
  auto transaction = database::Transaction::begin(db);
  if (!transaction) return fail(std::move(transaction).error());
  CUTLOOM_TRY(write_choice(db, id, now_millis));
  auto closed = database::close_open_sessions(db, kCloseReason);
  if (!closed) return fail(std::move(closed).error());
  return transaction->commit();
}

Status set_active_project(tracker::Tracker& tracker, const std::optional<std::string>& id) {
  // Choosing the current project again ends here, so its open sessions are not closed and
  // last_used_at stays.
  if (tracker.cached_active_project == id) return ok();
  CUTLOOM_TRY(select_active_project(tracker.connection, id, tracker.clock->unix_millis()));
  note_switch(tracker, id);
  return ok();
}

Result<std::vector<RecentProject>> list_recent_projects(database::Connection& db) {
  // Comparisons sort as 0 or 1, so the active project (IS NOT gives 0) leads, and rows without a
  // last use follow those with one. Without a stored choice the subquery is NULL, IS NOT gives 1
  // for each id, and last use decides.
  auto statement = db.prepare_cached(
      "SELECT p.id, p.name FROM projects p WHERE p.archived_at IS NULL "
      "ORDER BY p.id IS NOT (SELECT value FROM settings WHERE key = 'active_project'), "
      "p.last_used_at IS NULL, p.last_used_at DESC, p.rowid DESC LIMIT 5");
  if (!statement) return fail(std::move(statement).error());
  std::vector<RecentProject> recent;
  while (true) {
    auto row = statement->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) break;
    recent.push_back(RecentProject{statement->column_text(0), statement->column_text(1)});
  }
  return recent;
}

Result<bool> archive_project(database::Connection& db, std::string_view id, bool archived,
                             int64_t now_seconds) {
  auto transaction = database::Transaction::begin(db);
  if (!transaction) return fail(std::move(transaction).error());
  CUTLOOM_TRY(ensure_project_exists(db, id));
  bool cleared = false;
  if (archived) {
    // COALESCE keeps an earlier time: archived at 100 and again at 200, the project stays at 100.
    CUTLOOM_TRY(run_statement(
        db, "UPDATE projects SET archived_at = COALESCE(archived_at, ?2) WHERE id = ?1", id,
        now_seconds));
    CUTLOOM_TRY(
        run_statement(db, "DELETE FROM settings WHERE key = 'active_project' AND value = ?1", id));
    // changes() counts the rows of the latest statement, so it must be read right after the
    // DELETE: 1 if this project was active, 0 if not.
    cleared = db.changes() > 0;
    if (cleared) {
      auto closed = database::close_open_sessions(db, kCloseReason);
      if (!closed) return fail(std::move(closed).error());
    }
  } else {
    CUTLOOM_TRY(run_statement(db, "UPDATE projects SET archived_at = NULL WHERE id = ?1", id));
  }
  CUTLOOM_TRY(transaction->commit());
  return cleared;
}

Status set_project_archived(tracker::Tracker& tracker, std::string_view id, bool archived) {
  auto cleared = archive_project(tracker.connection, id, archived, tracker.clock->unix_seconds());
  if (!cleared) return fail(std::move(cleared).error());
  if (*cleared) note_switch(tracker, std::nullopt);
  return ok();
}

}  // namespace cutloom::projects
