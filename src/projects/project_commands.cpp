#include "projects/project_commands.h"

#include <utility>

#include "projects/active_project.h"
#include "projects/overview_cache.h"

namespace cutloom::projects::bodies {

Result<std::string> save_project(tracker::TrackerMutex& mutex, std::optional<std::string> id,
                                 std::string name, std::string client, Pricing pricing,
                                 std::optional<std::string> due_date) {
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  return save_project_record((*guard)->connection, id, name, client, pricing, due_date);
}

Status select_project(tracker::TrackerMutex& mutex, std::optional<std::string> id,
                      const RecordRecent& record_recent) {
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  tracker::Tracker& tracker = **guard;
  // Returns early on failure, so a refused selection never reaches the recents.
  CUTLOOM_TRY(set_active_project(tracker, id));
  // Also when the project was already active: the launcher lists it as just used.
  if (id && record_recent) record_recent(tracker.connection, "project", *id);
  return ok();
}

Status set_project_archived(tracker::TrackerMutex& mutex, std::string id, bool archived) {
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  // The qualifier is needed: inside bodies the unqualified name finds this function and hides the
  // outer one.
  return projects::set_project_archived(**guard, id, archived);
}

Result<ProjectReport> project_report(tracker::TrackerMutex& mutex, OverviewCache& cache,
                                     std::string id, int64_t from, int64_t to) {
  CUTLOOM_TRY(warm_overview_cache(mutex, cache));
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  tracker::Tracker& tracker = **guard;
  auto days = load_report_days(tracker.connection, id, from, to);
  if (!days) return fail(std::move(days).error());
  auto pricing = load_project_pricing(tracker.connection, id);
  if (!pricing) return fail(std::move(pricing).error());
  CUTLOOM_TRY(cache.refresh(tracker.connection, tracker.live, tracker.clock->unix_seconds()));
  auto all = cache.project_active_seconds(tracker.connection, id);
  if (!all) return fail(std::move(all).error());
  return report_from(std::move(*days), *pricing, *all);
}

}  // namespace cutloom::projects::bodies
