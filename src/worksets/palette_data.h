// The data of the two palettes: what the launcher lists (library applications, which of
// them run, projects, worksets and the recent items) and what the switcher lists
// (projects, the active project, worksets).
//
// collect_launcher_state is the body of the asynchronous `launcher_state`, run on the
// blocking pool: it holds the tracker lock only for its store reads and the copy of the
// live running list, and looks at the session after releasing it. switcher_state runs on
// the event loop and holds the lock for its three reads. Nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "database/sqlite.h"
#include "json/record.h"
#include "projects/projects.h"
#include "recents/launcher_recents.h"
#include "tracker/tracker.h"
#include "windows_host/windows_host.h"
#include "worksets/worksets.h"

namespace cutloom::worksets {

struct LauncherApplication {
  std::string id;
  std::string name;
  std::string developer;
  std::string category_id;
  std::optional<std::string> icon;
  bool installed = false;
  bool pinned = false;
  int64_t last_launch = 0;  // Unix seconds, 0 when never launched

  friend bool operator==(const LauncherApplication&, const LauncherApplication&) = default;
};

struct LauncherState {
  std::vector<LauncherApplication> apps;
  std::vector<std::string> running;
  std::vector<projects::Project> projects;
  std::vector<Workset> worksets;
  std::vector<LauncherRecent> recents;
};

struct SwitcherState {
  std::vector<projects::Project> projects;
  std::optional<std::string> active_project;
  std::vector<Workset> worksets;
};

const json::RecordSpec<LauncherApplication>& launcher_application_spec();
const json::RecordSpec<LauncherState>& launcher_state_spec();
const json::RecordSpec<SwitcherState>& switcher_state_spec();

// The library's applications in table order, each with its last launch (the program's own
// and external starts; the re-openings after a project switch do not count).
Result<std::vector<LauncherApplication>> list_launcher_applications(database::Connection& db);

// What the launcher reads under the lock: everything but the session reading, the rules
// for that reading, and the last tick's running list as its fallback.
struct LauncherReading {
  LauncherState state;
  std::vector<windows_host::ProcessRule> rules;
  platform::HostPort* host = nullptr;
};
Result<LauncherReading> read_launcher_data(tracker::Tracker& tracker);

Result<LauncherState> collect_launcher_state(tracker::TrackerMutex& mutex);
Result<SwitcherState> switcher_state(tracker::TrackerMutex& mutex);

}  // namespace cutloom::worksets

template <>
struct cutloom::json::RecordOf<cutloom::worksets::LauncherApplication> {
  static const RecordSpec<worksets::LauncherApplication>& spec() {
    return worksets::launcher_application_spec();
  }
};
template <>
struct cutloom::json::RecordOf<cutloom::worksets::LauncherState> {
  static const RecordSpec<worksets::LauncherState>& spec() {
    return worksets::launcher_state_spec();
  }
};
template <>
struct cutloom::json::RecordOf<cutloom::worksets::SwitcherState> {
  static const RecordSpec<worksets::SwitcherState>& spec() {
    return worksets::switcher_state_spec();
  }
};
