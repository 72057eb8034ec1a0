// Projects: the client work that tracked time is billed to. The project record with its
// money terms (Pricing) and workspace (Workspace), how the two are read from a page's
// arguments, the listing of all projects, saving one, and the two guards other modules
// run before they act on a project id.
//
// Every function runs on the tracker's connection while the caller holds the tracker
// lock; nothing here takes a lock, opens a transaction of its own or throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "database/sqlite.h"
#include "json/record.h"

namespace cutloom::projects {

inline constexpr std::string_view kProjectNotFound = "Проект не найден.";
inline constexpr std::string_view kProjectArchived =
    "Проект в архиве. Восстановите его, чтобы начать учёт времени.";
inline constexpr std::string_view kNameMessage =
    "Укажите название проекта и имя клиента длиной до 100 символов.";
inline constexpr std::string_view kCurrencyMessage = "Выберите валюту проекта.";
inline constexpr std::string_view kAmountMessage =
    "Ставка и бюджет должны быть положительными суммами до 1 000 000 000.";
inline constexpr std::string_view kBudgetWithoutRateMessage =
    "Укажите ставку для денежного бюджета.";
inline constexpr std::string_view kTimeBudgetMessage =
    "Укажите лимит от 1 минуты до 1 000 000 часов.";
inline constexpr std::string_view kDueDateMessage = "Укажите дату сдачи в календаре.";

// Money in minor units (hundredths), the time budget in whole minutes.
struct Pricing {
  std::optional<int64_t> hourly_rate_minor;
  std::optional<int64_t> money_budget_minor;
  std::optional<int64_t> time_budget_minutes;
  std::string currency = "EUR";

  friend bool operator==(const Pricing&, const Pricing&) = default;
};

// Paths exactly as the user chose them.
struct Workspace {
  std::optional<std::string> project_file;
  std::optional<std::string> source_folder;
  std::optional<std::string> export_folder;

  friend bool operator==(const Workspace&, const Workspace&) = default;
};

struct Project {
  std::string id;
  std::string name;
  std::string client;
  Pricing pricing;
  std::optional<int64_t> archived_at;  // Unix seconds
  std::optional<std::string> due_date;
  Workspace workspace;
  std::optional<int64_t> last_used_at;  // Unix milliseconds

  friend bool operator==(const Project&, const Project&) = default;
};

// Named "struct Pricing" / "struct Workspace" in refusals; every key optional, a missing
// currency is "EUR".
const json::RecordSpec<Pricing>& pricing_spec();
const json::RecordSpec<Workspace>& workspace_spec();
// Written to the pages only.
const json::RecordSpec<Project>& project_spec();

// Three nullable integer columns, then the currency text, from column `first` (0-based).
Pricing read_pricing_columns(const database::Statement& row, int first);
// Three nullable text columns from column `first` (0-based).
Workspace read_workspace_columns(const database::Statement& row, int first);
// One row of the list query's 13 columns.
Project map_project_row(const database::Statement& row);

// Every project, archived ones included, by name (ASCII case folded), then id.
Result<std::vector<Project>> list_projects(database::Connection& db);

// Validates, then inserts or updates one project and gives its id. Archive mark, last use
// and workspace are never touched here.
Result<std::string> save_project_record(database::Connection& db,
                                        const std::optional<std::string>& id, std::string_view name,
                                        std::string_view client, const Pricing& pricing,
                                        const std::optional<std::string>& due_date);

Status ensure_project_exists(database::Connection& db, std::string_view id);
// Exists and is not archived.
Status ensure_project_trackable(database::Connection& db, std::string_view id);

// Whether the text is a calendar date in its canonical YYYY-MM-DD form.
bool is_canonical_date(std::string_view text);

}  // namespace cutloom::projects

namespace cutloom::json {
template <>
struct RecordOf<projects::Pricing> {
  static const RecordSpec<projects::Pricing>& spec() { return projects::pricing_spec(); }
};
template <>
struct RecordOf<projects::Workspace> {
  static const RecordSpec<projects::Workspace>& spec() { return projects::workspace_spec(); }
};
template <>
struct RecordOf<projects::Project> {
  static const RecordSpec<projects::Project>& spec() { return projects::project_spec(); }
};
}  // namespace cutloom::json

namespace cutloom::projects {
inline void to_json(json::OrderedValue& out, const Project& value) {
  out = json::record_to_json(value, project_spec());
}
}  // namespace cutloom::projects
