// The project workspace: the editor project file and the source and export folders bound
// to a project, their checks, continuing a project in its editor, and opening a bound
// folder in the desktop's file manager.
//
// The store functions and the bodies of save_project_workspace and continue_project run
// with the tracker lock held for their whole run (continue_project holds it while the
// editor is started); open_project_folder holds it only while it reads the workspace and
// opens the folder without it. Opening a path goes through an injected function, so the
// bodies are tested without a shell. Nothing throws.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "database/sqlite.h"
#include "projects/project_commands.h"
#include "projects/projects.h"
#include "tracker/tracker.h"

namespace cutloom::projects {

inline constexpr std::string_view kProjectFileMessage =
    "Выберите существующий файл .aep, .aepx, .blend или .prproj.";
inline constexpr std::string_view kProjectFolderMessage =
    "Папка проекта недоступна. Укажите её новое расположение.";
inline constexpr std::string_view kFolderNotBound = "Сначала привяжите папку к проекту.";

enum class WorkspaceFolder { kSource, kExport };

// Opens a file or folder with its default handler.
using OpenPath = std::function<Status(const std::string& path)>;

Result<std::string> validate_project_file(std::string_view path);
Result<std::string> validate_project_folder(std::string_view path);

// The catalog application that opens a project file of this extension.
std::string_view editor_for_project_file(std::string_view path);

Result<Workspace> load_project_workspace(database::Connection& db, std::string_view id);
// Checks the paths that changed, then stores all three (an absent one as NULL).
Status update_project_workspace(database::Connection& db, std::string_view id,
                                const Workspace& workspace);

// The continue_project body on the locked tracker: the project file opened in its editor
// (or with the shell), then the project made active and stamped as a launcher recent.
Status continue_project(tracker::Tracker& tracker, std::string_view id, const OpenPath& open_path,
                        const bodies::RecordRecent& record_recent);

namespace bodies {
Status save_project_workspace(tracker::TrackerMutex& mutex, std::string id, Workspace workspace);
Status open_project_folder(tracker::TrackerMutex& mutex, std::string id, WorkspaceFolder folder,
                           const OpenPath& open_path);
Status continue_project(tracker::TrackerMutex& mutex, std::string id, const OpenPath& open_path,
                        const RecordRecent& record_recent);
}  // namespace bodies

}  // namespace cutloom::projects

namespace cutloom::json {
template <>
struct EnumNames<projects::WorkspaceFolder> {
  static constexpr std::array<std::string_view, 2> names = {"source", "export"};
};
}  // namespace cutloom::json
