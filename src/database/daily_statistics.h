// Per-day, per-application figures over a range of instants: the rows of the view
// daily_statistics for the local dates that begin inside the range.
//
// The view groups by local date and so cannot be narrowed through an index: a bound on
// its `date` column still reads every interval. This reader applies the bound to the
// intervals' `started_at` before grouping (session_intervals_start serves it), which gives
// the view's own rows because an interval counts wholly on the date of its start. Called
// with the tracker lock held (or on a private connection).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "database/sqlite.h"

namespace cutloom::database {

struct DailyStatistic {
  std::string date;  // local date YYYY-MM-DD
  std::string application_id;
  int64_t total_seconds = 0;
  int64_t active_seconds = 0;
  int64_t idle_seconds = 0;

  bool operator==(const DailyStatistic&) const = default;
};

// The query behind daily_statistics_between; ?1 and ?2 bound started_at (from inclusive,
// to exclusive). Rows come ordered by date, then application id.
extern const std::string_view kDailyStatisticsBetweenSql;

// Rows of daily_statistics for the intervals that start in [from, to). With local
// midnights as bounds these are exactly the view's rows of the dates in between.
Result<std::vector<DailyStatistic>> daily_statistics_between(Connection& connection, int64_t from,
                                                             int64_t to);

}  // namespace cutloom::database
