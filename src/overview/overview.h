// The dashboard overview: the one record the main page polls every 2.2 seconds, with the
// live status and settings, the usage statistics, the projects and the active one, the
// installed applications, the worksets, the upcoming deadlines, the two shortcut flags,
// a session waiting for a project and whether onboarding is still to be done.
//
// Every part is read under one hold of the tracker lock, so the record describes one
// moment. The whole daily history comes from an OverviewCache (closed days kept in
// memory, the open ones read through the started_at index). Whether a shortcut is
// registered is asked through an injected function, so the body runs without a shell.
// Nothing here throws.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "database/daily_statistics.h"
#include "database/sqlite.h"
#include "json/record.h"
#include "projects/overview_cache.h"
#include "projects/projects.h"
#include "tracker/history.h"
#include "tracker/live_status.h"
#include "tracker/settings.h"
#include "tracker/tracker.h"
#include "worksets/worksets.h"

namespace cutloom::projects {

struct AppTotals {
  std::string app_id;
  std::string name;
  std::string category_id;
  int64_t total_seconds = 0;
  int64_t active_seconds = 0;
  int64_t idle_seconds = 0;
  int64_t sessions_count = 0;
  std::optional<int64_t> last_launch;

  friend bool operator==(const AppTotals&, const AppTotals&) = default;
};

struct UnlockedAchievement {
  std::string id;
  int64_t unlocked_at = 0;

  friend bool operator==(const UnlockedAchievement&, const UnlockedAchievement&) = default;
};

struct Deadline {
  std::string project_id;
  std::string name;
  std::string due_date;
  std::optional<int64_t> remaining_seconds;
  bool over_budget = false;

  friend bool operator==(const Deadline&, const Deadline&) = default;
};

struct UsageReport {
  std::vector<database::DailyStatistic> daily;
  std::vector<AppTotals> totals;
  std::vector<tracker::SessionRow> recent;
  std::vector<tracker::SessionRow> longest;
  std::vector<UnlockedAchievement> achievements;
};

struct Overview {
  tracker::LiveStatus live;
  Settings settings;
  UsageReport report;
  std::vector<Project> projects;
  std::optional<std::string> active_project;
  std::vector<std::string> installed_apps;
  std::vector<worksets::Workset> worksets;
  std::vector<Deadline> deadlines;
  bool global_shortcut_registered = false;
  bool launcher_shortcut_registered = false;
  std::optional<tracker::SessionRow> unassigned_session;
  bool needs_onboarding = false;
};

const json::RecordSpec<database::DailyStatistic>& daily_usage_spec();
const json::RecordSpec<AppTotals>& record_spec(json::Of<AppTotals>);
const json::RecordSpec<UnlockedAchievement>& record_spec(json::Of<UnlockedAchievement>);
const json::RecordSpec<Deadline>& record_spec(json::Of<Deadline>);
const json::RecordSpec<UsageReport>& record_spec(json::Of<UsageReport>);
const json::RecordSpec<Overview>& record_spec(json::Of<Overview>);

// Whether a shortcut text is registered now (an empty one never is).
using ShortcutRegistered = std::function<bool(const std::string& shortcut)>;

// The totals per application and the five longest finished sessions, from the cache's
// finished sessions (refresh_finished first) and the open ones.
Result<std::vector<AppTotals>> query_app_totals(database::Connection& db,
                                                const OverviewCache& cache);
Result<std::vector<tracker::SessionRow>> query_longest_sessions(database::Connection& db,
                                                                const OverviewCache& cache);
Result<std::vector<UnlockedAchievement>> list_achievements(database::Connection& db);

// Up to five unarchived projects with a due date, the earliest first, with what is left
// of their limit; the active seconds come from `active_seconds`.
Result<std::vector<Deadline>> upcoming_deadlines(
    database::Connection& db,
    const std::function<Result<int64_t>(const std::string& project_id)>& active_seconds);

// Sets the two "registered" flags from the record's own settings.
void mark_registered_shortcuts(Overview& overview, const ShortcutRegistered& registered);

// The whole record, on the locked tracker.
Result<Overview> build_overview(tracker::Tracker& tracker, OverviewCache& cache,
                                const ShortcutRegistered& registered);

namespace bodies {
Result<Overview> overview(tracker::TrackerMutex& mutex, OverviewCache& cache,
                          const ShortcutRegistered& registered);
}  // namespace bodies

}  // namespace cutloom::projects

namespace cutloom::json {
template <>
struct RecordOf<database::DailyStatistic> {
  static const RecordSpec<database::DailyStatistic>& spec() { return projects::daily_usage_spec(); }
};
}  // namespace cutloom::json
