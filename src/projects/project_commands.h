// The command bodies of projects as the command table calls them: each takes the
// registered tracker mutex and its typed arguments, takes the tracker lock itself through
// lock_tracker and releases it before it returns.
//
// Called on the event-loop thread (the tray's project items call select_project there
// too). The launcher recents are written through an injected function, so the bodies are
// tested without the library's store code. Nothing here throws.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "database/sqlite.h"
#include "projects/projects.h"
#include "tracker/tracker.h"

namespace cutloom::projects::bodies {

// Stamps a launcher recent item ("app", "project", "workset"); reports its own failures.
using RecordRecent =
    std::function<void(database::Connection& db, std::string_view kind, std::string_view id)>;

Result<std::string> save_project(tracker::TrackerMutex& mutex, std::optional<std::string> id,
                                 std::string name, std::string client, Pricing pricing,
                                 std::optional<std::string> due_date);

Status select_project(tracker::TrackerMutex& mutex, std::optional<std::string> id,
                      const RecordRecent& record_recent);

Status set_project_archived(tracker::TrackerMutex& mutex, std::string id, bool archived);

}  // namespace cutloom::projects::bodies
