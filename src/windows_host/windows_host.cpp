/*
 * Reduces a snapshot of processes to application ids, then sorts the running ones by what their
 * windows show; a second entry point picks one window and brings it forward. In observe_host each
 * process is matched by name, checked for its session and given to at most one application by
 * accepting_rule. The window pass works from the pids gathered in that process pass, so it has to
 * come second. All contact with the system goes through the HostPort argument.
 */
#include "windows_host/windows_host.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "catalog/matching.h"
#include "common/text.h"

namespace cutloom::windows_host {
namespace {

// Longest executable file name of a process entry, and the image-path buffer.
constexpr std::size_t kMaxNameUnits = 260;
constexpr std::size_t kMaxPathUnits = 32768;

// Folds A to Z and compares other bytes exactly. Lengths must agree too, so "Resolve.EXE" equals
// "resolve.exe" but "resolve.exe.bak" does not.
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return lower(x) == lower(y);
  });
}

// Names whose catalog rule cannot tell the editor from a namesake by the name alone.
bool is_ambiguous_name(std::string_view name) {
  return equals_ascii_ignoring_case(name, "resolve.exe") ||
         equals_ascii_ignoring_case(name, "photo.exe");
}

// Picks the rule that owns a process: the first acceptable one, so the order of `matched` decides.
// Null means that no rule may claim the process.
const ProcessRule* accepting_rule(const std::vector<const ProcessRule*>& matched, bool ambiguous,
                                  const std::optional<std::string>& key) {
  if (ambiguous) {
    // The name proves nothing here, so an unread path means no owner rather than a guess.
    if (!key) return nullptr;
    for (const ProcessRule* rule : matched) {
      // A rule with its own path accepts that path alone; `continue` keeps a mismatch from being
      // rescued by the folder test below.
      if (!rule->process_path.empty()) {
        if (rule->process_path == *key) return rule;
        continue;
      }
      // The separators on both sides demand a whole folder name somewhere above the file. A key
      // such as "c:\tools\resolve.exe" holds neither folder and is turned down.
      std::string_view maker =
          rule->application_id == "affinity_photo" ? "\\affinity\\" : "\\blackmagic design\\";
      if (key->find(maker) != std::string::npos) return rule;
    }
    return nullptr;
  }
  for (const ProcessRule* rule : matched) {
    // A rule without a path accepts on the name, even when the path could not be read. Placed
    // earlier, it also beats a later rule whose path matches exactly.
    if (rule->process_path.empty() || (key && rule->process_path == *key)) return rule;
  }
  return nullptr;
}

std::vector<std::string> sorted(std::set<std::string> ids) { return {ids.begin(), ids.end()}; }

}  // namespace

uint64_t idle_seconds_from_ticks(uint32_t now, uint32_t last_input) {
  // Unsigned subtraction wraps with the counter: now = 500 and last_input = 4294966796 differ by
  // 1000, giving 1 second. The division drops the rest, so 999 gives 0.
  return static_cast<uint32_t>(now - last_input) / 1000u;
}

// Without a NUL, find returns npos, the largest value, so min settles on max_units and substr
// stops at the real end of the text.
std::string decode_host_text(const platform::HostText& text, std::size_t max_units) {
  if (const auto* wide = std::get_if<std::u16string>(&text)) {
    std::u16string_view view(*wide);
    view = view.substr(0, std::min(view.find(u'\0'), max_units));
    return text::utf16_to_utf8_lossy(view);
  }
  std::string_view bytes(std::get<std::string>(text));
  bytes = bytes.substr(0, std::min(bytes.find('\0'), max_units));
  return text::lossy_utf8(bytes);
}

