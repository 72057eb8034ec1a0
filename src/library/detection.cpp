#include "library/detection.h"

#include <algorithm>
#include <deque>
#include <set>

#include "catalog/matching.h"
#include "common/text.h"

namespace cutloom::library {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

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
  return !rest.empty();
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
  if (!canonical || !fits(*canonical)) return;
  found.insert(std::move(*canonical));
}

}  // namespace

bool has_drive_letter_prefix(std::string_view path) {
  path = strip_verbatim(path);
  return path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':';
}

std::string display_icon_path(std::string_view display_icon) {
  const std::string trimmed = text::trim_white_space(display_icon);
  std::string_view value = trimmed;
  if (value.starts_with('"')) {
    value.remove_prefix(1);
    value = value.substr(0, value.find('"'));
  } else {
    value = value.substr(0, value.find(','));
  }
  return text::trim_white_space(value);
}

std::optional<std::string> install_location_root(std::string_view install_location) {
  const std::string trimmed = text::trim_white_space(install_location);
  const std::string_view path = strip_quotes(trimmed);
  if (!has_parent(path) || !has_drive_letter_prefix(path)) return std::nullopt;
  return std::string(path);
}

bool uninstall_entry_is_catalog(std::string_view display_name, std::string_view publisher) {
  const std::string name = text::to_lower(display_name);
  const std::string maker = text::to_lower(publisher);
  for (const auto& app : catalog::catalog_applications()) {
    if (contains(name, text::to_lower(app.name))) return true;
    if (!maker.empty() && contains(maker, text::to_lower(app.developer))) return true;
  }
  return false;
}

const catalog::CatalogApp* app_paths_match(std::string_view subkey_name) {
  return catalog::match_catalog_executable(subkey_name);
}

std::string_view file_name_of(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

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
    if (!fs.on_local_drive(entry.path)) continue;
    if (!visited.insert(catalog::path_key(text::lossy_utf8(entry.path))).second) continue;
    auto listing = fs.list_folder(entry.path);
    if (!listing) continue;
    for (const auto& item : *listing) {
      if (++handled > limits.entries) return true;
      if (item.name_surrogate) continue;
      if (item.folder) {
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

std::vector<Candidate> candidates_from_paths(const FoundSet& found) {
  std::vector<Candidate> candidates;
  for (const auto& path : found) {
    const catalog::CatalogApp* app = catalog::match_catalog_executable(path);
    if (app == nullptr) continue;
    candidates.push_back({app->id, app->name, app->category_id, text::lossy_utf8(path)});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return a.name != b.name ? a.name < b.name : a.path < b.path;
  });
  return candidates;
}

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

Result<ScanResult> scan_chosen_folder(const platform::FolderSystem& fs, std::string_view folder) {
  // A NUL would let the checks look at a shorter path than the one walked.
  if (text::has_nul(folder) || !fs.on_local_drive(folder) || !fs.is_folder(folder)) {
    return fail(std::string(kChooseLocalFolder));
  }
  auto canonical = fs.canonical(folder);
  if (!canonical) return fail(std::move(canonical).error());
  FoundSet found;
  ScanResult result;
  result.limited = walk_folders(fs, {*canonical}, kChosenFolderWalk, [&](const std::string& path) {
    consider_detected_path(fs, found, path);
  });
  result.candidates = candidates_from_paths(found);
  return result;
}

}  // namespace cutloom::library
