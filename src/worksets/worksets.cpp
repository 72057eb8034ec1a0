/*
 * Validates, stores and reads worksets, each a row in worksets plus ordered rows in workset_items.
 * Saving checks the input first, then writes the row and its members in one transaction; reading
 * collects the rows and then loads the members of each. The functions in `bodies` take the tracker
 * lock and pass its connection on, while the others expect a connection they may already use.
 */
#include "worksets/worksets.h"

#include <set>

#include "common/text.h"
#include "common/uuid.h"
#include "projects/projects.h"

namespace cutloom::worksets {

namespace kind = json::kind;

// `available` is left out on purpose of the JSON keys here: it serves the code that runs a workset
// and is not sent along.
const json::RecordSpec<WorksetApplication>& workset_application_spec() {
  static const json::RecordSpec<WorksetApplication> spec(
      "struct WorksetApplication", {json::field<&WorksetApplication::id, kind::Text>("id"),
                                    json::field<&WorksetApplication::name, kind::Text>("name")});
  return spec;
}

const json::RecordSpec<Workset>& workset_spec() {
  static const json::RecordSpec<Workset> spec(
      "struct Workset",
      {json::field<&Workset::id, kind::Text>("id"), json::field<&Workset::name, kind::Text>("name"),
       json::field<&Workset::project_id, kind::OptionalText>("projectId"),
       json::field<&Workset::applications, kind::RecordArray<WorksetApplication>>("applications")});
  return spec;
}

// A missing id or projectId is accepted and leaves the member unset, which means a new workset or
// one without a project. A missing name or applicationIds is an error.
const json::RecordSpec<Input>& input_spec() {
  using json::Missing;
  static const json::RecordSpec<Input> spec(
      "struct Input",
      {json::field<&Input::id, kind::OptionalText>("id", Missing::kAbsentInObject),
       json::field<&Input::name, kind::Text>("name", Missing::kRequired),
       json::field<&Input::project_id, kind::OptionalText>("projectId", Missing::kAbsentInObject),
       json::field<&Input::application_ids, kind::Array<kind::Text>>("applicationIds",
                                                                     Missing::kRequired)});
  return spec;
}

namespace {

// The third column is 1 or 0 for availability. Members that have since become unavailable are
// still returned, marked 0, so they keep their place in the workset.
constexpr std::string_view kItemsSql =
    "SELECT i.application_id, a.name, a.in_library = 1 AND a.deleted = 0 AND a.launchable = 1 "
    "FROM workset_items i JOIN applications a ON a.id = i.application_id "
    "WHERE i.workset_id = ?1 ORDER BY i.position";

// Expects a name already trimmed, so one made of blanks arrives empty and fails. The length counts
// code points, not bytes: 100 Cyrillic letters take 200 bytes in UTF-8 and pass.
bool valid_name(const std::string& trimmed) {
  const std::size_t length = text::code_point_count(trimmed);
  return length >= 1 && length <= 100 && !text::has_control_character(trimmed);
}

// Accepts 1 to 50 ids without repeats. For a, b, a the set holds 2 and the list 3, so the sizes
// differ and the list is refused.
bool valid_members(const std::vector<std::string>& ids) {
  const std::set<std::string> distinct(ids.begin(), ids.end());
  return !distinct.empty() && distinct.size() <= 50 && distinct.size() == ids.size();
}

// Whether the stored workset is already bound to exactly this project, so that a later
// archiving of the project does not stop renaming or changing the members.
Result<bool> keeps_binding(database::Connection& db, const Input& input) {
  // A new workset has no id, and in SQL a comparison with NULL matches no row, so its project is
  // always checked in full.
  auto statement = db.prepare("SELECT 1 FROM worksets WHERE id = ?1 AND project_id = ?2");
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, input.id));
  CUTLOOM_TRY(statement->bind(2, input.project_id));
  return statement->step();
}

// Inserts or updates the workset row and hands back its id through `id`. After an update the old
// members are gone, so write_members has to follow in the same transaction.
Status write_row(database::Connection& db, const Input& input, const std::string& name,
                 std::string& id) {
  if (!input.id) {
    id = new_uuid_v4();
    auto insert = db.prepare("INSERT INTO worksets (id, name, project_id) VALUES (?1, ?2, ?3)");
    if (!insert) return fail(std::move(insert).error());
    CUTLOOM_TRY(insert->bind(1, id));
    CUTLOOM_TRY(insert->bind(2, name));
    CUTLOOM_TRY(insert->bind(3, input.project_id));
    return insert->run();
  }
  id = *input.id;
  auto update = db.prepare("UPDATE worksets SET name = ?2, project_id = ?3 WHERE id = ?1");
  if (!update) return fail(std::move(update).error());
  CUTLOOM_TRY(update->bind(1, id));
  CUTLOOM_TRY(update->bind(2, name));
  CUTLOOM_TRY(update->bind(3, input.project_id));
  CUTLOOM_TRY(update->run());
  // Must be read right after the update, before another statement changes the count. SQLite counts
  // matched rows even if their values stay the same, so 0 means that the id does not exist, not
  // that nothing was edited.
  if (db.changes() == 0) return fail(std::string(kWorksetNotFound));
  // The member list is replaced as a whole, which covers additions, removals and a new order
  // without comparing old and new.
  auto clear = db.prepare("DELETE FROM workset_items WHERE workset_id = ?1");
  if (!clear) return fail(std::move(clear).error());
  CUTLOOM_TRY(clear->bind(1, id));
  return clear->run();
}

