#include "database/daily_statistics.h"

namespace cutloom::database {

// State 0 adds to total_seconds only, so active and idle may sum to less than the total.
const std::string_view kDailyStatisticsBetweenSql = R"sql(
SELECT
  date(started_at, 'unixepoch', 'localtime') AS date,
  application_id,
  SUM(ended_at - started_at) AS total_seconds,
  SUM(CASE WHEN state = 1 THEN ended_at - started_at ELSE 0 END) AS active_seconds,
  SUM(CASE WHEN state = 2 THEN ended_at - started_at ELSE 0 END) AS idle_seconds
FROM reported_intervals
WHERE started_at >= ?1 AND started_at < ?2
GROUP BY date(started_at, 'unixepoch', 'localtime'), application_id
ORDER BY date, application_id
)sql";

Result<std::vector<DailyStatistic>> daily_statistics_between(Connection& connection, int64_t from,
                                                             int64_t to) {
  auto query = connection.prepare_cached(kDailyStatisticsBetweenSql);
  if (!query) return fail(std::move(query).error());
  CUTLOOM_TRY(query->bind(1, from));
  CUTLOOM_TRY(query->bind(2, to));
  std::vector<DailyStatistic> rows;
  for (;;) {
    auto row = query->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return rows;
    rows.push_back({query->column_text(0), query->column_text(1), query->column_int64(2),
                    query->column_int64(3), query->column_int64(4)});
  }
}

}  // namespace cutloom::database
