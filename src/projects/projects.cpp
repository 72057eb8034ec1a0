#include "projects/projects.h"

#include <array>
#include <utility>

#include "common/text.h"
#include "common/uuid.h"

namespace cutloom::projects {
namespace {

using json::field;
namespace kind = json::kind;

// In hundredths: 100,000,000,000 / 100 is the 1,000,000,000 named in kAmountMessage, so the two
// must change together.
constexpr int64_t kMaxAmountMinor = 100'000'000'000;
// 60,000,000 minutes / 60 is the 1,000,000 hours named in kTimeBudgetMessage.
constexpr int64_t kMaxTimeBudgetMinutes = 60'000'000;
constexpr std::size_t kMaxNameLength = 100;

// map_project_row reads these columns by position, so a column added or moved here must be moved
// there too. The id as second sort key gives projects with equal names a fixed order.
constexpr std::string_view kListSql =
    "SELECT id, name, client, hourly_rate_minor, money_budget_minor, time_budget_minutes, "
    "currency, archived_at, due_date, project_file, source_folder, export_folder, last_used_at "
    "FROM projects ORDER BY name COLLATE NOCASE, id";

// On a known id the row is updated in place, so columns missing from this statement keep their
// stored values. The parameter numbers match the bind calls in save_project_record.
constexpr std::string_view kUpsertSql =
    "INSERT INTO projects (id, name, client, hourly_rate_minor, money_budget_minor, "
    "time_budget_minutes, currency, due_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, client = excluded.client, "
    "hourly_rate_minor = excluded.hourly_rate_minor, "
    "money_budget_minor = excluded.money_budget_minor, "
    "time_budget_minutes = excluded.time_budget_minutes, currency = excluded.currency, "
    "due_date = excluded.due_date";

// The limit counts code points, not bytes, so a name of 100 Cyrillic letters passes although it
// takes 200 bytes in UTF-8. An empty client is accepted, an empty name is not.
bool valid_label(std::string_view text, bool may_be_empty) {
  if (!may_be_empty && text.empty()) return false;
  return text::code_point_count(text) <= kMaxNameLength && !text::has_control_character(text);
}

// An absent amount passes, since each amount is optional; zero does not, so "no rate" has to be
// stored as null.
bool in_amount_range(const std::optional<int64_t>& value) {
  return !value || (*value >= 1 && *value <= kMaxAmountMinor);
}

// The first failed check decides the message the user sees. A money budget needs a rate because
// limit_seconds turns it into time by dividing by that rate; a time budget stands on its own.
Status validate_pricing(const Pricing& pricing) {
  if (pricing.currency != "EUR" && pricing.currency != "RUB" && pricing.currency != "USD") {
    return fail(std::string(kCurrencyMessage));
  }
  if (!in_amount_range(pricing.hourly_rate_minor) || !in_amount_range(pricing.money_budget_minor)) {
    return fail(std::string(kAmountMessage));
  }
  if (pricing.money_budget_minor && !pricing.hourly_rate_minor) {
    return fail(std::string(kBudgetWithoutRateMessage));
  }
  if (pricing.time_budget_minutes &&
      (*pricing.time_budget_minutes < 1 || *pricing.time_budget_minutes > kMaxTimeBudgetMinutes)) {
    return fail(std::string(kTimeBudgetMessage));
  }
  return ok();
}

// Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Reads without checking: the caller must have made sure that both positions exist and hold
// digits.
int two_digits(std::string_view text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

}  // namespace

const json::RecordSpec<Pricing>& record_spec(json::Of<Pricing>) {
  static const json::RecordSpec<Pricing> spec(
      "struct Pricing",
      {
          field<&Pricing::hourly_rate_minor, kind::OptionalI64>("hourlyRateMinor"),
          field<&Pricing::money_budget_minor, kind::OptionalI64>("moneyBudgetMinor"),
          field<&Pricing::time_budget_minutes, kind::OptionalI64>("timeBudgetMinutes"),
          field<&Pricing::currency, kind::Text>("currency"),
      });
  return spec;
}

const json::RecordSpec<Workspace>& record_spec(json::Of<Workspace>) {
  static const json::RecordSpec<Workspace> spec(
      "struct Workspace", {
                              field<&Workspace::project_file, kind::OptionalText>("projectFile"),
                              field<&Workspace::source_folder, kind::OptionalText>("sourceFolder"),
                              field<&Workspace::export_folder, kind::OptionalText>("exportFolder"),
                          });
  return spec;
}

const json::RecordSpec<Project>& record_spec(json::Of<Project>) {
  static const json::RecordSpec<Project> spec(
      "struct Project", {
                            field<&Project::id, kind::Text>("id"),
                            field<&Project::name, kind::Text>("name"),
                            field<&Project::client, kind::Text>("client"),
                            field<&Project::pricing, kind::Record<Pricing>>("pricing"),
                            field<&Project::archived_at, kind::OptionalI64>("archivedAt"),
                            field<&Project::due_date, kind::OptionalText>("dueDate"),
                            field<&Project::workspace, kind::Record<Workspace>>("workspace"),
                            field<&Project::last_used_at, kind::OptionalI64>("lastUsedAt"),
                        });
  return spec;
}

// The aggregate is filled by position and its first three members share one type, so reordering
// Pricing's members would swap rate and budgets without a compile error.
Pricing read_pricing_columns(const database::Statement& row, int first) {
  return Pricing{row.column_optional_int64(first), row.column_optional_int64(first + 1),
                 row.column_optional_int64(first + 2), row.column_text(first + 3)};
}

// Same positional rule as for Pricing: all three members have one type, so their order in
// Workspace must stay that of the columns.
Workspace read_workspace_columns(const database::Statement& row, int first) {
  return Workspace{row.column_optional_text(first), row.column_optional_text(first + 1),
                   row.column_optional_text(first + 2)};
}

Project map_project_row(const database::Statement& row) {
  Project project;
  project.id = row.column_text(0);
  project.name = row.column_text(1);
  project.client = row.column_text(2);
  // Pricing takes columns 3 to 6 and the workspace 9 to 11; the single columns 7, 8 and 12 lie
  // around them.
  project.pricing = read_pricing_columns(row, 3);
  project.archived_at = row.column_optional_int64(7);
  project.due_date = row.column_optional_text(8);
  project.workspace = read_workspace_columns(row, 9);
  project.last_used_at = row.column_optional_int64(12);
  return project;
}

Result<std::vector<Project>> list_projects(database::Connection& db) {
  auto statement = db.prepare_cached(kListSql);
  if (!statement) return fail(std::move(statement).error());
  std::vector<Project> projects;
  while (true) {
    // A step has three outcomes: an error, false once the rows are used up, or true with a row to
    // read. An error discards the rows gathered so far, so callers get the full list or none.
    auto row = statement->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) break;
    projects.push_back(map_project_row(*statement));
  }
  return projects;
}

// Checks the shape, then the digits, then the calendar, each step relying on the one before.
// "2024-02-29" passes, "2023-02-29" fails on the day and "2024-2-29" on the length.
bool is_canonical_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const int year = two_digits(text, 0) * 100 + two_digits(text, 2);
  const int month = two_digits(text, 5);
  const int day = two_digits(text, 8);
  // Must come before the table lookup: month 0 or 13 would index outside kDays.
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int last =
      month == 2 && is_leap_year(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
  return day <= last;
}

Result<std::string> save_project_record(database::Connection& db,
                                        const std::optional<std::string>& id, std::string_view name,
                                        std::string_view client, const Pricing& pricing,
                                        const std::optional<std::string>& due_date) {
  // Limits apply to the trimmed text, which is also what gets stored; a name of blanks alone is
  // therefore refused as empty.
  const std::string trimmed_name = text::trim_white_space(name);
  const std::string trimmed_client = text::trim_white_space(client);
  if (!valid_label(trimmed_name, false) || !valid_label(trimmed_client, true)) {
    return fail(std::string(kNameMessage));
  }
  CUTLOOM_TRY(validate_pricing(pricing));
  if (due_date && !is_canonical_date(*due_date)) return fail(std::string(kDueDateMessage));

  std::string project_id;
  if (id) {
    // Without this check the upsert would insert a new project under an unknown id instead of
    // reporting that it is missing.
    CUTLOOM_TRY(ensure_project_exists(db, *id));
    project_id = *id;
  } else {
    project_id = new_uuid_v4();
  }

  auto statement = db.prepare(kUpsertSql);
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, project_id));
  CUTLOOM_TRY(statement->bind(2, trimmed_name));
  CUTLOOM_TRY(statement->bind(3, trimmed_client));
  CUTLOOM_TRY(statement->bind(4, pricing.hourly_rate_minor));
  CUTLOOM_TRY(statement->bind(5, pricing.money_budget_minor));
  CUTLOOM_TRY(statement->bind(6, pricing.time_budget_minutes));
  CUTLOOM_TRY(statement->bind(7, pricing.currency));
  CUTLOOM_TRY(statement->bind(8, due_date));
  // The id is handed out only after the write has succeeded.
  CUTLOOM_TRY(statement->run());
  return project_id;
}

Status ensure_project_exists(database::Connection& db, std::string_view id) {
  auto statement = db.prepare_cached("SELECT 1 FROM projects WHERE id = ?1");
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, id));
  CUTLOOM_TRY(statement->step_to_row(kProjectNotFound));
  return ok();
}

Status ensure_project_trackable(database::Connection& db, std::string_view id) {
  auto statement = db.prepare_cached("SELECT archived_at IS NOT NULL FROM projects WHERE id = ?1");
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, id));
  CUTLOOM_TRY(statement->step_to_row(kProjectNotFound));
  if (statement->column_int64(0) != 0) return fail(std::string(kProjectArchived));
  return ok();
}

}  // namespace cutloom::projects
