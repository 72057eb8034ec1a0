// The body of `find_replacement`, apart from the search itself so that detection builds
// without the store.
#include "library_ops/detection.h"
#include "library_ops/launching.h"

namespace cutloom::library {

namespace bodies {

Result<ReplacementResult> find_replacement_for_app(tracker::TrackerMutex& mutex,
                                                   const platform::FolderSystem& fs,
                                                   const platform::InstalledSources& sources,
                                                   std::string id,
                                                   std::optional<std::string> directory) {
  ReplacementTarget target;
  {
    auto guard = tracker::lock_tracker(mutex);
    if (!guard) return fail(std::move(guard).error());
    auto statement = (*guard)->connection.prepare(
        "SELECT name, executable_path FROM applications "
        "WHERE id = ?1 AND in_library = 1 AND deleted = 0");
    if (!statement) return fail(std::move(statement).error());
    CUTLOOM_TRY(statement->bind(1, id));
    CUTLOOM_TRY(statement->step_to_row(kApplicationUnavailable));
    target = replacement_target(id, statement->column_text(0), statement->column_optional_text(1));
  }
  return find_application_replacement(fs, sources, target, directory);
}

}  // namespace bodies

}  // namespace cutloom::library
