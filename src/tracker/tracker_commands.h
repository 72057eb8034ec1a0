// The command bodies of the tracking core as the command table calls them: each takes the
// registered tracker mutex and its typed arguments, takes the tracker lock itself (the
// dispatcher takes none), runs the operation on the locked Tracker and releases the lock
// before it returns. A poisoned lock answers "Хранилище трекера временно недоступно.".
//
// Called on the event-loop thread; nothing here throws.
#pragma once

#include <cstdint>
#include <vector>

#include "common/result.h"
#include "library/library.h"
#include "tracker/history.h"
#include "tracker/settings.h"
#include "tracker/tracker.h"

namespace cutloom::tracker::bodies {

Result<Settings> save_settings(TrackerMutex& mutex, Settings settings);
Result<Settings> toggle_pause(TrackerMutex& mutex);
Result<Settings> pause_for(TrackerMutex& mutex, uint32_t minutes);
Result<std::vector<SessionRow>> session_history(TrackerMutex& mutex, SessionFilter filter);
Result<SessionRow> prepare_unassigned_session(TrackerMutex& mutex, int64_t id);
Status dismiss_unassigned_session(TrackerMutex& mutex, int64_t id);
Result<std::vector<::cutloom::library::LibraryApplication>> library(TrackerMutex& mutex);

}  // namespace cutloom::tracker::bodies
