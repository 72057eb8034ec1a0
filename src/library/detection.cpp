#include "library/detection.h"

#include <algorithm>
#include <array>
#include <deque>
#include <set>

#include "catalog/matching.h"
#include "common/text.h"

namespace cutloom::library {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The prefix is four characters once unescaped: `\\?\C:\Apps` becomes `C:\Apps`, and a path
// without it comes back unchanged.
std::string_view strip_verbatim(std::string_view path) {
  if (path.starts_with("\\\\?\\")) path.remove_prefix(4);
  return path;
}

// Drops every leading and trailing double quote.
std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// Whether the path is more than a drive: "C:", "C:\" and "\\?\C:\" have no parent.
bool has_parent(std::string_view path) {
  std::string_view rest = strip_verbatim(path);
  if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
  while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);
  // Any name left over counts, even without a drive, so callers test the drive separately.
  return !rest.empty();
}

// The folder part of a path, either separator; empty when there is none.
std::string executable_folder_of(std::string_view path) {
  // `C:\Apps\tool.exe` gives `C:\Apps`, while `C:\tool.exe` gives `C:` without its separator;
  // has_parent copes with both forms.
  const auto slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// The shared checks of a found path; `fits` says whether a file name belongs.
template <class Fits>
void consider_path(const platform::FolderSystem& fs, FoundSet& found, std::string_view path,
                   Fits fits) {
  if (!fs.on_local_drive(path) || !fits(path) || !fs.is_file(path)) return;
  auto canonical = fs.canonical(path);
  // A path that is no UTF-8 text (a Linux name of other bytes) would reach the page as
  // another path, one that does not exist: such a file is not offered.
  if (!canonical || !text::is_valid_utf8(*canonical) || !fits(*canonical)) return;
  found.insert(std::move(*canonical));
}

// Both searches of a chosen folder start here. The caller gets the canonical folder to walk, the
// kChooseLocalFolder refusal, or the failure of the canonical lookup itself.
Result<std::string> chosen_folder(const platform::FolderSystem& fs, std::string_view folder) {
  // A NUL would let the checks look at a shorter path than the one walked.
  if (text::has_nul(folder) || !fs.on_local_drive(folder) || !fs.is_folder(folder)) {
    return fail(std::string(kChooseLocalFolder));
  }
  return fs.canonical(folder);
}

}  // namespace

// Looks at the first two characters after a verbatim prefix and nothing more, so a bare `C:`
// passes too.
bool has_drive_letter_prefix(std::string_view path) {
  path = strip_verbatim(path);
  return path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':';
}

// Takes the path out of an icon entry, dropping an icon index: `"C:\A\b.exe",0` and `C:\A\b.exe,0`
// both give `C:\A\b.exe`. Inside quotes a comma belongs to the path.
std::string display_icon_path(std::string_view display_icon) {
  const std::string trimmed = text::trim_white_space(display_icon);
  std::string_view value = trimmed;
  if (value.starts_with('"')) {
    value.remove_prefix(1);
    // Without a closing quote, find returns npos and substr keeps the whole rest; the comma search
    // below relies on the same behaviour.
    value = value.substr(0, value.find('"'));
  } else {
    value = value.substr(0, value.find(','));
  }
  return text::trim_white_space(value);
}

// Gives a folder fit to be a walk root, or nothing. An empty location or a bare drive such as
// `C:\` is turned down, since walking it would use up the entry limit on unrelated files.
std::optional<std::string> install_location_root(std::string_view install_location) {
  const std::string trimmed = text::trim_white_space(install_location);
  // The view points into `trimmed`, which therefore has to be a named local that outlives it.
  const std::string_view path = strip_quotes(trimmed);
  if (!has_parent(path) || !has_drive_letter_prefix(path)) return std::nullopt;
  return std::string(path);
}

// Compares by containment after lower-casing, so a display name with a version or edition added to
// the catalog name still matches.
bool uninstall_entry_is_catalog(std::string_view display_name, std::string_view publisher) {
  const std::string name = text::to_lower(display_name);
  const std::string maker = text::to_lower(publisher);
  for (const auto& app : catalog::catalog_applications()) {
    if (contains(name, text::to_lower(app.name))) return true;
    // An entry without a publisher is judged by its name alone.
    if (!maker.empty() && contains(maker, text::to_lower(app.developer))) return true;
  }
  return false;
}

const catalog::CatalogApp* app_paths_match(std::string_view subkey_name) {
  return catalog::match_catalog_executable(subkey_name);
}

