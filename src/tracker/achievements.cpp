#include "tracker/achievements.h"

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

}  // namespace

Status award_achievements(database::Connection& connection, int64_t now) {
  auto statement = connection.prepare(kAwardSql);
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, now));
  return statement->run();
}

}  // namespace cutloom::tracker
