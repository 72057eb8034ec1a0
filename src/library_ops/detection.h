// Detection of installed catalog applications and of a moved executable: the system's
// own rules over what the registry, the Start menu and the program folders report.
//
// Everything here is platform-free and pure apart from the FolderSystem port it is
// handed: the drive-letter rule, the DisplayIcon and InstallLocation rules, the
// Uninstall and App Paths matches, the breadth-first folder walk with its depth and
// entry limits, the checks of a found path and the order of the answer. Called from the
// blocking pool without any lock; nothing is shared between scans. Nothing throws.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "library_ops/candidate.h"
#include "platform/folder_walk.h"
#include "platform/installed_sources.h"
#include "tracker/tracker.h"

namespace cutloom::library {

inline constexpr std::string_view kChooseLocalFolder = "Выберите доступную локальную папку.";

// Canonical executable paths, each held once.
using FoundSet = std::set<std::string>;

struct WalkLimits {
  std::size_t depth = 0;    // deepest level read below a root
  std::size_t entries = 0;  // entries handled over the whole walk
};
inline constexpr WalkLimits kStartMenuWalk{5, 8'000};
inline constexpr WalkLimits kProgramRootsWalk{7, 45'000};
inline constexpr WalkLimits kChosenFolderWalk{8, 50'000};

// Whether a Windows path's first component is a drive letter and colon ("C:"), also in
// the verbatim form after "\\?\".
bool has_drive_letter_prefix(std::string_view path);

// The executable named by an Uninstall entry's DisplayIcon: the quoted part, or what
// precedes the icon index after the first comma; trimmed.
std::string display_icon_path(std::string_view display_icon);

// An Uninstall entry's InstallLocation as a walk root: trimmed, quotes stripped; nothing
// for an empty path, a bare drive or a drive root, or one not on a drive letter.
std::optional<std::string> install_location_root(std::string_view install_location);

// Whether an Uninstall entry names a catalog application: its DisplayName contains an
// application's name, or its non-empty Publisher contains a developer (both lower-cased).
bool uninstall_entry_is_catalog(std::string_view display_name, std::string_view publisher);

// The launchable catalog application one of whose patterns matches the last component of
// an App Paths subkey name; nullptr when none (the subkey is then not opened).
const catalog::CatalogApp* app_paths_match(std::string_view subkey_name);

// The last component of a path (either separator), as the name rules read it.
std::string_view file_name_of(std::string_view path);

// Walks the roots breadth-first, all together; each folder once (by path key); links and
// junctions are never followed. Gives whether the entry limit stopped it.
bool walk_folders(const platform::FolderSystem& fs, const std::vector<std::string>& roots,
                  WalkLimits limits, const std::function<void(const std::string&)>& file_action);

// Adds a path that names a catalog executable on a local drive, existing as a file, whose
// canonical form still names one. Never fails.
void consider_detected_path(const platform::FolderSystem& fs, FoundSet& found,
                            std::string_view path);

// One candidate per found path, sorted by name, then path, as bytes.
std::vector<Candidate> candidates_from_paths(const FoundSet& found);

// The application a moved executable is searched for.
struct ReplacementTarget {
  std::string id;
  std::string name;
  std::optional<std::string> old_path;
  std::optional<std::string> old_file_name;  // of the old path, when it is valid text
};

// Whether a path fits: its file name matches the target's catalog application first, or
// equals the old file name in full lower case.
bool matches_replacement(const ReplacementTarget& target, std::string_view path);

// consider_detected_path with matches_replacement as the test of what fits.
void consider_replacement_path(const platform::FolderSystem& fs, FoundSet& found,
                               std::string_view path, const ReplacementTarget& target);

struct ScanResult {
  std::vector<Candidate> candidates;
  bool limited = false;
};
const json::RecordSpec<ScanResult>& scan_result_spec();

// The chosen-folder scan: a folder on a local drive, walked to 8 levels and 50,000
// entries. The refusal for anything else, or the system's text when canonicalising fails.
Result<ScanResult> scan_chosen_folder(const platform::FolderSystem& fs, std::string_view folder);

// Appends the catalog's install folders found under the program-folder variables.
void collect_catalog_roots(const platform::FolderSystem& fs,
                           const platform::InstalledSources& sources,
                           std::vector<std::string>& roots);

// The body of `scan_applications`: the chosen folder, or without one the registry, the
// catalog roots, the Start menu and the program roots. Fails only with a directory.
Result<ScanResult> scan_installed_applications(const platform::FolderSystem& fs,
                                               const platform::InstalledSources& sources,
                                               const std::optional<std::string>& directory);

struct ReplacementResult {
  std::vector<std::string> paths;
  bool limited = false;
};
const json::RecordSpec<ReplacementResult>& replacement_result_spec();

// The search for a moved executable of `target`, below the directory or everywhere
// detection looks (the old executable's grandparent first).
Result<ReplacementResult> find_application_replacement(const platform::FolderSystem& fs,
                                                       const platform::InstalledSources& sources,
                                                       const ReplacementTarget& target,
                                                       const std::optional<std::string>& directory);

// A target from the stored name and executable path.
ReplacementTarget replacement_target(std::string id, std::string name,
                                     std::optional<std::string> old_path);

// The ports detection reads through, registered by the program's setup as a state object
// (not owned: both live as long as the program).
struct DetectionPorts {
  const platform::FolderSystem* folders = nullptr;
  const platform::InstalledSources* sources = nullptr;
};

namespace bodies {
// The body of `find_replacement`: the tracker lock only for the one-row read of the
// application, the search without it.
Result<ReplacementResult> find_replacement_for_app(tracker::TrackerMutex& mutex,
                                                   const platform::FolderSystem& fs,
                                                   const platform::InstalledSources& sources,
                                                   std::string id,
                                                   std::optional<std::string> directory);
}  // namespace bodies

}  // namespace cutloom::library

template <>
struct cutloom::json::RecordOf<cutloom::library::ReplacementResult> {
  static const RecordSpec<library::ReplacementResult>& spec() {
    return library::replacement_result_spec();
  }
};
template <>
struct cutloom::json::RecordOf<cutloom::library::ScanResult> {
  static const RecordSpec<library::ScanResult>& spec() { return library::scan_result_spec(); }
};
