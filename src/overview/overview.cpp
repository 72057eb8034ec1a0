#include "overview/overview.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <utility>

#include "library/library.h"
#include "projects/report.h"
#include "tracker/reminder.h"

namespace cutloom::projects {
namespace {

using json::field;
namespace kind = json::kind;

using LiveKind = kind::Record<tracker::LiveStatus>;
using RowsKind = kind::RecordArray<tracker::SessionRow>;
using OptionalRowKind = kind::Optional<kind::Record<tracker::SessionRow>>;
using TextsKind = kind::TextArray;

// Every application with its latest launch that was not a resumption; the sessions'
// sums come from the cache (finished ones) and from the open sessions.
constexpr std::string_view kApplicationsSql = R"sql(
SELECT a.id, a.name, a.category_id, a.in_library,
       MAX(COALESCE(a.last_manual_launch, l.launched), COALESCE(l.launched, a.last_manual_launch))
FROM applications a
LEFT JOIN (SELECT application_id, MAX(launched_at) AS launched FROM launch_history
           WHERE source <> 'resumed' GROUP BY application_id) l ON l.application_id = a.id
)sql";

constexpr std::string_view kOpenSumsSql =
    "SELECT application_id, total_seconds, active_seconds, idle_seconds FROM reported_sessions "
    "WHERE id IN (SELECT id FROM sessions WHERE ended_at IS NULL) AND excluded = 0";

}  // namespace

const json::RecordSpec<database::DailyStatistic>& daily_usage_spec() {
  using database::DailyStatistic;
  static const json::RecordSpec<DailyStatistic> spec(
      "struct DailyUsage", {
                               field<&DailyStatistic::date, kind::Text>("date"),
                               field<&DailyStatistic::application_id, kind::Text>("appId"),
                               field<&DailyStatistic::total_seconds, kind::I64>("totalSeconds"),
                               field<&DailyStatistic::active_seconds, kind::I64>("activeSeconds"),
                               field<&DailyStatistic::idle_seconds, kind::I64>("idleSeconds"),
                           });
  return spec;
}

const json::RecordSpec<AppTotals>& record_spec(json::Of<AppTotals>) {
  static const json::RecordSpec<AppTotals> spec(
      "struct AppTotals", {
                              field<&AppTotals::app_id, kind::Text>("appId"),
                              field<&AppTotals::name, kind::Text>("name"),
                              field<&AppTotals::category_id, kind::Text>("categoryId"),
                              field<&AppTotals::total_seconds, kind::I64>("totalSeconds"),
                              field<&AppTotals::active_seconds, kind::I64>("activeSeconds"),
                              field<&AppTotals::idle_seconds, kind::I64>("idleSeconds"),
                              field<&AppTotals::sessions_count, kind::I64>("sessionsCount"),
                              field<&AppTotals::last_launch, kind::OptionalI64>("lastLaunch"),
                          });
  return spec;
}

const json::RecordSpec<UnlockedAchievement>& record_spec(json::Of<UnlockedAchievement>) {
  static const json::RecordSpec<UnlockedAchievement> spec(
      "struct UnlockedAchievement",
      {
          field<&UnlockedAchievement::id, kind::Text>("id"),
          field<&UnlockedAchievement::unlocked_at, kind::I64>("unlockedAt"),
      });
  return spec;
}

const json::RecordSpec<Deadline>& record_spec(json::Of<Deadline>) {
  static const json::RecordSpec<Deadline> spec(
      "struct Deadline",
      {
          field<&Deadline::project_id, kind::Text>("projectId"),
          field<&Deadline::name, kind::Text>("name"),
          field<&Deadline::due_date, kind::Text>("dueDate"),
          field<&Deadline::remaining_seconds, kind::OptionalI64>("remainingSeconds"),
          field<&Deadline::over_budget, kind::Bool>("overBudget"),
      });
  return spec;
}

const json::RecordSpec<UsageReport>& record_spec(json::Of<UsageReport>) {
  static const json::RecordSpec<UsageReport> spec(
      "struct UsageReport",
      {
          field<&UsageReport::daily, kind::RecordArray<database::DailyStatistic>>("daily"),
          field<&UsageReport::totals, kind::RecordArray<AppTotals>>("totals"),
          field<&UsageReport::recent, RowsKind>("recent"),
          field<&UsageReport::longest, RowsKind>("longest"),
          field<&UsageReport::achievements, kind::RecordArray<UnlockedAchievement>>("achievements"),
      });
  return spec;
}

