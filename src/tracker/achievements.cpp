#include "tracker/achievements.h"

#include <array>
#include <limits>
#include <string_view>

namespace cutloom::tracker {
namespace {

// A sum over no rows is null, and null never meets a threshold. Night hours are compared
// as text, "00" to "04": an interval that starts at 04:59:59 still counts.
//
// The statement runs every 30 s under the tracker lock, and the conditions over all
// intervals cost tens of milliseconds on a year of work. Each select therefore first asks
// whether its id is already stored (one primary-key probe): the insert would ignore the
// row anyway, and SQLite evaluates the uncorrelated condition only when it is reached.
constexpr std::string_view kAwardSql = R"sql(
INSERT OR IGNORE INTO achievements (achievement_id, unlocked_at)
SELECT 'first_render', ?1
WHERE NOT EXISTS (SELECT 1 FROM achievements WHERE achievement_id = 'first_render')
  AND (SELECT SUM(active_seconds) FROM reported_sessions
       WHERE excluded = 0 AND application_id = 'blender') >= 3600
UNION ALL
SELECT 'motion_addict', ?1
WHERE NOT EXISTS (SELECT 1 FROM achievements WHERE achievement_id = 'motion_addict')
  AND (SELECT SUM(active_seconds) FROM reported_sessions
       WHERE excluded = 0 AND application_id = 'adobe_after_effects') >= 360000
UNION ALL
SELECT 'master_editor', ?1
WHERE NOT EXISTS (SELECT 1 FROM achievements WHERE achievement_id = 'master_editor')
  AND (SELECT SUM(active_seconds) FROM reported_sessions
       WHERE excluded = 0 AND application_id = 'adobe_premiere') >= 1800000
UNION ALL
SELECT 'thousand_hours', ?1
WHERE NOT EXISTS (SELECT 1 FROM achievements WHERE achievement_id = 'thousand_hours')
  AND (SELECT SUM(active_seconds) FROM reported_sessions WHERE excluded = 0) >= 3600000
UNION ALL
SELECT 'multi_tool', ?1
WHERE NOT EXISTS (SELECT 1 FROM achievements WHERE achievement_id = 'multi_tool')
  AND (SELECT COUNT(DISTINCT application_id) FROM reported_sessions
       WHERE excluded = 0 AND active_seconds > 0) >= 10
UNION ALL
SELECT 'dedicated_artist', ?1
WHERE NOT EXISTS (SELECT 1 FROM achievements WHERE achievement_id = 'dedicated_artist')
  AND (SELECT COUNT(DISTINCT date(started_at, 'unixepoch', 'localtime'))
       FROM reported_intervals WHERE state = 1) >= 30
UNION ALL
SELECT 'night_owl', ?1
WHERE NOT EXISTS (SELECT 1 FROM achievements WHERE achievement_id = 'night_owl')
  AND (SELECT COUNT(DISTINCT session_id) FROM reported_intervals
       WHERE state = 1
         AND strftime('%H', started_at, 'unixepoch', 'localtime') BETWEEN '00' AND '04') >= 10
)sql";

constexpr std::array<std::string_view, 7> kAchievementIds = {
    "first_render", "motion_addict",    "master_editor", "thousand_hours",
    "multi_tool",   "dedicated_artist", "night_owl"};

constexpr std::string_view kStoredSql = "SELECT achievement_id FROM achievements";

// Sessions below the oldest open one were all closed when read: their reported values
// change only through an edit (a new history revision). The open ones are read from their
// partial index: the smallest id by the table's own order would walk every closed session.
constexpr std::string_view kSettledThroughSql =
    "SELECT COALESCE((SELECT MIN(id) FROM sessions INDEXED BY one_open_session "
    "WHERE ended_at IS NULL) - 1, "
    "(SELECT MAX(id) FROM sessions), 0)";

constexpr std::string_view kSessionSumsSql =
    "SELECT application_id, SUM(active_seconds), MAX(active_seconds > 0) FROM reported_sessions "
    "WHERE excluded = 0 AND id > ?1 AND id <= ?2 GROUP BY application_id";

constexpr std::string_view kLastIntervalSql = "SELECT COALESCE(MAX(id), 0) FROM session_intervals";

// The rows of reported_intervals that come from interval ids in (?1, ?2]. The view has no
// id to narrow by, so its join and condition are spelled out here, as the view has them.
#define CUTLOOM_REPORTED_INTERVALS_BY_ID                                             \
  "FROM session_intervals i JOIN sessions s ON s.id = i.session_id "                 \
  "LEFT JOIN session_edits e ON e.id = (SELECT latest.id FROM session_edits latest " \
  "WHERE latest.session_id = i.session_id ORDER BY latest.id DESC LIMIT 1) "         \
  "WHERE i.id > ?1 AND i.id <= ?2 AND i.state = 1 AND COALESCE(e.excluded, 0) = 0 "  \
  "AND (e.trim_end IS NULL OR i.started_at < e.trim_end)"

constexpr std::string_view kActiveDatesSql =
    "SELECT DISTINCT date(i.started_at, 'unixepoch', "
    "'localtime') " CUTLOOM_REPORTED_INTERVALS_BY_ID;
constexpr std::string_view kNightSessionsSql =
    "SELECT DISTINCT i.session_id " CUTLOOM_REPORTED_INTERVALS_BY_ID
    " AND strftime('%H', i.started_at, 'unixepoch', 'localtime') BETWEEN '00' AND '04'";

#undef CUTLOOM_REPORTED_INTERVALS_BY_ID

constexpr std::string_view kInsertSql =
    "INSERT OR IGNORE INTO achievements (achievement_id, unlocked_at) VALUES (?1, ?2)";

struct SessionSums {
  int64_t blender = 0;
  int64_t after_effects = 0;
  int64_t premiere = 0;
  int64_t all = 0;
  std::set<std::string> with_active_time;
};

// Adds the reported sessions with an id in (after, through] to `sums`.
Status add_session_sums(database::Connection& db, int64_t after, int64_t through,
                        SessionSums& sums) {
  auto statement = CUTLOOM_TRY(db.prepare_cached(kSessionSumsSql));
  CUTLOOM_TRY(statement.bind(1, after));
  CUTLOOM_TRY(statement.bind(2, through));
  while (CUTLOOM_TRY(statement.step())) {
    std::string app = statement.column_text(0);
    const int64_t active = statement.column_int64(1);
    if (app == "blender") sums.blender += active;
    if (app == "adobe_after_effects") sums.after_effects += active;
    if (app == "adobe_premiere") sums.premiere += active;
    sums.all += active;
    if (statement.column_int64(2) != 0) sums.with_active_time.insert(std::move(app));
  }
  return ok();
}

template <class T, class Read>
Status add_distinct(database::Connection& db, std::string_view sql, int64_t after, int64_t through,
                    std::set<T>& into, Read read) {
  auto statement = CUTLOOM_TRY(db.prepare_cached(sql));
  CUTLOOM_TRY(statement.bind(1, after));
  CUTLOOM_TRY(statement.bind(2, through));
  while (CUTLOOM_TRY(statement.step())) into.insert(read(statement));
  return ok();
}

}  // namespace

