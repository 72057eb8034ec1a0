// Launcher recents: the items the user chose last from the palettes (an application
// brought forward or started, a project selected or continued, a workset run), one row
// per item holding its latest use, read back newest first for the launcher.
//
// Callers hold the tracker lock and pass its connection: activation, the workset run,
// project selection and continuing a project record; the launcher data lists. A failed
// stamp never fails its caller: it is written to standard error. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/result.h"
#include "database/sqlite.h"
#include "json/record.h"

namespace cutloom::worksets {

// The kinds of items, as stored and as the launcher reads them.
inline constexpr std::string_view kRecentApp = "app";
inline constexpr std::string_view kRecentProject = "project";
inline constexpr std::string_view kRecentWorkset = "workset";

// The most recents the launcher reads.
inline constexpr int kRecentsListed = 50;

struct LauncherRecent {
  std::string kind;
  std::string item_id;
  int64_t used_at = 0;  // Unix milliseconds

  friend bool operator==(const LauncherRecent&, const LauncherRecent&) = default;
};

const json::RecordSpec<LauncherRecent>& launcher_recent_spec();

// Stamps the item's use now (Unix milliseconds of the clock). A store failure writes
// "Launcher history: " and its text to standard error and is otherwise dropped.
void record_launcher_recent(database::Connection& db, const Clock& clock, std::string_view kind,
                            std::string_view item_id);

// The newest kRecentsListed items, newest first.
Result<std::vector<LauncherRecent>> list_launcher_recents(database::Connection& db);

}  // namespace cutloom::worksets

template <>
struct cutloom::json::RecordOf<cutloom::worksets::LauncherRecent> {
  static const RecordSpec<worksets::LauncherRecent>& spec() {
    return worksets::launcher_recent_spec();
  }
};
