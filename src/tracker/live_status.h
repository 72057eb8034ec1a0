// LiveStatus: the tracker's current view for the pages (`overview.live`) and the tray:
// what runs, what is in front, idle, whether the last tick succeeded, and three revision
// counters the pages watch to notice change.
//
// It lives inside the Tracker and is read and written only with the tracker lock held:
// the tick fills it after each commit, settings changes and restores reset it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace cutloom::tracker {

struct LiveStatus {
  std::vector<std::string> running;  // sorted by bytes
  std::optional<std::string> foreground;
  std::optional<std::string> foreground_name;
  int64_t current_seconds = 0;
  bool idle = false;
  bool available = false;
  uint64_t library_revision = 0;
  uint64_t settings_revision = 0;
  uint64_t history_revision = 0;
  std::vector<std::string> minimized;
  std::vector<std::string> without_window;
  std::vector<std::string> rejected_processes;
  std::optional<uint64_t> idle_seconds;
  std::optional<int64_t> observed_at;
  bool observation_failed = false;

  friend bool operator==(const LiveStatus&, const LiveStatus&) = default;
};

// Forgets everything observed (when recording starts or stops, after a restore); the
// revisions are kept.
void clear_observed(LiveStatus& live);

// The JSON object of the overview, keys in their fixed order.
const json::RecordSpec<LiveStatus>& record_spec(json::Of<LiveStatus>);

}  // namespace cutloom::tracker
