#include "projects/report.h"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "common/calendar.h"
#include "common/text.h"

namespace cutloom::projects {
namespace {

using json::field;
namespace kind = json::kind;

using Wide = __int128;
// Besides being the limits of capped, these two serve as the open ends of an unbounded period in
// project_active_seconds.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The rows of reported_project_intervals of project ?1 that start before ?3 and end after
// ?2, read through the project's sessions (sessions_by_project) and spans
// (session_spans_by_project) rather than through the view, which would read every
// interval of the store. Each half applies the session's latest edit as the view does:
// an excluded session counts nothing, a trim end cuts its intervals. The latest edit is
// looked up once per session, in the materialized lists of sessions and spans, not once
// per interval: a session has hundreds of intervals. ?4 is the earliest start a session
// can have and still reach ?2: the project's sessions are read from there on only.
constexpr std::string_view kProjectIntervalsCte = R"sql(
WITH project_sessions AS MATERIALIZED (
  SELECT s.id AS id, s.application_id AS application_id, e.trim_end AS trim_end
  FROM sessions s INDEXED BY sessions_by_project
  LEFT JOIN session_edits e ON e.id = (
    SELECT latest.id FROM session_edits latest
    WHERE latest.session_id = s.id ORDER BY latest.id DESC LIMIT 1)
  WHERE s.project_id = ?1 AND s.started_at >= ?4 AND s.started_at < ?3
    AND s.project_revision = 0 AND COALESCE(e.excluded, 0) = 0
),
project_spans AS MATERIALIZED (
  SELECT p.session_id AS id, s.application_id AS application_id, e.trim_end AS trim_end,
         p.started_at AS started_at, p.ended_at AS ended_at
  FROM session_project_spans p INDEXED BY session_spans_by_project
  JOIN sessions s ON s.id = p.session_id
  LEFT JOIN session_edits e ON e.id = (
    SELECT latest.id FROM session_edits latest
    WHERE latest.session_id = p.session_id ORDER BY latest.id DESC LIMIT 1)
  WHERE p.project_id = ?1 AND p.started_at < ?3 AND p.ended_at > ?2
    AND COALESCE(e.excluded, 0) = 0
),
intervals AS (
  SELECT ps.application_id AS application_id, i.started_at AS started_at,
         CASE WHEN ps.trim_end IS NULL THEN i.ended_at ELSE MIN(i.ended_at, ps.trim_end) END
           AS ended_at,
         i.state AS state
  FROM project_sessions ps
  JOIN session_intervals i ON i.session_id = ps.id
  WHERE i.ended_at > ?2 AND i.started_at < ?3
    AND (ps.trim_end IS NULL OR i.started_at < ps.trim_end)
  UNION ALL
  SELECT sp.application_id, MAX(i.started_at, sp.started_at),
         MIN(CASE WHEN sp.trim_end IS NULL THEN i.ended_at ELSE MIN(i.ended_at, sp.trim_end) END,
             sp.ended_at),
         i.state
  FROM project_spans sp
  JOIN session_intervals i ON i.session_id = sp.id
  WHERE i.ended_at > MAX(sp.started_at, ?2) AND i.started_at < MIN(sp.ended_at, ?3)
    AND (sp.trim_end IS NULL OR i.started_at < sp.trim_end)
    AND sp.started_at < CASE WHEN sp.trim_end IS NULL THEN i.ended_at
                             ELSE MIN(i.ended_at, sp.trim_end) END
)
)sql";

// Saturates instead of wrapping, so an extreme total stays at the limit with its sign intact.
int64_t capped(Wide value) {
  if (value > kMax) return kMax;
  if (value < kMin) return kMin;
  return static_cast<int64_t>(value);
}

// The longest a session lasts, start to last checkpoint: an interval ends at or before
// its session's checkpoint, so a session that started longer ago than this before `from`
// holds nothing after it.
Result<int64_t> longest_session_seconds(database::Connection& db) {
  // The inner MAX compares two values of one row, the outer one runs over the table. A session
  // with no ended_at falls back to its checkpoint, and an empty table gives 0.
  auto statement = db.prepare_cached(
      "SELECT COALESCE(MAX(MAX(checkpoint_at, COALESCE(ended_at, checkpoint_at)) - started_at), 0) "
      "FROM sessions");
  if (!statement) return fail(std::move(statement).error());
  auto row = statement->step();
  if (!row) return fail(std::move(row).error());
  return *row ? statement->column_int64(0) : 0;
}

// Binds the four parameters that both report queries share through the common table expression.
// The caller steps the returned statement itself.
Result<database::Statement> bound_query(database::Connection& db, std::string_view sql,
                                        std::string_view id, int64_t from, int64_t to) {
  int64_t earliest = kMin;
  // With no lower bound each session qualifies, so the table scan for the longest one is skipped
  // and ?4 stays at the minimum.
  if (from != kMin) {
    auto longest = longest_session_seconds(db);
    if (!longest) return fail(std::move(longest).error());
    // For from = 100000 and a longest session of 7200 seconds, sessions are read from 92799 on.
    // The subtraction is done in 128 bits because a from near the minimum would overflow.
    earliest = capped(static_cast<Wide>(from) - *longest - 1);
  }
  auto statement = db.prepare_cached(sql);
  if (!statement) return statement;
  CUTLOOM_TRY(statement->bind(1, id));
  CUTLOOM_TRY(statement->bind(2, from));
  CUTLOOM_TRY(statement->bind(3, to));
  CUTLOOM_TRY(statement->bind(4, earliest));
  return statement;
}

}  // namespace