// A path ending in a separator gives an empty name, and one without any separator is returned
// whole.
std::string_view file_name_of(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Walks breadth first and returns true when the entry limit cut it short. The count runs across
// all roots together: with a limit of 3, a fourth entry ends the walk unhandled, while exactly
// three entries return false. Folders left out for their depth do not count as a cut.
bool walk_folders(const platform::FolderSystem& fs, const std::vector<std::string>& roots,
                  WalkLimits limits, const std::function<void(const std::string&)>& file_action) {
  struct Entry {
    std::string path;
    std::size_t depth;
  };
  std::deque<Entry> queue;
  for (const auto& root : roots) queue.push_back({root, 0});
  std::set<std::string> visited;
  std::size_t handled = 0;
  while (!queue.empty()) {
    Entry entry = std::move(queue.front());
    queue.pop_front();
    // Tested for subfolders as well as roots, before anything is listed.
    if (!fs.on_local_drive(entry.path)) continue;
    // Overlapping or repeated roots are listed once. All roots are queued ahead of any subfolder,
    // so a root lying inside another is still met at depth 0 and keeps its full depth.
    if (!visited.insert(catalog::path_key(text::lossy_utf8(entry.path))).second) continue;
    auto listing = fs.list_folder(entry.path);
    // A folder that cannot be listed is passed over, so one refusal does not end the walk.
    if (!listing) continue;
    for (const auto& item : *listing) {
      // Counted before any filtering, so folders and skipped entries use up the limit too.
      if (++handled > limits.entries) return true;
      // A name surrogate stands for another place, such as a junction or symbolic link; following
      // it could lead the walk in circles or out of the tree.
      if (item.name_surrogate) continue;
      if (item.folder) {
        // Roots have depth 0. With a depth limit of 1 their direct subfolders are listed, but the
        // folders inside those are not queued.
        if (entry.depth < limits.depth) {
          queue.push_back({fs.join(entry.path, item.name), entry.depth + 1});
        }
        continue;
      }
      file_action(fs.join(entry.path, item.name));
    }
  }
  return false;
}

void consider_detected_path(const platform::FolderSystem& fs, FoundSet& found,
                            std::string_view path) {
  consider_path(fs, found, path, [](std::string_view candidate) {
    return catalog::match_catalog_executable(candidate) != nullptr;
  });
}

// The set holds bare paths, so the catalog application is looked up again for each. Matching uses
// the path as found; the lossy UTF-8 form is for the answer.
std::vector<Candidate> candidates_from_paths(const FoundSet& found) {
  std::vector<Candidate> candidates;
  for (const auto& path : found) {
    const catalog::CatalogApp* app = catalog::match_catalog_executable(path);
    if (app == nullptr) continue;
    candidates.push_back({app->id, app->name, app->category_id, text::lossy_utf8(path)});
  }
  // Sorted by name, then by path, so the order does not depend on which source found a file first.
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return a.name != b.name ? a.name < b.name : a.path < b.path;
  });
  return candidates;
}

// Fits when the catalog recognises the file as the same application, or when the file name equals
// the old one regardless of case. The second way serves applications the catalog does not know,
// and needs a known old name and well-formed UTF-8.
bool matches_replacement(const ReplacementTarget& target, std::string_view path) {
  const catalog::CatalogApp* app = catalog::match_catalog_executable(path);
  if (app != nullptr && app->id == target.id) return true;
  const std::string_view name = file_name_of(path);
  if (!target.old_file_name || !text::is_valid_utf8(name)) return false;
  return text::to_lower(name) == text::to_lower(*target.old_file_name);
}

void consider_replacement_path(const platform::FolderSystem& fs, FoundSet& found,
                               std::string_view path, const ReplacementTarget& target) {
  consider_path(fs, found, path,
                [&](std::string_view candidate) { return matches_replacement(target, candidate); });
}

const json::RecordSpec<ScanResult>& scan_result_spec() {
  static const json::RecordSpec<ScanResult> spec(
      "struct ScanResult",
      {json::field<&ScanResult::candidates, json::kind::RecordArray<Candidate>>("candidates"),
       json::field<&ScanResult::limited, json::kind::Bool>("limited")});
  return spec;
}

