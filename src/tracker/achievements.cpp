#include "tracker/achievements.h"

#include "common/calendar.h"

#include <array>
#include <limits>
#include <string_view>
#include <unordered_map>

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

constexpr std::string_view kSessionSharesSql =
    "SELECT id, application_id, active_seconds FROM reported_sessions "
    "WHERE excluded = 0 AND id > ?1 AND id <= ?2";
constexpr std::string_view kSessionShareSql =
    "SELECT id, application_id, active_seconds FROM reported_sessions "
    "WHERE excluded = 0 AND id = ?1";

// Each edited session's latest edit: with MAX, SQLite takes the bare columns from the row
// that holds the maximum.
constexpr std::string_view kLatestEditsSql =
    "SELECT session_id, MAX(id), trim_end, excluded FROM session_edits GROUP BY session_id";

constexpr std::string_view kLastIntervalSql = "SELECT COALESCE(MAX(id), 0) FROM session_intervals";

// The active interval rows of ids in (?1, ?2], or of session ?3 up to id ?2 (read through
// the session's index: `+id` keeps the planner off the id range). What reported_intervals
// adds to them, the latest edit, is applied from the few edit rows in memory: a join
// would look the edit up once per interval.
constexpr std::string_view kActiveIntervalsSql =
    "SELECT session_id, started_at FROM session_intervals "
    "WHERE id > ?1 AND id <= ?2 AND state = 1";
constexpr std::string_view kSessionActiveIntervalsSql =
    "SELECT session_id, started_at FROM session_intervals "
    "WHERE session_id = ?3 AND +id <= ?2 AND state = 1";

constexpr std::string_view kInsertSql =
    "INSERT OR IGNORE INTO achievements (achievement_id, unlocked_at) VALUES (?1, ?2)";

struct SessionSums {
  int64_t blender = 0;
  int64_t after_effects = 0;
  int64_t premiere = 0;
  int64_t all = 0;

  void add(const std::string& app, int64_t active) {
    if (app == "blender") blender += active;
    if (app == "adobe_after_effects") after_effects += active;
    if (app == "adobe_premiere") premiere += active;
    all += active;
  }
};

SessionSums settled_sums(const AchievementProgress& progress) {
  return {progress.blender_active, progress.after_effects_active, progress.premiere_active,
          progress.all_active};
}

void keep_settled_sums(AchievementProgress& progress, const SessionSums& sums) {
  progress.blender_active = sums.blender;
  progress.after_effects_active = sums.after_effects;
  progress.premiere_active = sums.premiere;
  progress.all_active = sums.all;
}

// Calls `each(id, application, active)` for every row of a share query bound with
// (?1, ?2) or, when `session` is given, with ?1 = session.
template <class Each>
Status read_shares(database::Connection& db, std::string_view sql, int64_t first, int64_t second,
                   Each each) {
  auto statement = CUTLOOM_TRY(db.prepare_cached(sql));
  CUTLOOM_TRY(statement.bind(1, first));
  if (sql == kSessionSharesSql) CUTLOOM_TRY(statement.bind(2, second));
  while (CUTLOOM_TRY(statement.step())) {
    each(statement.column_int64(0), statement.column_text(1), statement.column_int64(2));
  }
  return ok();
}

void add_share(AchievementProgress& progress, int64_t id, std::string app, int64_t active) {
  SessionSums sums = settled_sums(progress);
  sums.add(app, active);
  keep_settled_sums(progress, sums);
  if (active > 0) progress.sessions_with_active_time[app] += 1;
  progress.shares.insert_or_assign(id, AchievementProgress::Share{std::move(app), active});
}

void add_active_date(AchievementProgress& progress, int64_t session, std::string date) {
  if (progress.session_active_dates[session].insert(date).second) {
    progress.active_dates[std::move(date)] += 1;
  }
}

struct LatestEdit {
  int64_t id = 0;
  std::optional<int64_t> trim_end;
  bool excluded = false;
};
using LatestEdits = std::map<int64_t, LatestEdit>;

Result<LatestEdits> read_latest_edits(database::Connection& db) {
  auto statement = CUTLOOM_TRY(db.prepare_cached(kLatestEditsSql));
  LatestEdits latest;
  while (CUTLOOM_TRY(statement.step())) {
    latest.emplace(statement.column_int64(0),
                   LatestEdit{statement.column_int64(1), statement.column_optional_int64(2),
                              statement.column_int64(3) != 0});
  }
  return latest;
}

std::map<int64_t, int64_t> edit_ids(const LatestEdits& latest) {
  std::map<int64_t, int64_t> ids;
  for (const auto& [session, edit] : latest) ids.emplace(session, edit.id);
  return ids;
}

