#include "database/schema.h"

#include <algorithm>
#include <array>
#include <optional>

namespace cutloom::database {
namespace {

// Columns that later steps add go through ALTER TABLE, so a store made by any older
// version ends with the same column order as a new one.

constexpr std::string_view kStep1 = R"sql(
CREATE TABLE schema_migrations (
  version INTEGER PRIMARY KEY,
  applied_at INTEGER NOT NULL
);
CREATE TABLE categories (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  color TEXT NOT NULL
);
CREATE TABLE applications (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  developer TEXT NOT NULL,
  category_id TEXT NOT NULL REFERENCES categories(id),
  executable_path TEXT,
  args TEXT NOT NULL DEFAULT '[]',
  icon TEXT,
  cover TEXT,
  tracking INTEGER NOT NULL DEFAULT 1,
  launchable INTEGER NOT NULL DEFAULT 1,
  in_library INTEGER NOT NULL DEFAULT 0,
  deleted INTEGER NOT NULL DEFAULT 0,
  from_catalog INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE process_rules (
  application_id TEXT NOT NULL REFERENCES applications(id),
  process_name TEXT NOT NULL,
  process_path TEXT NOT NULL DEFAULT '',
  enabled INTEGER NOT NULL DEFAULT 1,
  PRIMARY KEY (application_id, process_name, process_path)
);
CREATE TABLE sessions (
  id INTEGER PRIMARY KEY,
  application_id TEXT NOT NULL REFERENCES applications(id),
  started_at INTEGER NOT NULL,
  checkpoint_at INTEGER NOT NULL,
  ended_at INTEGER,
  total_seconds INTEGER NOT NULL DEFAULT 0,
  active_seconds INTEGER NOT NULL DEFAULT 0,
  idle_seconds INTEGER NOT NULL DEFAULT 0,
  launch_source TEXT NOT NULL CHECK (launch_source IN ('external', 'launcher', 'resumed')),
  close_reason TEXT,
  CHECK (active_seconds + idle_seconds <= total_seconds)
);
CREATE UNIQUE INDEX one_open_session ON sessions(application_id) WHERE ended_at IS NULL;
CREATE INDEX session_history ON sessions(started_at DESC, id DESC);
CREATE INDEX sessions_by_application ON sessions(application_id);
CREATE TABLE session_intervals (
  id INTEGER PRIMARY KEY,
  session_id INTEGER NOT NULL REFERENCES sessions(id),
  started_at INTEGER NOT NULL,
  ended_at INTEGER NOT NULL,
  state INTEGER NOT NULL CHECK (state IN (0, 1, 2)),
  CHECK (ended_at > started_at)
);
CREATE INDEX session_intervals_tail ON session_intervals(session_id, ended_at DESC);
CREATE INDEX session_intervals_start ON session_intervals(started_at);
CREATE VIEW daily_statistics AS
SELECT
  date(i.started_at, 'unixepoch', 'localtime') AS date,
  s.application_id AS application_id,
  SUM(i.ended_at - i.started_at) AS total_seconds,
  SUM(CASE WHEN i.state = 1 THEN i.ended_at - i.started_at ELSE 0 END) AS active_seconds,
  SUM(CASE WHEN i.state = 2 THEN i.ended_at - i.started_at ELSE 0 END) AS idle_seconds
FROM session_intervals i
JOIN sessions s ON s.id = i.session_id
GROUP BY date(i.started_at, 'unixepoch', 'localtime'), s.application_id;
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE achievements (
  achievement_id TEXT PRIMARY KEY,
  unlocked_at INTEGER NOT NULL
);
CREATE TABLE launch_history (
  session_id INTEGER PRIMARY KEY REFERENCES sessions(id),
  application_id TEXT NOT NULL REFERENCES applications(id),
  launched_at INTEGER NOT NULL,
  source TEXT NOT NULL
);
CREATE INDEX launches_by_application ON launch_history(application_id, launched_at DESC);
)sql";

// The latest edit of a session is the one with the highest id; session_edits_latest
// serves the lookup. A trim end recomputes the totals from the intervals it keeps.
constexpr std::string_view kStep2 = R"sql(
CREATE TABLE projects (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  client TEXT NOT NULL DEFAULT ''
);
ALTER TABLE sessions ADD COLUMN project_id TEXT REFERENCES projects(id);
CREATE INDEX sessions_by_project ON sessions(project_id, started_at);
ALTER TABLE applications ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0;
ALTER TABLE applications ADD COLUMN last_manual_launch INTEGER;
CREATE TABLE session_edits (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  session_id INTEGER NOT NULL REFERENCES sessions(id),
  trim_end INTEGER,
  excluded INTEGER NOT NULL CHECK (excluded IN (0, 1))
);
CREATE INDEX session_edits_latest ON session_edits(session_id, id DESC);
CREATE VIEW reported_sessions AS
SELECT
  s.id AS id,
  s.application_id AS application_id,
  s.project_id AS project_id,
  s.started_at AS started_at,
  COALESCE(e.trim_end, s.checkpoint_at) AS checkpoint_at,
  COALESCE(e.trim_end, s.ended_at) AS ended_at,
  s.ended_at AS original_ended_at,
  CASE WHEN e.trim_end IS NULL THEN s.total_seconds ELSE (
    SELECT COALESCE(SUM(MIN(i.ended_at, e.trim_end) - i.started_at), 0)
    FROM session_intervals i
    WHERE i.session_id = s.id AND i.started_at < e.trim_end) END AS total_seconds,
  CASE WHEN e.trim_end IS NULL THEN s.active_seconds ELSE (
    SELECT COALESCE(SUM(MIN(i.ended_at, e.trim_end) - i.started_at), 0)
    FROM session_intervals i
    WHERE i.session_id = s.id AND i.started_at < e.trim_end AND i.state = 1) END
    AS active_seconds,
  CASE WHEN e.trim_end IS NULL THEN s.idle_seconds ELSE (
    SELECT COALESCE(SUM(MIN(i.ended_at, e.trim_end) - i.started_at), 0)
    FROM session_intervals i
    WHERE i.session_id = s.id AND i.started_at < e.trim_end AND i.state = 2) END
    AS idle_seconds,
  s.launch_source AS launch_source,
  s.close_reason AS close_reason,
  e.id AS edit_id,
  e.trim_end AS trim_end,
  COALESCE(e.excluded, 0) AS excluded
FROM sessions s
LEFT JOIN session_edits e ON e.id = (
  SELECT latest.id FROM session_edits latest
  WHERE latest.session_id = s.id ORDER BY latest.id DESC LIMIT 1);
CREATE VIEW reported_intervals AS
SELECT
  i.session_id AS session_id,
  s.application_id AS application_id,
  s.project_id AS project_id,
  i.started_at AS started_at,
  CASE WHEN e.trim_end IS NULL THEN i.ended_at ELSE MIN(i.ended_at, e.trim_end) END AS ended_at,
  i.state AS state
FROM session_intervals i
JOIN sessions s ON s.id = i.session_id
LEFT JOIN session_edits e ON e.id = (
  SELECT latest.id FROM session_edits latest
  WHERE latest.session_id = i.session_id ORDER BY latest.id DESC LIMIT 1)
WHERE COALESCE(e.excluded, 0) = 0 AND (e.trim_end IS NULL OR i.started_at < e.trim_end);
DROP VIEW daily_statistics;
CREATE VIEW daily_statistics AS
SELECT
  date(started_at, 'unixepoch', 'localtime') AS date,
  application_id,
  SUM(ended_at - started_at) AS total_seconds,
  SUM(CASE WHEN state = 1 THEN ended_at - started_at ELSE 0 END) AS active_seconds,
  SUM(CASE WHEN state = 2 THEN ended_at - started_at ELSE 0 END) AS idle_seconds
FROM reported_intervals
GROUP BY date(started_at, 'unixepoch', 'localtime'), application_id;
)sql";

// Existing projects come out of this step with no rate and no budgets, since null passes the
// checks while zero and negative amounts are refused, and with EUR as the currency. last_used_at
// counts milliseconds where sessions count seconds, hence the factor 1000: a latest start of
// 1700000000 becomes 1700000000000. A project without sessions gets null, which a descending order
// puts last. In workset_items the primary key keeps an application from appearing twice in a
// workset, and the unique position means that two items cannot simply swap places in two updates:
// one of them has to move to a free position first.
constexpr std::string_view kStep3 = R"sql(
ALTER TABLE projects ADD COLUMN hourly_rate_minor INTEGER
  CHECK (hourly_rate_minor IS NULL OR hourly_rate_minor > 0);
ALTER TABLE projects ADD COLUMN money_budget_minor INTEGER
  CHECK (money_budget_minor IS NULL OR money_budget_minor > 0);
ALTER TABLE projects ADD COLUMN time_budget_minutes INTEGER
  CHECK (time_budget_minutes IS NULL OR time_budget_minutes > 0);
ALTER TABLE projects ADD COLUMN currency TEXT NOT NULL DEFAULT 'EUR'
  CHECK (currency IN ('EUR', 'RUB', 'USD'));
ALTER TABLE projects ADD COLUMN last_used_at INTEGER;
UPDATE projects SET last_used_at = (
  SELECT MAX(sessions.started_at) * 1000 FROM sessions WHERE sessions.project_id = projects.id);
CREATE INDEX recent_projects ON projects(last_used_at DESC);
CREATE TABLE worksets (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  project_id TEXT REFERENCES projects(id)
);
CREATE TABLE workset_items (
  workset_id TEXT NOT NULL REFERENCES worksets(id) ON DELETE CASCADE,
  application_id TEXT NOT NULL REFERENCES applications(id),
  position INTEGER NOT NULL,
  PRIMARY KEY (workset_id, application_id),
  UNIQUE (workset_id, position)
);
)sql";

