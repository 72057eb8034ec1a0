#include "projects/workspace.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/text.h"
#include "library/library.h"
#include "library_ops/launching.h"
#include "projects/active_project.h"

namespace cutloom::projects {
namespace {

namespace fs = std::filesystem;

// Going through u8string makes the path read the bytes as UTF-8 on every system, not in the local
// code page.
fs::path as_path(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// The extension of the file name, lower-cased in ASCII; none for ".blend" alone.
std::string extension_of(std::string_view path) {
  // Only the last component counts, so a dot in a folder name is no extension. "Cut.V2.AEP" gives
  // "aep", and a name ending in a dot gives an empty string.
  const std::u8string name = as_path(path).filename().u8string();
  const auto dot = name.rfind(u8'.');
  if (dot == std::u8string::npos || dot == 0) return {};
  std::string extension(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end());
  // Bytes of multi-byte UTF-8 characters lie outside A to Z, so they pass through unchanged.
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

// Absolute, existing (links followed) and of the wanted type.
bool is_existing(std::string_view path, fs::file_type type) {
  // System calls stop at a NUL, so a path containing one would be checked under a shorter name
  // than the text that gets stored.
  if (path.empty() || text::has_nul(path)) return false;
  const fs::path p = as_path(path);
  if (!p.is_absolute()) return false;
  // The error_code form reports failure without throwing, and a failed lookup counts as not
  // existing.
  std::error_code error;
  const auto status = fs::status(p, error);
  return !error && status.type() == type;
}

// An absent or unchanged path passes without touching the disk, so a project whose old folder is
// currently unreachable can still have its other paths saved. The validator's returned text is
// dropped; only its error matters here.
Status check_changed(const std::optional<std::string>& wanted,
                     const std::optional<std::string>& stored,
                     Result<std::string> (*validate)(std::string_view)) {
  if (!wanted || wanted == stored) return ok();
  auto checked = validate(*wanted);
  if (!checked) return fail(std::move(checked).error());
  return ok();
}

}  // namespace

Result<std::string> validate_project_file(std::string_view path) {
  const std::string extension = extension_of(path);
  const bool known =
      extension == "aep" || extension == "aepx" || extension == "blend" || extension == "prproj";
  // A wrong extension and a missing file give the same message. The extension test comes first, so
  // other file types are never looked up on disk.
  if (!known || !is_existing(path, fs::file_type::regular)) {
    return fail(std::string(kProjectFileMessage));
  }
  return std::string(path);
}

Result<std::string> validate_project_folder(std::string_view path) {
  if (!is_existing(path, fs::file_type::directory)) return fail(std::string(kProjectFolderMessage));
  return std::string(path);
}

// Expects a path that validate_project_file has accepted: the last return stands for "blend" but
// also catches every other extension, including none.
std::string_view editor_for_project_file(std::string_view path) {
  const std::string extension = extension_of(path);
  if (extension == "prproj") return "adobe_premiere";
  if (extension == "aep" || extension == "aepx") return "adobe_after_effects";
  return "blender";
}

Result<Workspace> load_project_workspace(database::Connection& db, std::string_view id) {
  auto statement = db.prepare_cached(
      "SELECT project_file, source_folder, export_folder FROM projects WHERE id = ?1");
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, id));
  CUTLOOM_TRY(statement->step_to_row(kProjectNotFound));
  return read_workspace_columns(*statement, 0);
}

// Every check runs before the UPDATE, so one bad path leaves the whole row as it was. The caller
// must pass the complete workspace: a field left empty erases the stored path.
Status update_project_workspace(database::Connection& db, std::string_view id,
                                const Workspace& workspace) {
  CUTLOOM_TRY(ensure_project_exists(db, id));
  auto stored = load_project_workspace(db, id);
  if (!stored) return fail(std::move(stored).error());
  CUTLOOM_TRY(check_changed(workspace.project_file, stored->project_file, validate_project_file));
  CUTLOOM_TRY(
      check_changed(workspace.source_folder, stored->source_folder, validate_project_folder));
  CUTLOOM_TRY(
      check_changed(workspace.export_folder, stored->export_folder, validate_project_folder));
  auto statement = db.prepare(
      "UPDATE projects SET project_file = ?2, source_folder = ?3, export_folder = ?4 "
      "WHERE id = ?1");
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, id));
  CUTLOOM_TRY(statement->bind(2, workspace.project_file));
  CUTLOOM_TRY(statement->bind(3, workspace.source_folder));
  CUTLOOM_TRY(statement->bind(4, workspace.export_folder));
  return statement->run();
}

Status continue_project(tracker::Tracker& tracker, std::string_view id, const OpenPath& open_path,
                        const bodies::RecordRecent& record_recent) {
  CUTLOOM_TRY(ensure_project_trackable(tracker.connection, id));
  auto workspace = load_project_workspace(tracker.connection, id);
  if (!workspace) return fail(std::move(workspace).error());
  // A project without a file opens nothing and still becomes the active one.
  if (workspace->project_file) {
    auto file = validate_project_file(*workspace->project_file);
    if (!file) return fail(std::move(file).error());
    const std::string_view editor = editor_for_project_file(*file);
    auto installed = library::installed_application_ids(tracker.connection);
    if (!installed) return fail(std::move(installed).error());
    // The editor is started directly only when its id is among the installed applications;
    // otherwise the system's default handler gets the file.
    if (std::find(installed->begin(), installed->end(), editor) != installed->end()) {
      CUTLOOM_TRY(library::spawn_application(tracker, editor, *file));
    } else {
      CUTLOOM_TRY(open_path(*file));
    }
  }
  // Comes after the launch, so a missing file or a failed start leaves the previously active
  // project in place.
  CUTLOOM_TRY(set_active_project(tracker, std::string(id)));
  // The callback may be empty, and nothing it does changes the result.
  if (record_recent) record_recent(tracker.connection, "project", id);
  return ok();
}

namespace bodies {

// The guard lives until the return, so comparing with the stored paths and writing the new ones
// happen under one lock.
Status save_project_workspace(tracker::TrackerMutex& mutex, std::string id, Workspace workspace) {
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  return update_project_workspace((*guard)->connection, id, workspace);
}

Status open_project_folder(tracker::TrackerMutex& mutex, std::string id, WorkspaceFolder folder,
                           const OpenPath& open_path) {
  // Declared outside the block so that the loaded value outlives the guard. From the closing brace
  // on, a slow disk or file manager no longer holds up other users of the tracker.
  Result<Workspace> workspace;
  {
    auto guard = tracker::lock_tracker(mutex);
    if (!guard) return fail(std::move(guard).error());
    workspace = load_project_workspace((*guard)->connection, id);
  }
  if (!workspace) return fail(std::move(workspace).error());
  const auto& path =
      folder == WorkspaceFolder::kSource ? workspace->source_folder : workspace->export_folder;
  if (!path) return fail(std::string(kFolderNotBound));
  auto checked = validate_project_folder(*path);
  if (!checked) return fail(std::move(checked).error());
  return open_path(*checked);
}

Status continue_project(tracker::TrackerMutex& mutex, std::string id, const OpenPath& open_path,
                        const RecordRecent& record_recent) {
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  // The qualifier is needed: lookup from inside bodies would stop at the overload there, which
  // takes a mutex and not a Tracker.
  return projects::continue_project(**guard, id, open_path, record_recent);
}

}  // namespace bodies
}  // namespace cutloom::projects
