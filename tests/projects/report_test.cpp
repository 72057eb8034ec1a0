/*
 * Checks how a project's tracked time becomes day rows, money figures and a CSV file. The figure
 * tests pass hand-made rows to report_from and limit_seconds without a database. The other tests
 * build sessions in a temporary store through ReportStore and read them back with the loading and
 * building functions. They set a ZoneScope first, since rows are dated in local time. Expected
 * rows are written out or computed by a plain query over reported_project_intervals.
 */
#include "projects/report.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "session_projects/session_projects.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"
#include "support/zone_scope.h"
#include "tracker/session_edits.h"

namespace cutloom::projects {
namespace {

using testing::StoreBuilder;
constexpr int64_t kMaxI64 = std::numeric_limits<int64_t>::max();

// Rate and budget are in minor units and the time limit is in minutes; an absent value means the
// project has no such rate or limit.
Pricing terms(std::optional<int64_t> rate, std::optional<int64_t> budget = std::nullopt,
              std::optional<int64_t> minutes = std::nullopt) {
  return Pricing{rate, budget, minutes, "EUR"};
}

std::vector<ReportDay> active_days(std::vector<int64_t> seconds) {
  std::vector<ReportDay> days;
  for (auto s : seconds) days.push_back(ReportDay{"2024-01-01", "blender", "Blender", s, s, 0});
  return days;
}

struct FigureCase {
  std::string name;
  Pricing pricing;
  std::vector<int64_t> period_active;
  // Active seconds of the whole project. Remaining time and budget come from this, while the
  // amount comes from period_active.
  int64_t all_active;
  std::optional<int64_t> amount, remaining_seconds, remaining_budget;
  bool over = false;
};

TEST(ProjectReportFigures, ExactMoneyAndLimits) {
  // Amounts are seconds * rate / 3600, rounded half up: 18 s at 100 is 0.5 and gives 1, 17 s is
  // 0.47 and gives 0. Three rows of 1200 s at 1000 are summed first and give 1000; rounding each
  // row would give 999. A billion seconds at 10^11 makes a product of 10^20, beyond 64 bits, yet
  // the exact result is expected. A result that does not fit itself stays at kMaxI64.
  const std::vector<FigureCase> cases = {
      {"a half rounds up", terms(100), {18}, 18, 1, {}, {}},
      {"below a half", terms(100), {17}, 17, 0, {}, {}},
      {"three rows of 1200 s", terms(1000), {1200, 1200, 1200}, 3600, 1000, {}, {}},
      {"time limit below money limit", terms(5000, 10000, 60), {4000}, 4000, 5556, 0, 4444, true},
      {"exactly the limit", terms(std::nullopt, {}, 60), {3600}, 3600, {}, 0, {}, false},
      {"counting down", terms(std::nullopt, {}, 60), {100}, 600, {}, 3000, {}, false},
      {"money budget without rate gives no limit", terms(std::nullopt, 500), {10}, 10, {}, {}, {}},
      {"largest rate over 10^9 s",
       terms(100'000'000'000),
       {1'000'000'000},
       1'000'000'000,
       27'777'777'777'777'778,
       {},
       {}},
      {"capped", terms(100'000'000'000, 100), {kMaxI64}, kMaxI64, kMaxI64, 0, 100 - kMaxI64, true},
      {"money limit truncates", terms(7, 1), {0}, 514, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto report = report_from(active_days(c.period_active), c.pricing, c.all_active);
    EXPECT_EQ(report.period_amount_minor, c.amount);
    // Time left stops at 0: 4000 s against a limit of 3600 s gives 0, and over_budget tells that
    // the limit was passed.
    EXPECT_EQ(report.remaining_seconds, c.remaining_seconds);
    // The budget minus the rounded amount of all active time, which may be negative. At rate 7 and
    // budget 1, 514 s cost 3598 / 3600, which rounds to 1 and leaves 0.
    EXPECT_EQ(report.remaining_budget_minor, c.remaining_budget);
    EXPECT_EQ(report.over_budget, c.over);
  }
  EXPECT_EQ(limit_seconds(terms(7, 1)), 514);  // 3600 / 7, truncated
  // With both limits set the smaller one holds: 60 minutes are 3600 s, while 10000 at 5000 an hour
  // would last 7200 s.
  EXPECT_EQ(limit_seconds(terms(5000, 10000, 60)), 3600);
  EXPECT_EQ(limit_seconds(terms(5000, 10000)), 7200);
  EXPECT_EQ(limit_seconds(terms(5000)), std::nullopt);
}

TEST(ProjectReportFigures, MoneyTextAndCells) {
  const std::vector<std::pair<int64_t, std::string>> money = {{150000, "1500,00"},
                                                              {5, "0,05"},
                                                              {0, "0,00"},
                                                              {1234567, "12345,67"},
                                                              {kMaxI64, "92233720368547758,07"}};
  for (const auto& [minor, text] : money) EXPECT_EQ(money_text(minor), text);

  // Text cells are quoted even when empty, and inner quotes are doubled. An apostrophe goes in
  // front when the first character after leading blanks, a no-break space included, and control
  // characters could start a spreadsheet formula. An = further in, as in a=b, changes nothing.
  const std::vector<std::pair<std::string, std::string>> cells = {
      {"=SUM(A1)", "\"'=SUM(A1)\""},
      {"Say \"hi\"", "\"Say \"\"hi\"\"\""},
      {"  -5", "\"'  -5\""},
      {"\t\x01@x", "\"'\t\x01@x\""},
      {"\u00A0+1", "\"'\u00A0+1\""},
      {"a=b", "\"a=b\""},
      {"", "\"\""},
      {"Монтаж", "\"Монтаж\""},
  };
  for (const auto& [text, cell] : cells) EXPECT_EQ(csv_cell(text), cell) << text;
}

// A store of Blender and Premiere sessions of projects A and B over the night that ends
// summer time in Berlin (2023-10-29, 01:00 UTC), some moved, trimmed or excluded.
struct ReportStore {
  static constexpr int64_t kDstEnd = 1698541200;
  ReportStore() : store(dir.file("r.sqlite3"), 6) {
    store.add_project("A", "Alpha");
    store.add_project("B", "Beta");
    store.exec("UPDATE applications SET name = 'Zeta Blender' WHERE id = 'blender'");
  }
  database::Connection& db() { return store.connection(); }

  // Adds a session that starts with its first interval, so `intervals` must not be empty. The
  // start is read before the vector is moved from.
  int64_t session(std::string app, std::optional<std::string> project,
                  std::vector<testing::IntervalSpec> intervals) {
    testing::SessionSpec spec;
    spec.application_id = std::move(app);
    spec.started_at = intervals.front().started_at;
    spec.intervals = std::move(intervals);
    spec.project_id = std::move(project);
    return store.add_session(spec);
  }

  // Loads the edit id and project revision anew on each call, so a session can be moved twice. A
  // failed assertion leaves only this helper, and the test goes on.
  void move(int64_t id, int64_t from, int64_t to, std::optional<std::string> project) {
    auto state = session_projects::load_reported_session(db(), id).value();
    auto moved = session_projects::transfer_session_range(
        db(), id,
        session_projects::Transfer{state.edit_id, state.project_revision, from, to, project});
    ASSERT_TRUE(moved.has_value()) << moved.error();
  }

  // Must stay above `store`, whose database file lies in this folder: members are built in this
  // order and destroyed in reverse.
  testing::TempDir dir;
  StoreBuilder store;
};

std::vector<std::string> day_rows(const std::vector<ReportDay>& days) {
  std::vector<std::string> out;
  for (const auto& d : days) {
    out.push_back(fmt::format("{}|{}|{}|{}|{}|{}", d.date, d.app_id, d.app_name, d.total_seconds,
                              d.active_seconds, d.idle_seconds));
  }
  return out;
}

// Cuts each interval to the period with MAX on its start and MIN on its end; the strict
// comparisons drop one that only touches a bound. State 1 is active and 2 is idle, while other
// states add to the total alone. The 'localtime' date follows the process's time zone.
std::vector<std::string> view_rows(database::Connection& db, std::string_view id, int64_t from,
                                   int64_t to) {
  return testing::query_rows(
      db, fmt::format(
              "SELECT date(MAX(r.started_at, {1}), 'unixepoch', 'localtime') AS d, "
              "r.application_id, a.name, SUM(MIN(r.ended_at, {2}) - MAX(r.started_at, {1})), "
              "SUM(CASE WHEN r.state = 1 THEN MIN(r.ended_at, {2}) - MAX(r.started_at, {1}) "
              "ELSE 0 END), "
              "SUM(CASE WHEN r.state = 2 THEN MIN(r.ended_at, {2}) - MAX(r.started_at, {1}) "
              "ELSE 0 END) "
              "FROM reported_project_intervals r JOIN applications a ON a.id = r.application_id "
              "WHERE r.project_id = '{0}' AND r.started_at < {2} AND r.ended_at > {1} "
              "GROUP BY d, r.application_id ORDER BY d, a.name",
              id, from, to));
}

TEST(LoadReportDays, DatesByTheClippedStartAndNeverSplitsAnInterval) {
  testing::ZoneScope zone("Europe/Berlin");
  ReportStore s;
  const int64_t midnight = 1698530400;  // 2023-10-29 00:00 local (CEST)
  // 23:30 to 00:30 local, all on the 28th.
  s.session("blender", "A", {{midnight - 1800, midnight + 1800, 1}});
  // Starts before the period: counted from `from` and dated by it.
  s.session("adobe_premiere", "A",
            {{midnight + 3600, midnight + 7200, 2}, {midnight + 7200, midnight + 9000, 0}});
  auto days = load_report_days(s.db(), "A", midnight - 3600, midnight + 86400).value();
  EXPECT_EQ(day_rows(days), (std::vector<std::string>{
                                "2023-10-28|blender|Zeta Blender|3600|3600|0",
                                "2023-10-29|adobe_premiere|Adobe Premiere Pro|5400|0|3600",
                            }));
  // Cuts both Premiere intervals: 7200 - 5400 = 1800 s idle and 8000 - 7200 = 800 s in state 0,
  // together 2600 s. The Blender interval ended earlier and gives no row.
  days = load_report_days(s.db(), "A", midnight + 5400, midnight + 8000).value();
  EXPECT_EQ(day_rows(days),
            std::vector<std::string>{"2023-10-29|adobe_premiere|Adobe Premiere Pro|2600|0|1800"});

  EXPECT_EQ(load_report_days(s.db(), "A", 10, 10).error(), kPeriodMessage);
  EXPECT_EQ(build_project_csv(s.db(), "A", 10, 9).error(), kPeriodMessage);
  EXPECT_EQ(load_report_days(s.db(), "nope", 0, 10).error(), kProjectNotFound);
}

TEST(LoadReportDays, EqualsTheViewAndReadsNoTableWhole) {
  testing::ZoneScope zone("Europe/Berlin");
  ReportStore s;
  // The fixed seed makes the same sessions on each run, so a failure can be repeated.
  std::mt19937_64 random(7);
  const std::vector<std::optional<std::string>> owners = {"A", "B", std::nullopt};
  const std::vector<std::string> apps = {"blender", "adobe_premiere"};
  int64_t at = ReportStore::kDstEnd - 2 * 86400;
  std::vector<int64_t> sessions;
  for (int n = 0; n < 60; ++n) {
    std::vector<testing::IntervalSpec> intervals;
    const int64_t start = at;
    for (int k = 0; k < 4; ++k) {
      const int64_t length = 60 + static_cast<int64_t>(random() % 1800);
      intervals.push_back({at, at + length, static_cast<int>(random() % 3)});
      at += length + static_cast<int64_t>(random() % 3) * 300;
    }
    const int64_t id = s.session(apps[n % 2], owners[random() % 3], intervals);
    sessions.push_back(id);
    // Session 16 meets this condition and the next one, so its two moved ranges overlap from 100 s
    // to 400 s after the start.
    if (n % 5 == 1) s.move(id, start + 100, start + 900, "B");
    if (n % 7 == 2) s.move(id, start, start + 400, "A");
    if (n % 9 == 3) s.store.add_edit(id, at - 200);
    if (n % 11 == 4) s.store.add_edit(id, std::nullopt, true);
    at += 1200 + static_cast<int64_t>(random() % 7200);
  }
  const int64_t first = ReportStore::kDstEnd - 2 * 86400;
  for (int round = 0; round < 40; ++round) {
    int64_t from =
        first - 3600 + static_cast<int64_t>(random() % static_cast<uint64_t>(at - first));
    // At least one second after `from`, so no period is refused as empty.
    int64_t to = from + 1 + static_cast<int64_t>(random() % 200000);
    for (const char* project : {"A", "B"}) {
      auto days = load_report_days(s.db(), project, from, to);
      ASSERT_TRUE(days.has_value()) << days.error();
      ASSERT_EQ(day_rows(*days), view_rows(s.db(), project, from, to)) << from << " " << to;
    }
  }
  for (const char* project : {"A", "B"}) {
    EXPECT_EQ(project_active_seconds(s.db(), project).value(),
              s.store.query_int64(fmt::format("SELECT COALESCE(SUM(ended_at - started_at), 0) "
                                              "FROM reported_project_intervals WHERE project_id = "
                                              "'{}' AND state = 1",
                                              project)));
  }

  // The plan reaches intervals and sessions through their indexes only.
  for (const std::string* sql : {&report_days_sql(), &active_seconds_sql()}) {
    const auto plan = testing::query_rows(s.db(), "EXPLAIN QUERY PLAN " + *sql);
    std::string all;
    for (const auto& row : plan) all += row + "\n";
    for (const auto& row : plan) {
      // Asking for an exact match or a following space keeps `SCAN s` from matching `SCAN
      // sessions`. A scan that walks a whole index begins the same way and fails too.
      for (const char* table : {"SCAN s", "SCAN i", "SCAN session_intervals", "SCAN sessions",
                                "SCAN p", "SCAN latest"}) {
        const std::string detail = row.substr(row.rfind('|') + 1);
        EXPECT_FALSE(detail == table || detail.starts_with(std::string(table) + " ")) << all;
      }
    }
  }
}

TEST(BuildProjectCsv, IsTheFileByteForByte) {
  testing::ZoneScope zone("UTC");
  ReportStore s;
  s.store.exec(
      "UPDATE projects SET name = 'Say \"hi\"', client = '=SUM(A1)', "
      "hourly_rate_minor = 1000, currency = 'RUB' WHERE id = 'A'");
  const int64_t day = 1700006400;  // 2023-11-15 00:00 UTC
  for (int k = 0; k < 3; ++k) {
    s.session(k == 1 ? "adobe_premiere" : "blender", "A",
              {{day + k * 86400, day + k * 86400 + 1200, 1},
               {day + k * 86400 + 1200, day + k * 86400 + 1300, 2}});
  }
  const std::string header =
      "\xEF\xBB\xBF"
      "Дата;Проект;Клиент;Программа;Открыто (сек);Активно (сек);Простой (сек);Валюта;"
      "Ставка за час;Сумма\r\n";
  // 3 bytes of byte order mark, 77 Cyrillic letters of 2 bytes and 22 ASCII characters.
  EXPECT_EQ(header.size(), 179u);
  // Each day has 1200 active seconds, worth 333.33. The amounts equal the steps between the
  // rounded running totals 333, 667 and 1000, so the rows add up to the report's 1000; rounding
  // each row alone would lose one unit.
  EXPECT_EQ(build_project_csv(s.db(), "A", day, day + 3 * 86400).value(),
            header +
                "2023-11-15;\"Say \"\"hi\"\"\";\"'=SUM(A1)\";\"Zeta Blender\";1300;1200;100;RUB;"
                "10,00;3,33\r\n"
                "2023-11-16;\"Say \"\"hi\"\"\";\"'=SUM(A1)\";\"Adobe Premiere Pro\";1300;1200;100;"
                "RUB;10,00;3,34\r\n"
                "2023-11-17;\"Say \"\"hi\"\"\";\"'=SUM(A1)\";\"Zeta Blender\";1300;1200;100;RUB;"
                "10,00;3,33\r\n");
  EXPECT_EQ(build_project_report(s.db(), "A", day, day + 3 * 86400).value().period_amount_minor,
            1000);
  // The first session starts exactly where this period ends, so only the header is left.
  EXPECT_EQ(build_project_csv(s.db(), "A", day - 10, day).value(), header);

  // Without a rate the currency cell is empty as well, though the project still has RUB.
  s.store.exec("UPDATE projects SET hourly_rate_minor = NULL WHERE id = 'A'");
  EXPECT_EQ(
      build_project_csv(s.db(), "A", day, day + 86400).value(),
      header + "2023-11-15;\"Say \"\"hi\"\"\";\"'=SUM(A1)\";\"Zeta Blender\";1300;1200;100;;;\r\n");
  const auto report = build_project_report(s.db(), "A", day, day + 86400).value();
  EXPECT_EQ(report.period_amount_minor, std::nullopt);
  EXPECT_EQ(report.remaining_budget_minor, std::nullopt);
  EXPECT_EQ(build_project_report(s.db(), "nope", 0, 1).error(), kProjectNotFound);
}

}  // namespace
}  // namespace cutloom::projects