// archived_at doubles as the flag: null means active, a value means archived. The added column
// starts as null, so existing projects remain active. The new index covers active projects alone,
// so SQLite can use it just for queries that themselves say archived_at IS NULL; a list of recents
// that includes archived projects has to sort without an index once recent_projects is dropped.
constexpr std::string_view kStep4 = R"sql(
ALTER TABLE projects ADD COLUMN archived_at INTEGER;
CREATE INDEX active_project_recents ON projects(last_used_at DESC) WHERE archived_at IS NULL;
DROP INDEX recent_projects;
)sql";

// due_date has no check, and the index orders it as text: a year-first form such as YYYY-MM-DD
// sorts by time, but a form that starts with the day would not. Projects that are archived or have
// no date are left out of the index, so a deadline query needs both conditions in its WHERE clause
// for SQLite to pick it; a comparison such as due_date < ? already implies the second one.
constexpr std::string_view kStep5 = R"sql(
ALTER TABLE projects ADD COLUMN due_date TEXT;
CREATE INDEX active_project_deadlines ON projects(due_date)
  WHERE archived_at IS NULL AND due_date IS NOT NULL;
)sql";

// Spans exist only for sessions whose project_revision is above 0, so the two halves of
// reported_project_intervals never count the same time twice.
constexpr std::string_view kStep6 = R"sql(
ALTER TABLE projects ADD COLUMN project_file TEXT;
ALTER TABLE projects ADD COLUMN source_folder TEXT;
ALTER TABLE projects ADD COLUMN export_folder TEXT;
ALTER TABLE sessions ADD COLUMN project_revision INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN reminder_dismissed INTEGER NOT NULL DEFAULT 0;
CREATE TABLE session_project_spans (
  session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  started_at INTEGER NOT NULL,
  ended_at INTEGER NOT NULL CHECK (ended_at > started_at),
  project_id TEXT REFERENCES projects(id),
  PRIMARY KEY (session_id, started_at)
);
CREATE INDEX session_spans_by_project ON session_project_spans(project_id, session_id);
CREATE INDEX unassigned_session_candidates ON sessions(id DESC)
  WHERE project_id IS NULL AND project_revision = 0 AND reminder_dismissed = 0
    AND active_seconds >= 300;