const json::RecordSpec<Overview>& record_spec(json::Of<Overview>) {
  static const json::RecordSpec<Overview> spec(
      "struct Overview",
      {
          field<&Overview::live, LiveKind>("live"),
          field<&Overview::settings, kind::Record<Settings>>("settings"),
          field<&Overview::report, kind::Record<UsageReport>>("report"),
          field<&Overview::projects, kind::RecordArray<Project>>("projects"),
          field<&Overview::active_project, kind::OptionalText>("activeProject"),
          field<&Overview::installed_apps, TextsKind>("installedApps"),
          field<&Overview::worksets, kind::RecordArray<worksets::Workset>>("worksets"),
          field<&Overview::deadlines, kind::RecordArray<Deadline>>("deadlines"),
          field<&Overview::global_shortcut_registered, kind::Bool>("globalShortcutRegistered"),
          field<&Overview::launcher_shortcut_registered, kind::Bool>("launcherShortcutRegistered"),
          field<&Overview::unassigned_session, OptionalRowKind>("unassignedSession"),
          field<&Overview::needs_onboarding, kind::Bool>("needsOnboarding"),
      });
  return spec;
}

Result<std::vector<AppTotals>> query_app_totals(database::Connection& db,
                                                const OverviewCache& cache) {
  std::map<std::string, SessionSums, std::less<>> sums = cache.finished_sums();
  auto open = db.prepare_cached(kOpenSumsSql);
  if (!open) return fail(std::move(open).error());
  while (true) {
    auto row = open->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) break;
    SessionSums& app = sums[open->column_text(0)];
    app.total_seconds += open->column_int64(1);
    app.active_seconds += open->column_int64(2);
    app.idle_seconds += open->column_int64(3);
    app.sessions += 1;
  }
  auto statement = db.prepare_cached(kApplicationsSql);
  if (!statement) return fail(std::move(statement).error());
  std::vector<AppTotals> with_sessions;
  std::vector<AppTotals> without;
  while (true) {
    auto row = statement->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) break;
    AppTotals totals{statement->column_text(0),
                     statement->column_text(1),
                     statement->column_text(2),
                     0,
                     0,
                     0,
                     0,
                     statement->column_optional_int64(4)};
    auto found = sums.find(totals.app_id);
    if (found != sums.end() && found->second.sessions > 0) {
      totals.total_seconds = found->second.total_seconds;
      totals.active_seconds = found->second.active_seconds;
      totals.idle_seconds = found->second.idle_seconds;
      totals.sessions_count = found->second.sessions;
      with_sessions.push_back(std::move(totals));
    } else if (statement->column_int64(3) == 1) {
      without.push_back(std::move(totals));
    }
  }
  std::stable_sort(
      with_sessions.begin(), with_sessions.end(),
      [](const AppTotals& a, const AppTotals& b) { return a.active_seconds > b.active_seconds; });
  with_sessions.insert(with_sessions.end(), std::make_move_iterator(without.begin()),
                       std::make_move_iterator(without.end()));
  return with_sessions;
}

