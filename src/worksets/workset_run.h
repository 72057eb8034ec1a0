// Running a workset: makes its project the active one and starts every member that is
// neither running nor being started, answering one outcome per member.
//
// execute_workset is the body of the asynchronous `run_workset`, run on the blocking pool;
// it holds the tracker lock for the whole run (the observation and the process starts
// included), so the tick and every other command wait for it. Nothing here throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/record.h"
#include "tracker/tracker.h"
#include "windows_host/windows_host.h"
#include "worksets/worksets.h"

namespace cutloom::worksets {

inline constexpr std::string_view kStatusRunning = "running";
inline constexpr std::string_view kStatusStarted = "started";
inline constexpr std::string_view kStatusFailed = "failed";

struct WorksetRunItem {
  std::string app_id;
  std::string name;
  std::string status;
  std::optional<std::string> error;

  friend bool operator==(const WorksetRunItem&, const WorksetRunItem&) = default;
};

struct WorksetRunResult {
  std::vector<WorksetRunItem> results;
};

const json::RecordSpec<WorksetRunItem>& workset_run_item_spec();
const json::RecordSpec<WorksetRunResult>& workset_run_result_spec();

// The outcome of one member: running (seen now, or in the last tick without a reading,
// or a launch younger than 4 s), else started or failed by spawning it.
WorksetRunItem workset_item_status(const WorksetApplication& member,
                                   const windows_host::HostObservation* observation,
                                   tracker::Tracker& tracker);

// The run under one hold of the lock.
Result<WorksetRunResult> execute_workset(tracker::TrackerMutex& mutex, std::string id);

}  // namespace cutloom::worksets

template <>
struct cutloom::json::RecordOf<cutloom::worksets::WorksetRunItem> {
  static const RecordSpec<worksets::WorksetRunItem>& spec() {
    return worksets::workset_run_item_spec();
  }
};
template <>
struct cutloom::json::RecordOf<cutloom::worksets::WorksetRunResult> {
  static const RecordSpec<worksets::WorksetRunResult>& spec() {
    return worksets::workset_run_result_spec();
  }
};