// Clips each interval to the period, start included and end excluded: with a period of 1000 to
// 2000, an interval from 900 to 1100 yields start 1000 and 100 seconds. The outer WHERE repeats
// the period test because a trim may have moved an interval's end to before ?2. Rows come in no
// promised order.
const std::string& report_days_sql() {
  static const std::string sql = std::string(kProjectIntervalsCte) + R"sql(
SELECT MAX(r.started_at, ?2), r.application_id, MIN(r.ended_at, ?3) - MAX(r.started_at, ?2),
       r.state
FROM intervals r
WHERE r.started_at < ?3 AND r.ended_at > ?2
)sql";
  return sql;
}

// Sums whole intervals without clipping them to ?2 and ?3, which suits the unbounded period its
// caller passes. Intervals left empty by a trim are skipped, and a project without intervals gives
// 0 instead of null.
const std::string& active_seconds_sql() {
  static const std::string sql = std::string(kProjectIntervalsCte) +
                                 "SELECT COALESCE(SUM(ended_at - started_at), 0) FROM intervals "
                                 "WHERE state = 1 AND ended_at > started_at";
  return sql;
}

// The unnamed parameter carries no data; its type alone selects this overload among the
// record_spec functions.
const json::RecordSpec<ReportDay>& record_spec(json::Of<ReportDay>) {
  static const json::RecordSpec<ReportDay> spec(
      "struct ReportDay", {
                              field<&ReportDay::date, kind::Text>("date"),
                              field<&ReportDay::app_id, kind::Text>("appId"),
                              field<&ReportDay::app_name, kind::Text>("appName"),
                              field<&ReportDay::total_seconds, kind::I64>("totalSeconds"),
                              field<&ReportDay::active_seconds, kind::I64>("activeSeconds"),
                              field<&ReportDay::idle_seconds, kind::I64>("idleSeconds"),
                          });
  return spec;
}

const json::RecordSpec<ProjectReport>& record_spec(json::Of<ProjectReport>) {
  static const json::RecordSpec<ProjectReport> spec(
      "struct ProjectReport",
      {
          field<&ProjectReport::days, kind::RecordArray<ReportDay>>("days"),
          field<&ProjectReport::period_amount_minor, kind::OptionalI64>("periodAmountMinor"),
          field<&ProjectReport::remaining_seconds, kind::OptionalI64>("remainingSeconds"),
          field<&ProjectReport::remaining_budget_minor, kind::OptionalI64>("remainingBudgetMinor"),
          field<&ProjectReport::over_budget, kind::Bool>("overBudget"),
      });
  return spec;
}

// Adding 1800, half of the divisor, makes the floor division round to the nearest minor unit. At a
// rate of 5000, 100 seconds come to 138.9 and give 139.
int64_t amount_for_seconds(int64_t seconds, int64_t rate_minor) {
  const Wide product = static_cast<Wide>(seconds) * rate_minor + 1800;
  // Rounds toward minus infinity (money is rounded down), also below zero.
  Wide quotient = product / 3600;
  // Integer division cuts toward zero, so a negative product with a remainder needs one more step
  // down: -5400 / 3600 gives -1 and becomes -2.
  if (product % 3600 != 0 && product < 0) quotient -= 1;
  return capped(quotient);
}

