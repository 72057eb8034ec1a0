/*
 * Wraps each tracker operation in the same steps: take the lock, run the operation on the Tracker,
 * give back its result. The shared helper holds the locking and the error path, so each command
 * adds only its arguments.
 */
#include "tracker/tracker_commands.h"

#include <utility>

#include "tracker/reminder.h"
#include "tracker/settings_changes.h"

namespace cutloom::tracker::bodies {
namespace {

// Runs `body` on the locked tracker; the lock is released when this returns.
template <class Body>
auto locked(TrackerMutex& mutex, Body&& body) -> decltype(body(std::declval<Tracker&>())) {
  // The guard lives until the body's result has been built, so the whole operation runs under one
  // lock. When locking fails, the body never runs and the error takes the body's own return type.
  auto guard = lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  return body(**guard);
}

}  // namespace

Result<Settings> save_settings(TrackerMutex& mutex, Settings settings) {
  // Capturing by reference is enough because the lambda runs before this function returns.
  return locked(mutex, [&](Tracker& t) { return tracker::save_settings(t, std::move(settings)); });
}

Result<Settings> toggle_pause(TrackerMutex& mutex) {
  return locked(mutex, [](Tracker& t) { return tracker::toggle_pause(t); });
}

Result<Settings> pause_for(TrackerMutex& mutex, uint32_t minutes) {
  return locked(mutex, [&](Tracker& t) { return tracker::pause_for(t, minutes); });
}

Result<std::vector<SessionRow>> session_history(TrackerMutex& mutex, SessionFilter filter) {
  return locked(mutex, [&](Tracker& t) { return tracker::session_history(t, filter); });
}

Result<SessionRow> prepare_unassigned_session(TrackerMutex& mutex, int64_t id) {
  return locked(mutex, [&](Tracker& t) { return tracker::prepare_unassigned_session(t, id); });
}

Status dismiss_unassigned_session(TrackerMutex& mutex, int64_t id) {
  return locked(mutex, [&](Tracker& t) { return tracker::dismiss_unassigned_session(t, id); });
}

Result<std::vector<::cutloom::library::LibraryApplication>> library(TrackerMutex& mutex) {
  return locked(mutex, [](Tracker& t) {
    // The list is read through the tracker's own connection, which is why it needs the lock.
    return ::cutloom::library::list_library_applications(t.connection);
  });
}

}  // namespace cutloom::tracker::bodies
