// The active project and archiving: the one project every new session is given, how that
// choice is stored (settings key `active_project`), cached in the Tracker and changed,
// the recently used projects of the tray, and archiving and restoring a project.
//
// set_active_project is the only way the active project changes: it writes the choice in
// one transaction and only after the commit updates the cache, the `project_switched`
// flag and the history revision, so the tick never sees a cache that disagrees with the
// store. Everything here expects the tracker lock held by the caller; nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "database/sqlite.h"
#include "tracker/tracker.h"

namespace cutloom::projects {

// An entry of the tray's Project submenu.
struct RecentProject {
  std::string id;
  std::string name;

  friend bool operator==(const RecentProject&, const RecentProject&) = default;
};

// In one transaction: stores (or, without an id, deletes) the choice, stamps the
// project's last use with `now_millis`, and closes the open sessions as "project".
Status select_active_project(database::Connection& db, const std::optional<std::string>& id,
                             int64_t now_millis);

// Changes the active project unless it is already the requested one.
Status set_active_project(tracker::Tracker& tracker, const std::optional<std::string>& id);

// Up to five unarchived projects: the active one first, then by last use (never used
// last), then the newest row.
Result<std::vector<RecentProject>> list_recent_projects(database::Connection& db);

// Sets (keeping a first archive time) or clears the archive mark in one transaction.
// Gives whether the active project was cleared by it.
Result<bool> archive_project(database::Connection& db, std::string_view id, bool archived,
                             int64_t now_seconds);

// archive_project on the tracker's connection; when the active project went, the cache,
// the flag and the history revision follow.
Status set_project_archived(tracker::Tracker& tracker, std::string_view id, bool archived);

}  // namespace cutloom::projects