Result<std::vector<tracker::SessionRow>> query_longest_sessions(database::Connection& db,
                                                                const OverviewCache& cache) {
  static const std::string sql = std::string(tracker::kSessionRowSelect) + "WHERE r.id = ?1";
  std::vector<tracker::SessionRow> rows;
  for (const int64_t id : cache.longest_ids()) {
    auto statement = db.prepare_cached(sql);
    if (!statement) return fail(std::move(statement).error());
    CUTLOOM_TRY(statement->bind(1, id));
    auto more = statement->step();
    if (!more) return fail(std::move(more).error());
    if (!*more) continue;
    auto row = tracker::map_session_row(*statement);
    if (!row) return fail(std::move(row).error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

Result<std::vector<UnlockedAchievement>> list_achievements(database::Connection& db) {
  auto statement = db.prepare_cached(
      "SELECT achievement_id, unlocked_at FROM achievements ORDER BY unlocked_at DESC");
  if (!statement) return fail(std::move(statement).error());
  std::vector<UnlockedAchievement> rows;
  while (true) {
    auto row = statement->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return rows;
    rows.push_back({statement->column_text(0), statement->column_int64(1)});
  }
}

Result<std::vector<Deadline>> upcoming_deadlines(
    database::Connection& db,
    const std::function<Result<int64_t>(const std::string& project_id)>& active_seconds) {
  auto statement = db.prepare_cached(
      "SELECT id, name, due_date, hourly_rate_minor, money_budget_minor, time_budget_minutes, "
      "currency FROM projects WHERE archived_at IS NULL AND due_date IS NOT NULL "
      "ORDER BY due_date, name COLLATE NOCASE, id LIMIT 5");
  if (!statement) return fail(std::move(statement).error());
  std::vector<std::pair<Deadline, Pricing>> found;
  while (true) {
    auto row = statement->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) break;
    found.emplace_back(Deadline{statement->column_text(0), statement->column_text(1),
                                statement->column_text(2), std::nullopt, false},
                       read_pricing_columns(*statement, 3));
  }
  statement->reset();
  std::vector<Deadline> deadlines;
  for (auto& [deadline, pricing] : found) {
    if (const auto limit = limit_seconds(pricing)) {
      auto active = active_seconds(deadline.project_id);
      if (!active) return fail(std::move(active).error());
      deadline.remaining_seconds = *limit > *active ? *limit - *active : 0;
      deadline.over_budget = *active > *limit;
    }
    deadlines.push_back(std::move(deadline));
  }
  return deadlines;
}

void mark_registered_shortcuts(Overview& overview, const ShortcutRegistered& registered) {
  auto is_registered = [&](const std::string& shortcut) {
    return !shortcut.empty() && registered && registered(shortcut);
  };
  overview.global_shortcut_registered = is_registered(overview.settings.global_shortcut);
  overview.launcher_shortcut_registered = is_registered(overview.settings.launcher_shortcut);
}

Result<Overview> build_overview(tracker::Tracker& tracker, OverviewCache& cache,
                                const ShortcutRegistered& registered) {
  database::Connection& db = tracker.connection;
  const int64_t now = tracker.clock->unix_seconds();
  Overview overview;
  overview.live = tracker.live;
  overview.settings = tracker.settings;

  auto recent = tracker::query_session_history(db, tracker::SessionFilter{}, 6);
  if (!recent) return fail(std::move(recent).error());
  overview.report.recent = std::move(*recent);
  CUTLOOM_TRY(cache.refresh(db, tracker.live, now));
  auto daily = cache.daily(db);
  if (!daily) return fail(std::move(daily).error());
  overview.report.daily = std::move(*daily);
  CUTLOOM_TRY(cache.refresh_finished(db, tracker.live.history_revision));
  auto totals = query_app_totals(db, cache);
  if (!totals) return fail(std::move(totals).error());
  overview.report.totals = std::move(*totals);
  auto longest = query_longest_sessions(db, cache);
  if (!longest) return fail(std::move(longest).error());
  overview.report.longest = std::move(*longest);
  auto achievements = list_achievements(db);
  if (!achievements) return fail(std::move(achievements).error());
  overview.report.achievements = std::move(*achievements);

  auto projects = list_projects(db);
  if (!projects) return fail(std::move(projects).error());
  overview.projects = std::move(*projects);
  overview.active_project = tracker.cached_active_project;
  auto installed = library::installed_application_ids(db);
  if (!installed) return fail(std::move(installed).error());
  overview.installed_apps = std::move(*installed);
  auto sets = worksets::list_worksets(db);
  if (!sets) return fail(std::move(sets).error());
  overview.worksets = std::move(*sets);
  auto deadlines = upcoming_deadlines(
      db, [&](const std::string& id) { return cache.project_active_seconds(db, id); });
  if (!deadlines) return fail(std::move(deadlines).error());
  overview.deadlines = std::move(*deadlines);

  mark_registered_shortcuts(overview, registered);
  if (tracker.settings.unassigned_reminders) {
    auto candidate = tracker::current_unassigned_candidate(tracker, now);
    if (!candidate) return fail(std::move(candidate).error());
    overview.unassigned_session = std::move(*candidate);
  }
  auto onboarding = needs_onboarding(db);
  if (!onboarding) return fail(std::move(onboarding).error());
  overview.needs_onboarding = *onboarding;
  return overview;
}

namespace bodies {

Result<Overview> overview(tracker::TrackerMutex& mutex, OverviewCache& cache,
                          const ShortcutRegistered& registered) {
  CUTLOOM_TRY(warm_overview_cache(mutex, cache));
  Result<Overview> built = fail(std::string());
  {
    auto guard = tracker::lock_tracker(mutex);
    if (!guard) return fail(std::move(guard).error());
    built = build_overview(**guard, cache, nullptr);
  }
  // The shortcuts are asked after the lock is let go: the shell answers from its event
  // loop, and a body on the blocking pool that waited for the loop while holding the lock
  // would hang a loop that waits for the lock.
  if (built) mark_registered_shortcuts(*built, registered);
  return built;
}

}  // namespace bodies
}  // namespace cutloom::projects