// Searches the chosen folder alone, without registry or Start menu. Reaching the limit is no
// failure: what was found so far is returned with `limited` set.
Result<ScanResult> scan_chosen_folder(const platform::FolderSystem& fs, std::string_view folder) {
  auto canonical = chosen_folder(fs, folder);
  if (!canonical) return fail(std::move(canonical).error());
  FoundSet found;
  ScanResult result;
  result.limited = walk_folders(fs, {*canonical}, kChosenFolderWalk, [&](const std::string& path) {
    consider_detected_path(fs, found, path);
  });
  result.candidates = candidates_from_paths(found);
  return result;
}

namespace {

constexpr std::string_view kStartMenuPrograms = "Microsoft\\Windows\\Start Menu\\Programs";
// Several of these can name the same folder, as ProgramFiles and ProgramW6432 do in a 64-bit
// process; the visited set in walk_folders absorbs the repeats.
constexpr std::array<std::string_view, 5> kProgramVariables = {
    "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ProgramData", "LOCALAPPDATA"};

// Ignores ASCII case, so `Tool.LNK` passes; a file named just `.lnk` has its dot at 0 and counts
// as having no extension.
bool is_shortcut(std::string_view path) {
  const std::string_view name = file_name_of(path);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == "lnk";
}

// One pass over what the system records, each found path handed to `consider`; the
// install locations that belong go to `roots`.
template <class Belongs, class ReadsAppPath>
void read_registry(const platform::InstalledSources& sources, std::vector<std::string>& roots,
                   Belongs belongs, ReadsAppPath reads_app_path,
                   const std::function<void(std::string_view)>& consider) {
  for (const auto& entry : sources.uninstall_entries()) {
    // Considered before `belongs` is asked, since the icon path is checked on its own merits. The
    // view refers to a temporary that lives until the call returns, so `consider` must not keep
    // it.
    if (!entry.display_icon.empty()) consider(display_icon_path(entry.display_icon));
    if (!belongs(entry)) continue;
    if (auto root = install_location_root(entry.install_location)) roots.push_back(*root);
  }
  for (const auto& name : sources.app_paths_names()) {
    // The name is tested before the value is read, so values of unrelated programs are not
    // fetched.
    if (!reads_app_path(file_name_of(name))) continue;
    if (auto value = sources.app_path(name)) {
      const std::string trimmed = text::trim_white_space(*value);
      consider(strip_quotes(trimmed));
    }
  }
}

bool walk_start_menu(const platform::FolderSystem& fs, const platform::InstalledSources& sources,
                     const std::function<void(std::string_view)>& consider) {
  // When shortcuts cannot be read, the menu is skipped without being reported as limited, and
  // end_shortcuts is not called.
  if (!sources.begin_shortcuts()) return false;
  std::vector<std::string> roots;
  for (const char* variable : {"ProgramData", "APPDATA"}) {
    if (auto value = sources.environment(variable))
      roots.push_back(fs.join(*value, kStartMenuPrograms));
  }
  // Targets are resolved while the walk runs, so the whole walk has to lie between begin_shortcuts
  // and end_shortcuts.
  const bool limited = walk_folders(fs, roots, kStartMenuWalk, [&](const std::string& path) {
    if (!is_shortcut(path)) return;
    if (auto target = sources.shortcut_target(path)) consider(*target);
  });
  sources.end_shortcuts();
  return limited;
}

}  // namespace

// Adds the catalog's install folders under each program variable that is set. A plain folder name
// is joined and checked directly; one with `*` is matched against the names directly inside the
// variable's folder.
void collect_catalog_roots(const platform::FolderSystem& fs,
                           const platform::InstalledSources& sources,
                           std::vector<std::string>& roots) {
  for (const auto variable : kProgramVariables) {
    const auto value = sources.environment(variable);
    if (!value) continue;
    std::optional<std::vector<platform::FolderEntry>> listing;
    for (const auto& app : catalog::catalog_applications()) {
      for (const auto& folder : app.folders) {
        if (folder.find('*') == std::string::npos) {
          std::string path = fs.join(*value, folder);
          if (fs.is_folder(path)) roots.push_back(std::move(path));
          continue;
        }
        // Read at the first pattern and reused for the rest under this variable. A failed listing
        // is stored as empty, so it is not tried again.
        if (!listing)
          listing = fs.list_folder(*value).value_or(std::vector<platform::FolderEntry>{});
        for (const auto& entry : *listing) {
          if (catalog::matches_pattern(folder, text::lossy_utf8(entry.name))) {
            roots.push_back(fs.join(*value, entry.name));
          }
        }
      }
    }
  }
}

