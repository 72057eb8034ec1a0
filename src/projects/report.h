// The project report: a project's recorded time per local day and application over a
// period, what it is worth at the project's hourly rate, what is left of its time or money
// budget, and the same figures as the CSV file the back end writes.
//
// Money is kept in minor units and computed in 128-bit integers, never in floating point,
// so every amount is exact; a result beyond the signed 64-bit range is capped at its
// largest value. The readers run on the tracker's connection with the tracker lock held
// by the caller; the money and CSV text helpers are pure. Nothing here writes the store
// or throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "database/sqlite.h"
#include "json/record.h"
#include "projects/projects.h"

namespace cutloom::projects {

inline constexpr std::string_view kPeriodMessage = "Конец периода должен быть позже начала.";

struct ReportDay {
  std::string date;  // local date of the clipped start
  std::string app_id;
  std::string app_name;
  int64_t total_seconds = 0;
  int64_t active_seconds = 0;
  int64_t idle_seconds = 0;

  friend bool operator==(const ReportDay&, const ReportDay&) = default;
};

struct ProjectReport {
  std::vector<ReportDay> days;
  std::optional<int64_t> period_amount_minor;
  std::optional<int64_t> remaining_seconds;
  std::optional<int64_t> remaining_budget_minor;
  bool over_budget = false;

  friend bool operator==(const ProjectReport&, const ProjectReport&) = default;
};

const json::RecordSpec<ReportDay>& record_spec(json::Of<ReportDay>);
const json::RecordSpec<ProjectReport>& record_spec(json::Of<ProjectReport>);

// (seconds × rate + 1800) / 3600 rounded down, exactly, capped at INT64_MAX.
int64_t amount_for_seconds(int64_t seconds, int64_t rate_minor);
// The budget limit in seconds: the smaller of the time budget and the money budget at the
// rate, whichever exist; nothing without either.
std::optional<int64_t> limit_seconds(const Pricing& pricing);

// Money as the CSV writes it: whole units, a comma, two digits ("1500,00", "0,05").
std::string money_text(int64_t minor);
// One quoted text cell; a leading =, +, - or @ (after white space and control characters)
// gets an apostrophe so that a spreadsheet does not take the cell for a formula.
std::string csv_cell(std::string_view text);

// The queries behind load_report_days (?1 project, ?2 from, ?3 to) and
// project_active_seconds, for checking their plans.
const std::string& report_days_sql();
const std::string& active_seconds_sql();

// The period [from, to): per local day of the clipped start and application.
Result<std::vector<ReportDay>> load_report_days(database::Connection& db, std::string_view id,
                                                int64_t from, int64_t to);
// Every active second ever recorded for the project.
Result<int64_t> project_active_seconds(database::Connection& db, std::string_view id);
Result<Pricing> load_project_pricing(database::Connection& db, std::string_view id);

// The report from its parts: the period's days, the project's pricing and its all-time
// active seconds.
ProjectReport report_from(std::vector<ReportDay> days, const Pricing& pricing,
                          int64_t all_active_seconds);
Result<ProjectReport> build_project_report(database::Connection& db, std::string_view id,
                                           int64_t from, int64_t to);
// The whole CSV file: byte order mark, header line and one line per ReportDay.
Result<std::string> build_project_csv(database::Connection& db, std::string_view id, int64_t from,
                                      int64_t to);

}  // namespace cutloom::projects
