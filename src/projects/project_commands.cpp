/*
 * Runs the project commands under the tracker lock. The guard lives until the body returns, so the
 * store call and any recents stamp happen under one hold of the lock. A lock that cannot be taken
 * becomes the command's error before anything is read or written.
 */
#include "projects/project_commands.h"

#include <utility>

#include "projects/active_project.h"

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

}  // namespace cutloom::projects::bodies
