#include "worksets/workset_run.h"

#include <algorithm>

#include "library_ops/launching.h"
#include "projects/active_project.h"
#include "recents/launcher_recents.h"
#include "tracker/tick.h"

namespace cutloom::worksets {

namespace kind = json::kind;

const json::RecordSpec<WorksetRunItem>& workset_run_item_spec() {
  static const json::RecordSpec<WorksetRunItem> spec(
      "struct WorksetRunItem", {json::field<&WorksetRunItem::app_id, kind::Text>("appId"),
                                json::field<&WorksetRunItem::name, kind::Text>("name"),
                                json::field<&WorksetRunItem::status, kind::Text>("status"),
                                json::field<&WorksetRunItem::error, kind::OptionalText>("error")});
  return spec;
}

const json::RecordSpec<WorksetRunResult>& workset_run_result_spec() {
  static const json::RecordSpec<WorksetRunResult> spec(
      "struct WorksetRunResult",
      {json::field<&WorksetRunResult::results, kind::RecordArray<WorksetRunItem>>("results")});
  return spec;
}

// Starts out assuming "running" and returns early while that holds; only the last step starts a
// process. A null observation selects the tracker's own running list.
WorksetRunItem workset_item_status(const WorksetApplication& member,
                                   const windows_host::HostObservation* observation,
                                   tracker::Tracker& tracker) {
  WorksetRunItem item{member.id, member.name, std::string(kStatusRunning), std::nullopt};
  if (observation == nullptr) {
    const auto& running = tracker.live.running;
    if (std::find(running.begin(), running.end(), member.id) != running.end()) return item;
  } else if (observation->running.contains(member.id)) {
    return item;
  }
  // A program started moments ago may not show up in the reading yet; without this check a quick
  // second run would start it twice.
  if (library::launch_in_progress(tracker, member.id)) return item;
  auto started = library::spawn_application(tracker, member.id);
  if (started) {
    item.status = kStatusStarted;
  } else {
    // A failed start becomes part of the answer instead of an error return, so the remaining
    // members still get their turn.
    item.status = kStatusFailed;
    item.error = std::move(started).error();
  }
  return item;
}

Result<WorksetRunResult> execute_workset(tracker::TrackerMutex& mutex, std::string id) {
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  tracker::Tracker& tracker = **guard;
  auto workset = get_workset(tracker.connection, id);
  // If the project cannot be made active, the run ends here, before any program is started.
  if (!workset) return fail(std::move(workset).error());
  // A workset without a project leaves the active one as it is.
  if (workset->project_id) CUTLOOM_TRY(projects::set_active_project(tracker, workset->project_id));

  auto rules = tracker::load_process_rules(tracker.connection);
  if (!rules) return fail(std::move(rules).error());
  // Narrows the reading to available members of this workset. Other rules stay in the list
  // untracked and can still win a process by precedence.
  for (auto& rule : *rules) {
    rule.tracked = std::any_of(
        workset->applications.begin(), workset->applications.end(),
        [&](const WorksetApplication& m) { return m.available && m.id == rule.application_id; });
  }
  // Without a reading the last tick's running list stands in for it.
  auto observation = windows_host::observe_host(*rules, *tracker.host);

  WorksetRunResult result;
  // The one reading serves all members and does not see programs started during this loop.
  for (const auto& member : workset->applications) {
    result.results.push_back(
        workset_item_status(member, observation ? &*observation : nullptr, tracker));
  }
  // Members already running count as success too. With no members, or with all of them failed, no
  // recent entry is written, though the project switch stands.
  const bool any_success =
      std::any_of(result.results.begin(), result.results.end(),
                  [](const WorksetRunItem& item) { return item.status != kStatusFailed; });
  if (any_success) record_launcher_recent(tracker.connection, *tracker.clock, kRecentWorkset, id);
  return result;
}

}  // namespace cutloom::worksets
