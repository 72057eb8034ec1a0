// The host attribution: turns one raw reading of the session (platform/host.h) into what
// the tracker understands: which tracked applications run, which is in front, the idle
// time, and which show no normal window. Also brings a window of chosen processes forward.
//
// These are the system's own rules (process-name patterns, the own-session check, the
// resolve.exe / photo.exe cases, the idle-counter wrap) and stay platform-free. The tracker
// tick, activation and the workset run call observe_host with the tracker lock held; the
// launcher data calls it without. The functions keep no state and take no locks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/host.h"

namespace cutloom::windows_host {

// One enabled process rule joined with its application, in order of precedence.
struct ProcessRule {
  std::string application_id;
  std::string process_name;  // file-name pattern, at most one `*`
  std::string process_path;  // a path key, or empty
  bool executable_missing = false;
  bool tracked = false;
};

struct RunningApplication {
  std::vector<uint32_t> process_ids{};           // in snapshot order
  std::optional<std::string> executable_path{};  // first attributed process whose path was read

  friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// One reading. The three id lists hold each id once; their order carries no meaning (they
// come sorted). No id is both in `running` and in `rejected_processes`.
struct HostObservation {
  std::optional<uint64_t> idle_seconds{};
  std::vector<std::string> minimized{};
  std::vector<std::string> without_window{};
  std::vector<std::string> rejected_processes{};
  std::optional<std::string> foreground{};
  std::map<std::string, RunningApplication> running{};

  friend bool operator==(const HostObservation&, const HostObservation&) = default;
};

// Whole seconds between the two counter values, right also across a wrap of the counter.
uint64_t idle_seconds_from_ticks(uint32_t now, uint32_t last_input);

// Decodes a name or path of the system: up to the first NUL and at most `max_units` UTF-16
// units (bytes on Linux), ill-formed parts replaced by U+FFFD.
std::string decode_host_text(const platform::HostText& text, std::size_t max_units);

// One reading of the session with these rules. Fails only when the session-wide reading
// fails (the port's error text); a single process that cannot be read is skipped.
Result<HostObservation> observe_host(std::span<const ProcessRule> rules, platform::HostPort& port);

// Brings the first normal window of these processes to the front, restoring it when
// minimised. Fails with a user message when there is no such window or the system
// refused to change the foreground.
Status activate_app_window(std::span<const uint32_t> process_ids, platform::HostPort& port);

inline constexpr std::string_view kNoWindowToActivate =
    "Программа запущена, но у неё пока нет окна, которое можно развернуть.";
inline constexpr std::string_view kForegroundRefused =
    "Windows не перевела окно редактора в фокус.";

}  // namespace cutloom::windows_host
