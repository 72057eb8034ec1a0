// The overview's memory of closed local days: the rows of daily_statistics and the
// active seconds per project of every local day that can no longer change, so that the
// poll of the main page (every 2.2 seconds) reads only the days still open through the
// started_at index instead of the whole history.
//
// A day is closed once it lies before today's local midnight and before the start of
// the last interval of every open session (the tick only extends or adds intervals
// there). Everything else that changes recorded figures raises a revision of the live
// status: a session edit or transfer (the history revision) makes the cache look for the
// sessions whose latest edit or project revision changed and recompute only their days;
// a restore (all revisions) or a change of the zone, or a wall clock that went back,
// forgets it all. No table, index or schema step of its own.
//
// Used by the overview command with the tracker lock held, which also guards the cache;
// nothing here takes a lock or throws.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "database/daily_statistics.h"
#include "database/sqlite.h"
#include "tracker/live_status.h"
#include "tracker/tracker.h"

namespace cutloom::projects {

// Active seconds per project of the intervals that start in [from, to), by the local
// date of the interval's start: the same sums as reported_project_intervals gives, since
// each of its rows comes from exactly one recorded interval.
struct ProjectDayActive {
  std::string date;
  std::string project_id;
  int64_t active_seconds = 0;
};
Result<std::vector<ProjectDayActive>> project_active_between(database::Connection& db, int64_t from,
                                                             int64_t to);

// Sums of the reported sessions of one application that are not excluded.
struct SessionSums {
  int64_t total_seconds = 0;
  int64_t active_seconds = 0;
  int64_t idle_seconds = 0;
  int64_t sessions = 0;
};

class OverviewCache {
 public:
  // Brings the closed days up to date for this store, its live status and `now`.
  Status refresh(database::Connection& db, const tracker::LiveStatus& live, int64_t now);
  // The same, computing at most `days` local days of history it does not hold yet (all
  // of them without a limit); true once it holds every closed day. A long history is
  // learnt over several calls, so that its caller can let the tracker lock go between
  // them: what it holds meanwhile stays right, as the days after its boundary are read
  // from the store.
  Result<bool> refresh_some(database::Connection& db, const tracker::LiveStatus& live, int64_t now,
                            std::optional<int> days);

  // Every row of daily_statistics up to the end of the last refresh's local day, by date
  // and application.
  Result<std::vector<database::DailyStatistic>> daily(database::Connection& db) const;
  // Every active second recorded for the project (project_active_seconds) up to the end of
  // the last refresh's local day.
  Result<int64_t> project_active_seconds(database::Connection& db,
                                         const std::string& project_id) const;

  // The finished sessions' sums per application and the ids of the five longest finished
  // sessions, read again when a session was finished, edited or moved since (the history
  // revision, or the count or newest id of the finished sessions, changed).
  Status refresh_finished(database::Connection& db, uint64_t history_revision);
  const std::map<std::string, SessionSums, std::less<>>& finished_sums() const {
    return finished_sums_;
  }
  const std::vector<int64_t>& longest_ids() const { return longest_ids_; }

  // How many closed days were computed since the cache was made (for tests).
  int64_t days_computed() const { return days_computed_; }

 private:
  struct Day {
    std::vector<database::DailyStatistic> rows;
    std::map<std::string, int64_t> project_active;
  };
  struct SessionMark {
    int64_t started_at = 0;
    int64_t last_at = 0;
    std::optional<int64_t> edit_id;
    int64_t project_revision = 0;
    bool operator==(const SessionMark&) const = default;
  };

  Status rebuild(database::Connection& db, int64_t boundary);
  Status recompute_days(database::Connection& db, int64_t from, int64_t to);
  Status recompute_changed_sessions(database::Connection& db);
  Result<std::map<int64_t, SessionMark>> read_marks(database::Connection& db) const;
  Result<int64_t> open_boundary(database::Connection& db, int64_t now) const;

  bool valid_ = false;
  const void* store_ = nullptr;
  uint64_t library_revision_ = 0;
  uint64_t settings_revision_ = 0;
  uint64_t history_revision_ = 0;
  std::string zone_;
  int64_t last_now_ = 0;
  // Days before this instant (a local midnight) are in `days_`.
  int64_t boundary_ = 0;
  // The next local midnight after the last refresh's `now`: the days from `boundary_` up
  // to it are read from the store. Rows past it come only from a clock set back, and
  // reading them would cost every call as much as the days they span.
  int64_t today_end_ = std::numeric_limits<int64_t>::max();
  std::map<std::string, Day> days_;
  std::map<int64_t, SessionMark> marks_;
  int64_t days_computed_ = 0;

  bool finished_valid_ = false;
  const void* finished_store_ = nullptr;
  uint64_t finished_revision_ = 0;
  int64_t finished_count_ = 0;
  int64_t finished_newest_ = 0;
  std::map<std::string, SessionSums, std::less<>> finished_sums_;
  std::vector<int64_t> longest_ids_;
};

// Brings the cache up to date a month of history at a time, letting the tracker lock go
// between, so that learning a long history never holds the lock for long; the bodies
// that read the cache call it before they take the lock for their answer.
Status warm_overview_cache(tracker::TrackerMutex& mutex, OverviewCache& cache);

}  // namespace cutloom::projects