Result<std::vector<std::string_view>> due_achievements(database::Connection& db,
                                                       AchievementProgress& progress,
                                                       uint64_t history_revision) {
  if (progress.history_revision != history_revision) {
    progress = AchievementProgress{};
    progress.history_revision = history_revision;
  }
  std::set<std::string> stored;
  {
    auto statement = CUTLOOM_TRY(db.prepare_cached(kStoredSql));
    while (CUTLOOM_TRY(statement.step())) stored.insert(statement.column_text(0));
  }
  const auto locked = [&](std::string_view id) { return !stored.contains(std::string(id)); };

  std::set<std::string_view> holds;
  if (locked("first_render") || locked("motion_addict") || locked("master_editor") ||
      locked("thousand_hours") || locked("multi_tool")) {
    const int64_t settled = CUTLOOM_TRY(db.query_int64(kSettledThroughSql));
    if (settled > progress.sessions_through) {
      SessionSums learnt{progress.blender_active, progress.after_effects_active,
                         progress.premiere_active, progress.all_active,
                         std::move(progress.applications_with_active_time)};
      CUTLOOM_TRY(add_session_sums(db, progress.sessions_through, settled, learnt));
      progress.sessions_through = settled;
      progress.blender_active = learnt.blender;
      progress.after_effects_active = learnt.after_effects;
      progress.premiere_active = learnt.premiere;
      progress.all_active = learnt.all;
      progress.applications_with_active_time = std::move(learnt.with_active_time);
    }
    // The open sessions and whatever follows the oldest of them, read afresh each time.
    SessionSums sums{progress.blender_active, progress.after_effects_active,
                     progress.premiere_active, progress.all_active,
                     progress.applications_with_active_time};
    CUTLOOM_TRY(
        add_session_sums(db, progress.sessions_through, std::numeric_limits<int64_t>::max(), sums));
    if (sums.blender >= 3600) holds.insert("first_render");
    if (sums.after_effects >= 360000) holds.insert("motion_addict");
    if (sums.premiere >= 1800000) holds.insert("master_editor");
    if (sums.all >= 3600000) holds.insert("thousand_hours");
    if (sums.with_active_time.size() >= 10) holds.insert("multi_tool");
  }

  if (locked("dedicated_artist") || locked("night_owl")) {
    const int64_t last = CUTLOOM_TRY(db.query_int64(kLastIntervalSql));
    if (last > progress.intervals_through) {
      if (locked("dedicated_artist")) {
        CUTLOOM_TRY(add_distinct(db, kActiveDatesSql, progress.intervals_through, last,
                                 progress.active_dates,
                                 [](const auto& s) { return s.column_text(0); }));
      }
      if (locked("night_owl")) {
        CUTLOOM_TRY(add_distinct(db, kNightSessionsSql, progress.intervals_through, last,
                                 progress.night_sessions,
                                 [](const auto& s) { return s.column_int64(0); }));
      }
      progress.intervals_through = last;
    }
    if (progress.active_dates.size() >= 30) holds.insert("dedicated_artist");
    if (progress.night_sessions.size() >= 10) holds.insert("night_owl");
  }

  std::vector<std::string_view> due;
  for (std::string_view id : kAchievementIds) {
    if (locked(id) && holds.contains(id)) due.push_back(id);
  }
  return due;
}

Result<AchievementProgress> award_achievements_with(database::Connection& db, int64_t now,
                                                    AchievementProgress progress,
                                                    uint64_t history_revision) {
  const auto due = CUTLOOM_TRY(due_achievements(db, progress, history_revision));
  for (std::string_view id : due) {
    auto insert = CUTLOOM_TRY(db.prepare_cached(kInsertSql));
    CUTLOOM_TRY(insert.bind(1, id));
    CUTLOOM_TRY(insert.bind(2, now));
    CUTLOOM_TRY(insert.run());
  }
  return progress;
}

Status award_achievements(database::Connection& connection, int64_t now) {
  auto statement = connection.prepare(kAwardSql);
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, now));
  return statement->run();
}

}  // namespace cutloom::tracker