// With a directory, only that folder is searched; otherwise all system sources feed one shared
// set.
Result<ScanResult> scan_installed_applications(const platform::FolderSystem& fs,
                                               const platform::InstalledSources& sources,
                                               const std::optional<std::string>& directory) {
  if (directory) return scan_chosen_folder(fs, *directory);
  FoundSet found;
  auto consider = [&](std::string_view path) { consider_detected_path(fs, found, path); };
  std::vector<std::string> roots;
  read_registry(
      sources, roots,
      [](const platform::UninstallEntry& e) {
        return uninstall_entry_is_catalog(e.display_name, e.publisher);
      },
      [](std::string_view name) { return app_paths_match(name) != nullptr; }, consider);
  collect_catalog_roots(fs, sources, roots);
  ScanResult result;
  result.limited = walk_start_menu(fs, sources, consider);
  if (walk_folders(fs, roots, kProgramRootsWalk,
                   [&](const std::string& path) { consider(path); })) {
    // Only ever raised to true here, so a limit reached in the Start menu walk is not lost.
    result.limited = true;
  }
  result.candidates = candidates_from_paths(found);
  return result;
}

const json::RecordSpec<ReplacementResult>& replacement_result_spec() {
  static const json::RecordSpec<ReplacementResult> spec(
      "struct ReplacementResult",
      {json::field<&ReplacementResult::paths, json::kind::Array<json::kind::Text>>("paths"),
       json::field<&ReplacementResult::limited, json::kind::Bool>("limited")});
  return spec;
}

ReplacementTarget replacement_target(std::string id, std::string name,
                                     std::optional<std::string> old_path) {
  ReplacementTarget target{std::move(id), std::move(name), std::move(old_path), std::nullopt};
  if (target.old_path) {
    // Reads the copy in `target`, because the parameter has been moved from. An old path ending in
    // a separator leaves old_file_name empty, and then matching rests on the catalog id alone.
    const std::string_view file = file_name_of(*target.old_path);
    if (!file.empty() && text::is_valid_utf8(file)) target.old_file_name = std::string(file);
  }
  return target;
}

// Runs the same sources as the scan but keeps what matches_replacement accepts, and returns plain
// paths in the order of the set.
Result<ReplacementResult> find_application_replacement(
    const platform::FolderSystem& fs, const platform::InstalledSources& sources,
    const ReplacementTarget& target, const std::optional<std::string>& directory) {
  FoundSet found;
  auto consider = [&](std::string_view path) {
    consider_replacement_path(fs, found, path, target);
  };
  ReplacementResult result;
  if (directory) {
    auto folder = chosen_folder(fs, *directory);
    if (!folder) return fail(std::move(folder).error());
    result.limited = walk_folders(fs, {*folder}, kChosenFolderWalk,
                                  [&](const std::string& path) { consider(path); });
  } else {
    std::vector<std::string> roots;
    if (target.old_path) {
      // The folder above the old one, so that a sibling version folder is found again.
      const std::string old_folder = executable_folder_of(*target.old_path);
      // `C:\Apps\Tool 1\tool.exe` gives `C:\Apps`, whose walk can reach `C:\Apps\Tool 2`. For
      // `C:\Tool\tool.exe` the result is `C:`, which has_parent rejects, so a whole drive is not
      // walked.
      const std::string grandparent = executable_folder_of(old_folder);
      if (has_parent(grandparent) && fs.on_local_drive(grandparent)) roots.push_back(grandparent);
    }
    const std::string name = text::to_lower(target.name);
    read_registry(
        sources, roots,
        [&](const platform::UninstallEntry& e) {
          // Wider than the scan's test: an entry named like the target contributes its install
          // folder even when the catalog does not know it.
          return contains(text::to_lower(e.display_name), name) ||
                 uninstall_entry_is_catalog(e.display_name, e.publisher);
        },
        [&](std::string_view subkey) {
          const catalog::CatalogApp* app = app_paths_match(subkey);
          if (app != nullptr && app->id == target.id) return true;
          // Lets the old file name select an App Paths entry for a program outside the catalog;
          // `subkey` is already reduced to its file name by read_registry.
          return target.old_file_name &&
                 text::to_lower(subkey) == text::to_lower(*target.old_file_name);
        },
        consider);
    collect_catalog_roots(fs, sources, roots);
    result.limited = walk_start_menu(fs, sources, consider);
    if (walk_folders(fs, roots, kProgramRootsWalk,
                     [&](const std::string& path) { consider(path); })) {
      result.limited = true;
    }
  }
  for (const auto& path : found) result.paths.push_back(text::lossy_utf8(path));
  return result;
}

}  // namespace cutloom::library
