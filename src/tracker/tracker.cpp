#include "tracker/tracker.h"

#include <sqlite3.h>

#include "database/store.h"
#include "tracker/achievements.h"

namespace cutloom::tracker {

Result<StoredTrackerState> read_stored_tracker_state(database::Connection& connection,
                                                     const Clock& clock, bool learn_achievements) {
  auto settings = load_settings(connection);
  if (!settings) return fail(std::move(settings).error());
  auto project = active_project_id(connection);
  if (!project) return fail(std::move(project).error());
  // The one pass that reads the whole history, made here before anyone shares the
  // tracker; the tick's passes then read only what came since.
  Result<AchievementProgress> progress = AchievementProgress{};
  if (learn_achievements) {
    auto transaction = database::Transaction::begin(connection);
    if (!transaction) return fail(std::move(transaction).error());
    progress = award_achievements_with(connection, clock.unix_seconds(), {}, 0);
    if (!progress) return fail(std::move(progress).error());
    CUTLOOM_TRY(transaction->commit());
  }
  // Values an older version, a hand edit or a copy stored outside today's bounds are
  // brought into them here, in memory only: the stored text stays until the user saves.
  return StoredTrackerState{settings_within_bounds(std::move(*settings)), std::move(*project),
                            std::move(*progress)};
}

Result<Tracker> open_tracker(database::Connection connection, platform::HostPort& host,
                             const Clock& clock, bool learn_achievements) {
  // Returning early drops `connection`, which closes it.
  auto stored = CUTLOOM_TRY(read_stored_tracker_state(connection, clock, learn_achievements));
  Tracker tracker;
  tracker.achievement_progress = std::move(stored.achievement_progress);
  tracker.achievements_pending = !learn_achievements;
  tracker.settings = std::move(stored.settings);
  tracker.cached_active_project = std::move(stored.active_project);
  tracker.connection = std::move(connection);
  tracker.host = &host;
  tracker.clock = &clock;
  return tracker;
}

Result<TrackerGuard> lock_tracker(TrackerMutex& mutex) {
  auto guard = mutex.lock();
  if (!guard) return fail(std::string(kTrackerUnavailable));
  return std::move(*guard);
}

Status adopt_achievement_progress(TrackerMutex& mutex, const std::string& store_path) {
  uint64_t revision = 0;
  {
    auto guard = lock_tracker(mutex);
    if (!guard) return fail(std::move(guard).error());
    revision = (*guard)->live.history_revision;
  }
  // One read transaction: the progress describes one state of the store. An edit made
  // meanwhile shows in the latest edits it keeps, and the next pass reads that session
  // again.
  const auto learn = [&]() -> Result<AchievementProgress> {
    auto reader = CUTLOOM_TRY(database::Connection::open(store_path, SQLITE_OPEN_READONLY));
    auto transaction = CUTLOOM_TRY(database::Transaction::begin(reader));
    AchievementProgress progress;
    CUTLOOM_TRY(due_achievements(reader, progress, revision));
    CUTLOOM_TRY(transaction.commit());
    return progress;
  };
  auto learnt = learn();
  auto guard = lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  Tracker& tracker = **guard;
  if (!tracker.achievements_pending) return ok();  // a restore brought its own
  tracker.achievements_pending = false;
  if (!learnt) return fail(std::move(learnt).error());
  tracker.achievement_progress = std::move(*learnt);
  return ok();
}

Status close_tracker_on_exit(Tracker& tracker) {
  auto closed = database::close_open_sessions(tracker.connection, "exit");
  if (!closed) return fail(std::move(closed).error());
  tracker.achievements_pending = false;
  auto progress =
      award_achievements_with(tracker.connection, tracker.clock->unix_seconds(),
                              tracker.achievement_progress, tracker.live.history_revision);
  if (!progress) return fail(std::move(progress).error());
  tracker.achievement_progress = std::move(*progress);
  tracker.closed = true;
  return ok();
}

// The join drops a setting that names a missing or archived project, so that case, like an absent
// setting, gives an empty optional and not an error.
Result<std::optional<std::string>> active_project_id(database::Connection& connection) {
  auto statement = connection.prepare(
      "SELECT p.id FROM settings s JOIN projects p ON p.id = s.value "
      "WHERE s.key = 'active_project' AND p.archived_at IS NULL LIMIT 1");
  if (!statement) return fail(std::move(statement).error());
  auto row = statement->step();
  if (!row) return fail(std::move(row).error());
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(statement->column_text(0));
}

Result<ForegroundSession> load_foreground_session(database::Connection& connection,
                                                  std::string_view application_id) {
  auto statement = connection.prepare(
      "SELECT a.name, s.total_seconds FROM sessions s JOIN applications a "
      "ON a.id = s.application_id WHERE s.application_id = ?1 AND s.ended_at IS NULL");
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, application_id));
  CUTLOOM_TRY(statement->step_to_row("query returned no rows"));
  return ForegroundSession{statement->column_text(0), statement->column_int64(1)};
}

}  // namespace cutloom::tracker