// Reads the active intervals of ids in (after, through], or of `session` up to `through`,
// as reported_intervals shows them under `edits`: `on_date(session, date)` for each
// session's local dates with active time (a date may come again), `on_night(session)`
// for an active row before local 05:00. Local dates and hours are those the store's
// 'localtime' gives (the zone's rules), found once per local day rather than once per row.
template <class OnDate, class OnNight>
Status read_interval_rows(database::Connection& db, int64_t after, int64_t through,
                          std::optional<int64_t> session, const LatestEdits& edits, OnDate on_date,
                          OnNight on_night) {
  auto statement =
      CUTLOOM_TRY(db.prepare_cached(session ? kSessionActiveIntervalsSql : kActiveIntervalsSql));
  CUTLOOM_TRY(statement.bind(2, through));
  CUTLOOM_TRY(session ? statement.bind(3, *session) : statement.bind(1, after));
  int64_t day_from = 1;
  int64_t day_to = 0;
  int day_number = 0;
  std::string day;
  // The day each session was last seen on, so that a row of the same day adds nothing.
  std::unordered_map<int64_t, int> last_day;
  while (CUTLOOM_TRY(statement.step())) {
    const int64_t id = statement.column_int64(0);
    const int64_t start = statement.column_int64(1);
    if (auto edit = edits.find(id); edit != edits.end()) {
      if (edit->second.excluded) continue;
      if (edit->second.trim_end && start >= *edit->second.trim_end) continue;
    }
    if (start < day_from || start >= day_to) {
      const auto date = calendar::local_date(start);
      day = calendar::format_date(date);
      day_from = calendar::start_of_local_date(date);
      day_to = calendar::next_local_midnight(start);
      ++day_number;
    }
    // Local 05:00 is at most six hours after local midnight, whatever the zone shifts.
    if (start - day_from < 6 * 3600 && calendar::local_hour(start) < 5) on_night(id);
    auto [seen, added] = last_day.try_emplace(id, day_number);
    if (!added && seen->second == day_number) continue;
    seen->second = day_number;
    on_date(id, day);
  }
  return ok();
}

// Takes what `session` added out of the progress.
void forget_session(AchievementProgress& progress, int64_t session) {
  if (auto share = progress.shares.find(session); share != progress.shares.end()) {
    SessionSums sums = settled_sums(progress);
    sums.add(share->second.application_id, -share->second.active);
    keep_settled_sums(progress, sums);
    if (share->second.active > 0) {
      auto count = progress.sessions_with_active_time.find(share->second.application_id);
      if (--count->second == 0) progress.sessions_with_active_time.erase(count);
    }
    progress.shares.erase(share);
  }
  if (auto dates = progress.session_active_dates.find(session);
      dates != progress.session_active_dates.end()) {
    for (const std::string& date : dates->second) {
      auto count = progress.active_dates.find(date);
      if (--count->second == 0) progress.active_dates.erase(count);
    }
    progress.session_active_dates.erase(dates);
  }
  progress.night_sessions.erase(session);
}

// Reads again, as they show now, the sessions whose latest edit is not the one the
// progress was learnt under.
Status relearn_edited_sessions(database::Connection& db, AchievementProgress& progress) {
  const auto edits = CUTLOOM_TRY(read_latest_edits(db));
  auto latest = edit_ids(edits);
  std::set<int64_t> changed;
  for (const auto& [session, edit] : latest) {
    auto known = progress.latest_edits.find(session);
    if (known == progress.latest_edits.end() || known->second != edit) changed.insert(session);
  }
  for (const auto& [session, edit] : progress.latest_edits) {
    if (!latest.contains(session)) changed.insert(session);
  }
  for (int64_t session : changed) {
    forget_session(progress, session);
    if (session <= progress.sessions_through) {
      CUTLOOM_TRY(read_shares(db, kSessionShareSql, session, 0,
                              [&](int64_t id, std::string app, int64_t active) {
                                add_share(progress, id, std::move(app), active);
                              }));
    }
    CUTLOOM_TRY(read_interval_rows(
        db, 0, progress.intervals_through, session, edits,
        [&](int64_t id, const std::string& date) { add_active_date(progress, id, date); },
        [&](int64_t id) { progress.night_sessions.insert(id); }));
  }
  progress.latest_edits = std::move(latest);
  return ok();
}

}  // namespace