// Expresses both budgets as seconds of active time and takes the smaller. A budget of 100000 at a
// rate of 5000 allows 100000 * 3600 / 5000 = 72000 seconds; with a time budget of 600 minutes the
// limit is 36000. No usable budget means no limit.
std::optional<int64_t> limit_seconds(const Pricing& pricing) {
  std::optional<int64_t> time_limit;
  if (pricing.time_budget_minutes) {
    time_limit = capped(static_cast<Wide>(*pricing.time_budget_minutes) * 60);
  }
  std::optional<int64_t> money_limit;
  // The zero test guards the division: this pricing comes from a stored row and has not been
  // through validate_pricing here.
  if (pricing.money_budget_minor && pricing.hourly_rate_minor && *pricing.hourly_rate_minor != 0) {
    money_limit =
        capped(static_cast<Wide>(*pricing.money_budget_minor) * 3600 / *pricing.hourly_rate_minor);
  }
  if (time_limit && money_limit) return std::min(*time_limit, *money_limit);
  return time_limit ? time_limit : money_limit;
}

std::string money_text(int64_t minor) {
  const Wide value = minor;
  const Wide units = value / 100;
  Wide cents = value % 100;
  if (cents < 0) cents = -cents;
  // Whole units carry their own minus sign, but zero cannot: -150 prints as -1,50 without help,
  // while -50 has units 0 and needs the sign added to give -0,50.
  std::string sign = value < 0 && units == 0 ? "-" : "";
  return fmt::format("{}{},{:02}", sign, static_cast<int64_t>(units), static_cast<int>(cents));
}

std::string csv_cell(std::string_view text) {
  const auto first = text::first_visible_code_point(text);
  // Spreadsheets evaluate a cell that begins with one of these characters as a formula; the
  // leading apostrophe makes it text. The test looks at the first visible character, so blanks in
  // front do not hide the sign.
  const bool formula = first && (*first == '=' || *first == '+' || *first == '-' || *first == '@');
  const std::string prefix = formula ? "'" : "";
  std::string cell = "\"" + prefix;
  for (char c : text) {
    // A quote inside a quoted cell is written twice. The surrounding quotes keep semicolons and
    // line breaks within the cell.
    if (c == '"') cell += '"';
    cell += c;
  }
  cell += '"';
  return cell;
}

Result<std::vector<ReportDay>> load_report_days(database::Connection& db, std::string_view id,
                                                int64_t from, int64_t to) {
  if (from >= to) return fail(std::string(kPeriodMessage));
  CUTLOOM_TRY(ensure_project_exists(db, id));
  auto statement = bound_query(db, report_days_sql(), id, from, to);
  if (!statement) return fail(std::move(statement).error());
  // Grouped here rather than by the store's date(): the local date of each clipped start
  // is looked up once per local day, not once per interval.
  std::map<std::pair<std::string, std::string>, ReportDay> grouped;
  int64_t day_from = 1;
  int64_t day_to = 0;
  std::string day;
  // A session's intervals come one after another, so most rows add to the same entry as
  // the row before: the map is searched only when the day or the application changes.
  ReportDay* last = nullptr;
  while (true) {
    auto row = statement->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) break;
    const int64_t start = statement->column_int64(0);
    if (start < day_from || start >= day_to) {
      const auto date = calendar::local_date(start);
      day = calendar::format_date(date);
      day_from = calendar::start_of_local_date(date);
      day_to = calendar::next_local_midnight(start);
      last = nullptr;
    }
    const int64_t seconds = statement->column_int64(2);
    const int64_t state = statement->column_int64(3);
    std::string app = statement->column_text(1);
    if (last == nullptr || last->app_id != app) {
      auto [entry, added] = grouped.try_emplace({day, std::move(app)});
      last = &entry->second;
      if (added) {
        last->date = day;
        last->app_id = entry->first.second;
      }
    }
    ReportDay& report_day = *last;
    report_day.total_seconds += seconds;
    if (state == 1) report_day.active_seconds += seconds;
    if (state == 2) report_day.idle_seconds += seconds;
  }
  auto names = db.prepare_cached("SELECT id, name FROM applications");
  if (!names) return fail(std::move(names).error());
  std::map<std::string, std::string, std::less<>> name_of;
  while (true) {
    auto row = names->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) break;
    name_of.emplace(names->column_text(0), names->column_text(1));
  }
  std::vector<ReportDay> days;
  days.reserve(grouped.size());
  for (auto& [key, report_day] : grouped) {
    auto name = name_of.find(report_day.app_id);
    if (name == name_of.end()) continue;  // as the join with applications leaves it out
    report_day.app_name = name->second;
    days.push_back(std::move(report_day));
  }
  std::stable_sort(days.begin(), days.end(), [](const ReportDay& a, const ReportDay& b) {
    return std::tie(a.date, a.app_name) < std::tie(b.date, b.app_name);
  });
  return days;
}