CREATE VIEW reported_project_intervals AS
SELECT r.session_id, r.application_id, r.project_id, r.started_at, r.ended_at, r.state
FROM reported_intervals r
JOIN sessions s ON s.id = r.session_id
WHERE s.project_revision = 0
UNION ALL
SELECT
  r.session_id,
  r.application_id,
  p.project_id,
  MAX(r.started_at, p.started_at),
  MIN(r.ended_at, p.ended_at),
  r.state
FROM reported_intervals r
JOIN session_project_spans p ON p.session_id = r.session_id
WHERE r.started_at < p.ended_at AND p.started_at < r.ended_at;
CREATE TABLE launcher_recents (
  kind TEXT NOT NULL CHECK (kind IN ('app', 'project', 'workset')),
  item_id TEXT NOT NULL,
  used_at INTEGER NOT NULL,
  PRIMARY KEY (kind, item_id)
);
)sql";

// The order matters, because steps change what earlier ones created: step 2 replaces the
// daily_statistics view of step 1, step 4 drops an index of step 3, and step 6 reads
// reported_intervals of step 2. A new step goes at the end together with a higher kSchemaVersion.
// More texts than kSchemaVersion do not compile, but fewer do: the remaining elements become empty
// views, and migration_batch would return an empty text for a valid step. Changing an earlier text
// would make new stores differ from those that already ran it.
constexpr std::array<std::string_view, kSchemaVersion> kSteps = {kStep1, kStep2, kStep3,
                                                                 kStep4, kStep5, kStep6};

}  // namespace