// Collects accepted processes in `out.running` and losing applications in `candidates`, and
// settles the two against each other only after the last process.
Result<HostObservation> observe_host(std::span<const ProcessRule> rules, platform::HostPort& port) {
  auto snapshot = port.take_snapshot();
  if (!snapshot) return fail(std::move(snapshot).error());

  HostObservation out;
  if (snapshot->input_ticks) {
    out.idle_seconds =
        idle_seconds_from_ticks(snapshot->input_ticks->now, snapshot->input_ticks->last_input);
  }

  // Patterns and names are lower-cased once each, not once per pair.
  std::vector<std::string> patterns;
  patterns.reserve(rules.size());
  for (const ProcessRule& rule : rules) patterns.push_back(text::to_lower(rule.process_name));

  std::set<std::string> candidates;
  std::vector<uint32_t> attributed;  // pids of every running entry, for the window walk
  std::vector<const ProcessRule*> matched;
  for (const platform::ProcessEntry& entry : snapshot->processes) {
    std::string name = decode_host_text(entry.exe_file, kMaxNameUnits);
    std::string lowered = text::to_lower(name);
    matched.clear();
    for (std::size_t i = 0; i < rules.size(); ++i) {
      // patterns[i] belongs to rules[i], and walking by index keeps `matched` in rule order, which
      // accepting_rule depends on. The pointers refer to the caller's span.
      if (catalog::matches_lowered_pattern(patterns[i], lowered)) matched.push_back(&rules[i]);
    }
    if (matched.empty()) continue;

    // Asked only after a name matched, which spares a query for unrelated processes. An unknown
    // session counts as a foreign one, and neither leads to a rejection entry.
    std::optional<platform::SessionId> session = port.process_session(entry.pid);
    if (!session || *session != snapshot->own_session) continue;

    bool ambiguous = is_ambiguous_name(name);
    // The path is read only where it can matter. executable_missing has no part in accepting a
    // rule; it asks for the path so that the result can report where the program was found.
    bool path_needed = ambiguous || std::ranges::any_of(matched, [](const ProcessRule* rule) {
                         return rule->executable_missing || !rule->process_path.empty();
                       });
    std::optional<std::string> path;
    std::optional<std::string> key;
    if (path_needed) {
      if (auto raw = port.process_image_path(entry.pid)) {
        path = decode_host_text(*raw, kMaxPathUnits);
        key = catalog::path_key(*path);
      }
    }

    const ProcessRule* accepted = accepting_rule(matched, ambiguous, key);
    // Applications are compared, not rules: if A wins over B, B becomes a candidate, while a
    // second matching rule of A does not.
    for (const ProcessRule* rule : matched) {
      if (rule->tracked && (!accepted || rule->application_id != accepted->application_id)) {
        candidates.insert(rule->application_id);
      }
    }
    // An untracked winner still uses up the process, so a tracked rule further down cannot claim
    // it.
    if (!accepted || !accepted->tracked) continue;

    RunningApplication& app = out.running[accepted->application_id];
    app.process_ids.push_back(entry.pid);
    attributed.push_back(entry.pid);
    if (!app.executable_path && path) app.executable_path = std::move(path);
    // Pid 0 stands for "no foreground window", never for a process in front.
    if (entry.pid != 0 && entry.pid == snapshot->foreground_pid) {
      out.foreground = accepted->application_id;
    }
  }

  // An application may lose one process and win another; having won one, it is running and not
  // rejected.
  for (const auto& [id, app] : out.running) candidates.erase(id);
  out.rejected_processes = sorted(std::move(candidates));

  if (out.running.empty()) return out;
  auto windows = port.enumerate_windows();
  if (!windows) return out;  // window states stay unknown; the reading itself is good
  std::unordered_set<uint32_t> wanted(attributed.begin(), attributed.end());
  std::unordered_set<uint32_t> shown;
  std::unordered_set<uint32_t> iconic;
  for (const platform::WindowInfo& window : *windows) {
    // Hidden windows count for nothing, so an application that has only those ends up in
    // without_window.
    if (!window.visible || !wanted.contains(window.owner_pid)) continue;
    (window.iconic ? iconic : shown).insert(window.owner_pid);
  }
  std::set<std::string> minimized;
  std::set<std::string> without_window;
  for (const auto& [id, app] : out.running) {
    auto any_in = [&app](const std::unordered_set<uint32_t>& set) {
      return std::ranges::any_of(app.process_ids,
                                 [&set](uint32_t pid) { return set.contains(pid); });
    };
    // One shown window of any process outweighs the iconic ones: with pid 10 iconic and pid 11
    // shown, the application enters neither list.
    if (any_in(shown)) continue;
    (any_in(iconic) ? minimized : without_window).insert(id);
  }
  out.minimized = sorted(std::move(minimized));
  out.without_window = sorted(std::move(without_window));
  return out;
}

// Searches in enumeration order. A failed enumeration and a list without a suitable window both
// end in kNoWindowToActivate.
Status activate_app_window(std::span<const uint32_t> process_ids, platform::HostPort& port) {
  auto ours = [&process_ids](uint32_t pid) {
    return pid != 0 && std::ranges::find(process_ids, pid) != process_ids.end();
  };
  const platform::WindowInfo* chosen = nullptr;
  const platform::WindowInfo* fallback = nullptr;
  auto windows = port.enumerate_windows();
  if (windows) {
    for (const platform::WindowInfo& window : *windows) {
      if (!ours(window.owner_pid) || !window.visible || window.tool_window) continue;
      // A window without an owner is taken at once; the first owned one is remembered in case no
      // such window follows.
      if (!window.has_owner) {
        chosen = &window;
        break;
      }
      if (!fallback) fallback = &window;
    }
  }
  if (!chosen) chosen = fallback;
  if (!chosen) return fail(std::string(kNoWindowToActivate));

  // `chosen` points into the list held by `windows`, which must therefore outlive it. Restoring
  // comes before the popup check because Windows hides owned windows while their owner is
  // minimised, and a hidden popup would be passed over.
  if (chosen->iconic) port.restore_window(chosen->handle);
  platform::WindowHandle target = chosen->handle;
  platform::WindowHandle popup = port.last_active_popup(chosen->handle);
  // An open dialog should get the focus instead of the window behind it, but only if it is visible
  // and belongs to the same processes.
  if (popup != 0 && popup != target && ours(port.window_process_id(popup)) &&
      port.is_window_visible(popup)) {
    target = popup;
  }
  if (port.set_foreground_window(target)) return ok();
  // A refused call still counts as success when one of the processes is already in front.
  if (ours(port.foreground_process_id())) return ok();
  return fail(std::string(kForegroundRefused));
}

}  // namespace cutloom::windows_host