// Checks and inserts each member in one statement: the SELECT yields a row only for an application
// that may be used, so an unusable one inserts nothing and raises no SQL error.
Status write_members(database::Connection& db, const std::string& id,
                     const std::vector<std::string>& application_ids) {
  auto insert = db.prepare(
      "INSERT INTO workset_items (workset_id, application_id, position) "
      "SELECT ?1, id, ?3 FROM applications "
      "WHERE id = ?2 AND in_library = 1 AND deleted = 0 AND launchable = 1");
  if (!insert) return fail(std::move(insert).error());
  for (std::size_t position = 0; position < application_ids.size(); ++position) {
    // SQLite does not accept new bindings on a statement that has run until it is reset.
    insert->reset();
    CUTLOOM_TRY(insert->bind(1, id));
    CUTLOOM_TRY(insert->bind(2, application_ids[position]));
    // The index in the input, from 0, becomes the stored position that kItemsSql sorts by.
    CUTLOOM_TRY(insert->bind(3, static_cast<int64_t>(position)));
    CUTLOOM_TRY(insert->run());
    // No inserted row is the sole sign of an unusable application; failing here keeps
    // save_workset_record from reaching its commit.
    if (db.changes() == 0) return fail(std::string(kMemberUnavailable));
  }
  return ok();
}

// The statement must select id, name and project_id in this order, since the columns are read by
// number.
Result<std::vector<Workset>> read_worksets(database::Statement& statement,
                                           database::Connection& db) {
  std::vector<Workset> worksets;
  while (true) {
    auto row = statement.step();
    if (!row) return fail(std::move(row).error());
    if (!*row) break;
    worksets.push_back({statement.column_text(0),
                        statement.column_text(1),
                        statement.column_optional_text(2),
                        {}});
  }
  // Members are loaded only after the outer statement has run to its end, so the two queries do
  // not overlap. This costs one further query per workset.
  for (auto& workset : worksets) {
    auto items = load_workset_items(db, workset.id);
    if (!items) return fail(std::move(items).error());
    workset.applications = std::move(*items);
  }
  return worksets;
}

}  // namespace

Result<std::vector<WorksetApplication>> load_workset_items(database::Connection& db,
                                                           std::string_view workset_id) {
  auto statement = db.prepare_cached(kItemsSql);
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, workset_id));
  std::vector<WorksetApplication> items;
  while (true) {
    auto row = statement->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return items;
    items.push_back(
        {statement->column_text(0), statement->column_text(1), statement->column_int64(2) != 0});
  }
}

// Reuses the list reader for a single id, and turns an empty list into kWorksetNotFound.
Result<Workset> get_workset(database::Connection& db, std::string_view id) {
  auto statement = db.prepare("SELECT id, name, project_id FROM worksets WHERE id = ?1");
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, id));
  auto worksets = read_worksets(*statement, db);
  if (!worksets) return fail(std::move(worksets).error());
  if (worksets->empty()) return fail(std::string(kWorksetNotFound));
  return std::move(worksets->front());
}

// NOCASE ignores case for ASCII letters only. The id settles equal names, so the order stays the
// same from call to call.
Result<std::vector<Workset>> list_worksets(database::Connection& db) {
  auto statement = db.prepare_cached(
      "SELECT id, name, project_id FROM worksets ORDER BY name COLLATE NOCASE, id");
  if (!statement) return fail(std::move(statement).error());
  return read_worksets(*statement, db);
}

// Input that fails the checks is refused before a transaction is opened. Every later failure
// returns ahead of the commit at the end, so the row and its members are committed together.
Status save_workset_record(database::Connection& db, const Input& input) {
  const std::string name = text::trim_white_space(input.name);
  if (!valid_name(name)) return fail(std::string(kWorksetNameMessage));
  if (!valid_members(input.application_ids)) return fail(std::string(kWorksetMembersMessage));

  auto transaction = database::Transaction::begin(db);
  if (!transaction) return fail(std::move(transaction).error());
  if (input.project_id) {
    auto kept = keeps_binding(db, input);
    if (!kept) return fail(std::move(kept).error());
    // The check is skipped only if the stored workset already has this very project; changing to
    // another project or binding a new workset goes through it.
    if (!*kept) CUTLOOM_TRY(projects::ensure_project_trackable(db, *input.project_id));
  }
  std::string id;
  CUTLOOM_TRY(write_row(db, input, name, id));
  CUTLOOM_TRY(write_members(db, id, input.application_ids));
  return transaction->commit();
}

// Deleting an id that does not exist succeeds as well: the statement matches no row, and the count
// is not looked at.
Status delete_workset(database::Connection& db, std::string_view id) {
  auto statement = db.prepare("DELETE FROM worksets WHERE id = ?1");
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, id));
  return statement->run();
}

namespace bodies {

// The guard stays alive through the call, so the whole transaction runs under one hold of the
// lock.
Status save_workset(tracker::TrackerMutex& mutex, Input input) {
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  return save_workset_record((*guard)->connection, input);
}

Status remove_workset(tracker::TrackerMutex& mutex, std::string id) {
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  return delete_workset((*guard)->connection, id);
}

}  // namespace bodies

}  // namespace cutloom::worksets
