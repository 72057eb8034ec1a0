/*
 * Turns a JSON correction into one of three edits and writes it against a session's reported
 * state. edit_session takes the tracker lock and calls apply_session_edit, which opens a
 * transaction; inside it the state is read, checked and then changed by at most one inserted or
 * deleted row. The caller passes the correction id it last saw and a mismatch refuses the edit, so
 * the read and the write must stay in the same transaction. A request that would change nothing
 * succeeds without writing.
 */
#include "tracker/session_edits.h"

#include <string>

namespace cutloom::tracker {
namespace {

constexpr std::string_view kSessionMissing = "Сессия не найдена.";

Status insert_edit(database::Connection& connection, int64_t session_id,
                   std::optional<int64_t> trim_end, bool excluded) {
  auto insert = connection.prepare(
      "INSERT INTO session_edits (session_id, trim_end, excluded) VALUES (?1, ?2, ?3)");
  if (!insert) return fail(std::move(insert).error());
  CUTLOOM_TRY(insert->bind(1, session_id));
  CUTLOOM_TRY(insert->bind(2, trim_end));
  CUTLOOM_TRY(insert->bind(3, int64_t{excluded ? 1 : 0}));
  return insert->run();
}

Status delete_edit(database::Connection& connection, int64_t session_id, int64_t edit_id) {
  // Matching the session as well as the id keeps an edit id of another session from being deleted
  // here.
  auto remove = connection.prepare("DELETE FROM session_edits WHERE id = ?1 AND session_id = ?2");
  if (!remove) return fail(std::move(remove).error());
  CUTLOOM_TRY(remove->bind(1, edit_id));
  CUTLOOM_TRY(remove->bind(2, session_id));
  return remove->run();
}

// The checks and the write, inside the caller's transaction.
Status edit_in_transaction(database::Connection& connection, int64_t session_id,
                           std::optional<int64_t> expected_edit_id, const Edit& edit) {
  auto state = query_edit_state_row(connection, session_id);
  if (!state) return fail(std::move(state).error());
  if (!*state) return fail(std::string(kSessionMissing));
  const EditStateRow& row = **state;
  if (!row.original_ended_at) return fail(std::string(kSessionStillOpen));
  // Two empty optionals compare equal, so an uncorrected session accepts a caller that saw no
  // correction; empty against 7, or 6 against 7, is refused.
  if (expected_edit_id != row.edit_id) return fail(std::string(kSessionChanged));

  if (std::holds_alternative<UndoEdit>(edit)) {
    if (!row.edit_id) return ok();
    // Removing the newest row uncovers the one beneath: after a trim to 150 and an exclusion, undo
    // deletes the exclusion's row and the trim to 150 applies again.
    return delete_edit(connection, session_id, *row.edit_id);
  }
  if (std::holds_alternative<ExcludeEdit>(edit)) {
    if (row.excluded) return ok();
    // The new row becomes the whole correction, so it must carry the current trim along; without
    // it an exclusion would lose the trimmed end.
    return insert_edit(connection, session_id, row.trim_end, true);
  }
  const int64_t end_at = std::get<TrimEdit>(edit).end_at;
  // Both bounds are strict, and the upper one is the recorded end, not the current trim. For a
  // session from 100 to 200 the range is 101 to 199, and a trim to 150 can later be moved out to
  // 180.
  if (!(row.started_at < end_at && end_at < *row.original_ended_at)) {
    return fail(std::string(kTrimOutOfBounds));
  }
  if (row.excluded) return fail(std::string(kTrimOfExcluded));
  if (row.trim_end == end_at) return ok();
  return insert_edit(connection, session_id, end_at, false);
}

// end_at is required because its member default of 0 would otherwise stand in for a missing endAt.
const json::RecordSpec<TrimEdit>& trim_spec() {
  static const json::RecordSpec<TrimEdit> spec(
      "struct variant Edit::Trim",
      {json::field<&TrimEdit::end_at, json::kind::I64>("endAt", json::Missing::kRequired)});
  return spec;
}

template <class Unit>
Result<Edit> read_unit(const json::Value& body) {
  CUTLOOM_TRY(json::read_unit_variant(body));
  return Edit{Unit{}};
}

Result<Edit> read_trim(const json::Value& body) {
  auto trim = json::read_struct_variant(body, trim_spec());
  if (!trim) return fail(std::move(trim).error());
  return Edit{*trim};
}

}  // namespace

const json::TaggedSpec<Edit>& edit_spec() {
  static const json::TaggedSpec<Edit> spec{
      "kind",
      "internally tagged enum Edit",
      {{"trim", read_trim}, {"exclude", read_unit<ExcludeEdit>}, {"undo", read_unit<UndoEdit>}}};
  return spec;
}

Result<Edit> read_edit(const json::Value& value) { return json::read_tagged(value, edit_spec()); }

Result<std::optional<EditStateRow>> query_edit_state_row(database::Connection& connection,
                                                         int64_t session_id) {
  auto query = connection.prepare(
      "SELECT started_at, original_ended_at, edit_id, trim_end, excluded "
      "FROM reported_sessions WHERE id = ?1");
  if (!query) return fail(std::move(query).error());
  CUTLOOM_TRY(query->bind(1, session_id));
  auto row = query->step();
  if (!row) return fail(std::move(row).error());
  // A missing session is a successful empty result, so callers can tell it from a failed query.
  if (!*row) return std::optional<EditStateRow>();
  return std::optional<EditStateRow>(EditStateRow{
      .started_at = query->column_int64(0),
      .original_ended_at = query->column_optional_int64(1),
      .edit_id = query->column_optional_int64(2),
      .trim_end = query->column_optional_int64(3),
      .excluded = query->column_int64(4) != 0,
  });
}

Status apply_session_edit(database::Connection& connection, int64_t session_id,
                          std::optional<int64_t> expected_edit_id, const Edit& edit) {
  auto transaction = database::Transaction::begin(connection);
  if (!transaction) return fail(std::move(transaction).error());
  // Leaving early drops the transaction, which rolls it back if it is still open.
  CUTLOOM_TRY(edit_in_transaction(connection, session_id, expected_edit_id, edit));
  return transaction->commit();
}

Status edit_session(TrackerMutex& tracker_mutex, int64_t session_id,
                    std::optional<int64_t> expected_edit_id, const Edit& edit) {
  auto tracker = lock_tracker(tracker_mutex);
  if (!tracker) return fail(std::move(tracker).error());
  CUTLOOM_TRY(apply_session_edit((*tracker)->connection, session_id, expected_edit_id, edit));
  (*tracker)->live.history_revision += 1;
  return ok();
}

}  // namespace cutloom::tracker
