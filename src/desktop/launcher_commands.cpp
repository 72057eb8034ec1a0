#include "desktop/launcher_commands.h"

#include "desktop/quick_windows.h"
#include "desktop/window_rules.h"
#include "json/record.h"
#include "library/library.h"
#include "library_ops/launching.h"

namespace cutloom::desktop {
namespace {

Result<library::LibraryApplication> find_library_application(tracker::TrackerMutex& mutex,
                                                             const std::string& id) {
  // The lock ends with this function; the record is moved out of the list, so the caller works on
  // its own copy.
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  auto list = library::list_library_applications((*guard)->connection);
  if (!list) return fail(std::move(list).error());
  for (auto& application : *list) {
    if (application.id == id) return std::move(application);
  }
  return fail(std::string(library::kApplicationUnavailable));
}

}  // namespace

Status repair_from_launcher(shell::App& app, tracker::TrackerMutex& mutex, std::string id) {
  auto application = find_library_application(mutex, id);
  if (!application) return fail(std::move(application).error());
  if (!app.window("main")) return fail(kMainWindowUnavailable);
  CUTLOOM_TRY(hide_quick_window(app, /*launcher=*/true));
  show_main_window(app, std::nullopt);
  return app.emit("launcher-repair", json::record_to_json(*application));
}

}  // namespace cutloom::desktop