// The returned view points at constant text, so it stays valid for the whole run and can be kept
// without a copy.
std::string_view migration_batch(int step) {
  // Steps count from 1, so 0 and 7 both give the empty text instead of reading outside the array.
  // The caller gets no error and has to notice the empty batch itself.
  if (step < 1 || step > kSchemaVersion) return {};
  // Step 1 is element 0 and step 6 is element 5; the check above keeps step - 1 from being
  // negative, which the cast would turn into a huge index.
  return kSteps[static_cast<size_t>(step - 1)];
}

namespace {

struct IndexStatement {
  std::string name;
  std::string sql;
};

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \n") - first + 1);
}

// The name after `prefix` at the front of `statement`, or none.
std::optional<std::string> name_after(std::string_view statement, std::string_view prefix) {
  if (!statement.starts_with(prefix)) return std::nullopt;
  auto rest = statement.substr(prefix.size());
  return std::string(rest.substr(0, rest.find_first_of(" \n")));
}

// The steps' statements hold no semicolon of their own, so a batch splits at each one.
std::vector<std::string> index_statements_of_steps() {
  std::vector<IndexStatement> indexes;
  for (std::string_view batch : kSteps) {
    while (!batch.empty()) {
      const auto end = batch.find(';');
      const std::string_view statement = trimmed(batch.substr(0, end));
      batch = end == std::string_view::npos ? std::string_view() : batch.substr(end + 1);
      for (std::string_view create : {"CREATE INDEX ", "CREATE UNIQUE INDEX "}) {
        if (auto name = name_after(statement, create)) {
          indexes.push_back({*name, std::string(create) + "IF NOT EXISTS " +
                                        std::string(statement.substr(create.size()))});
        }
      }
      if (auto dropped = name_after(statement, "DROP INDEX ")) {
        std::erase_if(indexes, [&](const IndexStatement& index) { return index.name == *dropped; });
      }
    }
  }
  std::vector<std::string> statements;
  for (auto& index : indexes) statements.push_back(std::move(index.sql));
  return statements;
}

}  // namespace

const std::vector<std::string>& current_index_statements() {
  static const std::vector<std::string> statements = index_statements_of_steps();
  return statements;
}

}  // namespace cutloom::database
