/*
 * Gathers what the two palettes show, from the store and from the tracker's memory. For the
 * launcher, read_launcher_data fills a LauncherReading under the lock, and collect_launcher_state
 * then replaces its running list with a fresh look at the session. The rules and the host pointer
 * travel in that reading so that the look needs nothing guarded by the lock. The switcher needs no
 * such look and is answered under one hold.
 */
#include "worksets/palette_data.h"

#include <set>

#include "library/library.h"
#include "tracker/tick.h"

namespace cutloom::worksets {

namespace kind = json::kind;

// Binds each member to its JSON key; a new member stays out of the JSON until it is listed here.
const json::RecordSpec<LauncherApplication>& launcher_application_spec() {
  using A = LauncherApplication;
  static const json::RecordSpec<A> spec(
      "struct LauncherApplication",
      {json::field<&A::id, kind::Text>("id"), json::field<&A::name, kind::Text>("name"),
       json::field<&A::developer, kind::Text>("developer"),
       json::field<&A::category_id, kind::Text>("categoryId"),
       json::field<&A::icon, kind::OptionalText>("icon"),
       json::field<&A::installed, kind::Bool>("installed"),
       json::field<&A::pinned, kind::Bool>("pinned"),
       json::field<&A::last_launch, kind::I64>("lastLaunch")});
  return spec;
}

const json::RecordSpec<LauncherState>& launcher_state_spec() {
  using S = LauncherState;
  static const json::RecordSpec<S> spec(
      "struct LauncherState",
      {json::field<&S::apps, kind::RecordArray<LauncherApplication>>("apps"),
       json::field<&S::running, kind::Array<kind::Text>>("running"),
       json::field<&S::projects, kind::RecordArray<projects::Project>>("projects"),
       json::field<&S::worksets, kind::RecordArray<Workset>>("worksets"),
       json::field<&S::recents, kind::RecordArray<LauncherRecent>>("recents")});
  return spec;
}

const json::RecordSpec<SwitcherState>& switcher_state_spec() {
  using S = SwitcherState;
  static const json::RecordSpec<S> spec(
      "struct SwitcherState",
      {json::field<&S::projects, kind::RecordArray<projects::Project>>("projects"),
       json::field<&S::active_project, kind::OptionalText>("activeProject"),
       json::field<&S::worksets, kind::RecordArray<Workset>>("worksets")});
  return spec;
}

// Reads one row per application and derives two of the fields: the last launch in SQL, and whether
// it is installed by looking at the disk.
Result<std::vector<LauncherApplication>> list_launcher_applications(database::Connection& db) {
  // The newest launch that was not a re-opening: one step down the index per application.
  auto statement = db.prepare_cached(
      "SELECT a.id, a.name, a.developer, a.category_id, a.icon, a.executable_path, a.launchable, "
      "a.pinned, MAX(COALESCE(a.last_manual_launch, 0), COALESCE((SELECT h.launched_at FROM "
      "launch_history h WHERE h.application_id = a.id AND h.source <> 'resumed' "
      "ORDER BY h.launched_at DESC LIMIT 1), 0)) "
      "FROM applications a WHERE a.in_library = 1 AND a.deleted = 0");
  // Both sources of the launch time fall back to 0 because SQLite's two-argument MAX yields NULL
  // if either one is NULL. With a manual launch at 100, an external one at 180 and a resumed one
  // at 250, the result is 180.
  if (!statement) return fail(std::move(statement).error());
  std::vector<LauncherApplication> apps;
  while (true) {
    auto row = statement->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return apps;
    LauncherApplication app;
    app.id = statement->column_text(0);
    app.name = statement->column_text(1);
    app.developer = statement->column_text(2);
    app.category_id = statement->column_text(3);
    app.icon = statement->column_optional_text(4);
    const auto path = statement->column_optional_text(5);
    // The disk is asked last, so a row that is not launchable or has no path costs no file access.
    app.installed = statement->column_int64(6) == 1 && path && library::is_existing_file(*path);
    app.pinned = statement->column_int64(7) != 0;
    app.last_launch = statement->column_int64(8);
    apps.push_back(std::move(app));
  }
}

// The caller must hold the tracker lock. The first failing read ends the whole reading, so a
// partly filled state is not returned.
Result<LauncherReading> read_launcher_data(tracker::Tracker& tracker) {
  database::Connection& db = tracker.connection;
  LauncherReading reading;
  auto apps = list_launcher_applications(db);
  if (!apps) return fail(std::move(apps).error());
  reading.state.apps = std::move(*apps);
  auto rules = tracker::load_process_rules(db);
  if (!rules) return fail(std::move(rules).error());
  // Every library application counts, tracked or not; nothing outside the library does.
  std::set<std::string_view> library;
  // The set holds views into the ids in reading.state.apps, so that vector must stay untouched
  // until the rules are marked.
  for (const auto& app : reading.state.apps) library.insert(app.id);
  // Replaces the tracked flag that came with the rules. Rules from outside the library are kept,
  // not removed: observe_host lets an untracked rule win a process, which stops a later library
  // rule from claiming it.
  for (auto& rule : *rules) rule.tracked = library.contains(rule.application_id);
  reading.rules = std::move(*rules);
  reading.state.running = tracker.live.running;
  auto listed = projects::list_projects(db);
  if (!listed) return fail(std::move(listed).error());
  reading.state.projects = std::move(*listed);
  auto worksets = list_worksets(db);
  if (!worksets) return fail(std::move(worksets).error());
  reading.state.worksets = std::move(*worksets);
  auto recents = list_launcher_recents(db);
  if (!recents) return fail(std::move(recents).error());
  reading.state.recents = std::move(*recents);
  // Only the pointer is copied, so the host must outlive the lock hold: it is used after the
  // release.
  reading.host = tracker.host;
  return reading;
}

Result<LauncherState> collect_launcher_state(tracker::TrackerMutex& mutex) {
  // Declared outside the block so that it survives the guard, whose destruction at the closing
  // brace releases the lock.
  Result<LauncherReading> reading;
  {
    auto guard = tracker::lock_tracker(mutex);
    if (!guard) return fail(std::move(guard).error());
    reading = read_launcher_data(**guard);
  }
  if (!reading) return fail(std::move(reading).error());
  // The session is looked at without the lock; a failed look keeps the last tick's list.
  auto observation = windows_host::observe_host(reading->rules, *reading->host);
  // A successful look replaces the list even when it found nothing; an empty result means that
  // nothing runs. The ids come out of a map and are therefore in ascending order.
  if (observation) {
    reading->state.running.clear();
    for (const auto& entry : observation->running) reading->state.running.push_back(entry.first);
  }
  // `state` is a member of a local, not a local itself, so without the move the return would copy
  // all its lists.
  return std::move(reading->state);
}

// The guard lives until the return, so projects, active project and worksets belong to the same
// moment.
Result<SwitcherState> switcher_state(tracker::TrackerMutex& mutex) {
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  tracker::Tracker& tracker = **guard;
  SwitcherState state;
  auto listed = projects::list_projects(tracker.connection);
  if (!listed) return fail(std::move(listed).error());
  state.projects = std::move(*listed);
  // Taken from the tracker's cached value, not read from the store.
  state.active_project = tracker.cached_active_project;
  auto worksets = list_worksets(tracker.connection);
  if (!worksets) return fail(std::move(worksets).error());
  state.worksets = std::move(*worksets);
  return state;
}

}  // namespace cutloom::worksets