// Counts the project's whole life, whatever period the report covers. An unknown id gives 0 rather
// than an error, so callers check existence separately.
Result<int64_t> project_active_seconds(database::Connection& db, std::string_view id) {
  auto statement = bound_query(db, active_seconds_sql(), id, kMin, kMax);
  if (!statement) return fail(std::move(statement).error());
  auto row = statement->step();
  if (!row) return fail(std::move(row).error());
  return *row ? statement->column_int64(0) : 0;
}

Result<Pricing> load_project_pricing(database::Connection& db, std::string_view id) {
  auto statement = db.prepare_cached(
      "SELECT hourly_rate_minor, money_budget_minor, time_budget_minutes, currency "
      "FROM projects WHERE id = ?1");
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, id));
  CUTLOOM_TRY(statement->step_to_row(kProjectNotFound));
  return read_pricing_columns(*statement, 0);
}

// Works on loaded values alone, without the database. The period amount comes from the given days,
// while the limit and the remaining budget use all_active_seconds.
ProjectReport report_from(std::vector<ReportDay> days, const Pricing& pricing,
                          int64_t all_active_seconds) {
  ProjectReport report;
  Wide period_active = 0;
  for (const auto& day : days) period_active += day.active_seconds;
  report.days = std::move(days);
  if (pricing.hourly_rate_minor) {
    report.period_amount_minor =
        amount_for_seconds(capped(period_active), *pricing.hourly_rate_minor);
  }
  const auto limit = limit_seconds(pricing);
  if (limit) {
    // Never goes below zero; the excess shows only in over_budget. With a limit of 36000, 40000
    // active seconds leave 0 and set the flag, while exactly 36000 leave 0 without setting it.
    report.remaining_seconds =
        std::max<int64_t>(0, capped(static_cast<Wide>(*limit) - all_active_seconds));
    report.over_budget = all_active_seconds > *limit;
  }
  if (pricing.money_budget_minor && pricing.hourly_rate_minor) {
    const int64_t spent = amount_for_seconds(all_active_seconds, *pricing.hourly_rate_minor);
    // Unlike the remaining seconds this may be negative: a budget of 100000 with 110000 spent
    // gives -10000.
    report.remaining_budget_minor = capped(static_cast<Wide>(*pricing.money_budget_minor) - spent);
  }
  return report;
}

Result<ProjectReport> build_project_report(database::Connection& db, std::string_view id,
                                           int64_t from, int64_t to) {
  // Comes first because it also refuses a bad period or an unknown project, before the other
  // queries run.
  auto days = load_report_days(db, id, from, to);
  if (!days) return fail(std::move(days).error());
  auto pricing = load_project_pricing(db, id);
  if (!pricing) return fail(std::move(pricing).error());
  auto all = project_active_seconds(db, id);
  if (!all) return fail(std::move(all).error());
  return report_from(std::move(*days), *pricing, *all);
}

Result<std::string> build_project_csv(database::Connection& db, std::string_view id, int64_t from,
                                      int64_t to) {
  auto days = load_report_days(db, id, from, to);
  if (!days) return fail(std::move(days).error());
  auto names = db.prepare_cached("SELECT name, client FROM projects WHERE id = ?1");
  if (!names) return fail(std::move(names).error());
  CUTLOOM_TRY(names->bind(1, id));
  CUTLOOM_TRY(names->step_to_row(kProjectNotFound));
  const std::string name = csv_cell(names->column_text(0));
  const std::string client = csv_cell(names->column_text(1));
  auto pricing = load_project_pricing(db, id);
  if (!pricing) return fail(std::move(pricing).error());

  std::string out =
      "\xEF\xBB\xBF"
      "Дата;Проект;Клиент;Программа;Открыто (сек);Активно (сек);Простой (сек);Валюта;"
      "Ставка за час;Сумма\r\n";
  Wide running_active = 0;
  int64_t previous_amount = 0;
  for (const auto& day : *days) {
    out += fmt::format("{};{};{};{};{};{};{};", day.date, name, client, csv_cell(day.app_name),
                       day.total_seconds, day.active_seconds, day.idle_seconds);
    if (pricing->hourly_rate_minor) {
      running_active += day.active_seconds;
      const int64_t amount =
          amount_for_seconds(capped(running_active), *pricing->hourly_rate_minor);
      out += fmt::format("{};{};{}", pricing->currency, money_text(*pricing->hourly_rate_minor),
                         money_text(capped(static_cast<Wide>(amount) - previous_amount)));
      previous_amount = amount;
    } else {
      out += ";;";
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace cutloom::projects