Result<AchievementStep> read_achievement_step(database::Connection& db,
                                              const AchievementProgress& progress,
                                              uint64_t history_revision) {
  AchievementStep step;
  const AchievementProgress* base = &progress;
  if (!progress.history_revision) {
    step.replaced.emplace();
    step.replaced->latest_edits = edit_ids(CUTLOOM_TRY(read_latest_edits(db)));
    base = &*step.replaced;
  } else if (*progress.history_revision != history_revision) {
    // After an edit or an undo only: the copy is the price of reading a few sessions
    // again without touching the progress the tick may still keep.
    step.replaced = progress;
    CUTLOOM_TRY(relearn_edited_sessions(db, *step.replaced));
    base = &*step.replaced;
  }
  step.history_revision = history_revision;
  step.sessions_through = base->sessions_through;
  step.intervals_through = base->intervals_through;
  std::set<std::string> stored;
  {
    auto statement = CUTLOOM_TRY(db.prepare_cached(kStoredSql));
    while (CUTLOOM_TRY(statement.step())) stored.insert(statement.column_text(0));
  }
  const auto locked = [&](std::string_view id) { return !stored.contains(std::string(id)); };

  std::set<std::string_view> holds;
  if (locked("first_render") || locked("motion_addict") || locked("master_editor") ||
      locked("thousand_hours") || locked("multi_tool")) {
    SessionSums sums = settled_sums(*base);
    std::set<std::string> with_active_time;
    for (const auto& [app, count] : base->sessions_with_active_time) with_active_time.insert(app);
    const auto count_share = [&](const std::string& app, int64_t active) {
      sums.add(app, active);
      if (active > 0) with_active_time.insert(app);
    };
    const int64_t settled = CUTLOOM_TRY(db.query_int64_cached(kSettledThroughSql));
    if (settled > step.sessions_through) {
      CUTLOOM_TRY(read_shares(
          db, kSessionSharesSql, step.sessions_through, settled,
          [&](int64_t id, std::string app, int64_t active) {
            count_share(app, active);
            step.shares.emplace_back(id, AchievementProgress::Share{std::move(app), active});
          }));
      step.sessions_through = settled;
    }
    // The open sessions and whatever follows the oldest of them, read afresh each time.
    CUTLOOM_TRY(read_shares(
        db, kSessionSharesSql, step.sessions_through, std::numeric_limits<int64_t>::max(),
        [&](int64_t, const std::string& app, int64_t active) { count_share(app, active); }));
    if (sums.blender >= 3600) holds.insert("first_render");
    if (sums.after_effects >= 360000) holds.insert("motion_addict");
    if (sums.premiere >= 1800000) holds.insert("master_editor");
    if (sums.all >= 3600000) holds.insert("thousand_hours");
    if (with_active_time.size() >= 10) holds.insert("multi_tool");
  }

  if (locked("dedicated_artist") || locked("night_owl")) {
    std::set<std::string> new_dates;
    std::set<int64_t> new_nights;
    const int64_t last = CUTLOOM_TRY(db.query_int64_cached(kLastIntervalSql));
    if (last > step.intervals_through) {
      const auto edits = CUTLOOM_TRY(read_latest_edits(db));
      std::set<std::pair<int64_t, std::string>> pairs;
      CUTLOOM_TRY(read_interval_rows(
          db, step.intervals_through, last, std::nullopt, edits,
          [&](int64_t id, const std::string& date) {
            auto known = base->session_active_dates.find(id);
            if (known != base->session_active_dates.end() && known->second.contains(date)) return;
            if (!pairs.emplace(id, date).second) return;
            step.active_dates.emplace_back(id, date);
            if (!base->active_dates.contains(date)) new_dates.insert(date);
          },
          [&](int64_t id) {
            if (base->night_sessions.contains(id) || !new_nights.insert(id).second) return;
            step.night_sessions.push_back(id);
          }));
      step.intervals_through = last;
    }
    if (base->active_dates.size() + new_dates.size() >= 30) holds.insert("dedicated_artist");
    if (base->night_sessions.size() + new_nights.size() >= 10) holds.insert("night_owl");
  }

  for (std::string_view id : kAchievementIds) {
    if (locked(id) && holds.contains(id)) step.due.push_back(id);
  }
  return step;
}

void apply_achievement_step(AchievementProgress& progress, AchievementStep step) {
  if (step.replaced) progress = std::move(*step.replaced);
  progress.history_revision = step.history_revision;
  for (auto& [id, share] : step.shares) {
    add_share(progress, id, std::move(share.application_id), share.active);
  }
  progress.sessions_through = step.sessions_through;
  for (auto& [id, date] : step.active_dates) add_active_date(progress, id, std::move(date));
  progress.night_sessions.insert(step.night_sessions.begin(), step.night_sessions.end());
  progress.intervals_through = step.intervals_through;
}

Result<std::vector<std::string_view>> due_achievements(database::Connection& db,
                                                       AchievementProgress& progress,
                                                       uint64_t history_revision) {
  auto step = CUTLOOM_TRY(read_achievement_step(db, progress, history_revision));
  auto due = std::move(step.due);
  apply_achievement_step(progress, std::move(step));
  return due;
}

Result<AchievementStep> award_achievements_step(database::Connection& db, int64_t now,
                                                const AchievementProgress& progress,
                                                uint64_t history_revision) {
  auto step = CUTLOOM_TRY(read_achievement_step(db, progress, history_revision));
  for (std::string_view id : step.due) {
    auto insert = CUTLOOM_TRY(db.prepare_cached(kInsertSql));
    CUTLOOM_TRY(insert.bind(1, id));
    CUTLOOM_TRY(insert.bind(2, now));
    CUTLOOM_TRY(insert.run());
  }
  return step;
}

Result<AchievementProgress> award_achievements_with(database::Connection& db, int64_t now,
                                                    AchievementProgress progress,
                                                    uint64_t history_revision) {
  auto step = CUTLOOM_TRY(award_achievements_step(db, now, progress, history_revision));
  apply_achievement_step(progress, std::move(step));
  return progress;
}

Status award_achievements(database::Connection& connection, int64_t now) {
  auto statement = connection.prepare(kAwardSql);
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, now));
  return statement->run();
}

}  // namespace cutloom::tracker
