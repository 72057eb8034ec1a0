// Session edits: the user's corrections of finished sessions (trim the end, take the
// session out of the reports, take back the latest correction), kept as an append-only
// stack of rows in `session_edits`. The reported views apply the latest row of each
// session, so nothing here touches a recorded session, its intervals or its spans.
//
// apply_session_edit runs on the tracker's connection with the tracker lock held by its
// caller; the edit_session command body takes that lock itself (lock_tracker). Each
// correction is one transaction. Reading the `edit` argument is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "common/result.h"
#include "database/sqlite.h"
#include "json/record.h"
#include "tracker/tracker.h"

namespace cutloom::tracker {

inline constexpr std::string_view kSessionStillOpen = "Сначала завершите сессию.";
inline constexpr std::string_view kSessionChanged = "Сессия уже изменилась. Откройте её заново.";
inline constexpr std::string_view kTrimOutOfBounds =
    "Новый конец должен быть между началом и исходным концом сессии.";
inline constexpr std::string_view kTrimOfExcluded = "Сначала верните сессию в отчёты.";

struct TrimEdit {
  int64_t end_at = 0;
};
struct ExcludeEdit {};
struct UndoEdit {};

// The `edit` argument of edit_session.
using Edit = std::variant<TrimEdit, ExcludeEdit, UndoEdit>;

// The argument's form: {"kind":"trim","endAt":N}, {"kind":"exclude"}, {"kind":"undo"};
// further keys are ignored.
const json::TaggedSpec<Edit>& edit_spec();
Result<Edit> read_edit(const json::Value& value);

// The argument kind of `edit` for the command table.
struct EditArgument {
  using type = Edit;
  static constexpr bool optional = false;
  static Result<Edit> from_value(const json::Value& value) { return read_edit(value); }
};

// A session's current correction state as the reported view shows it.
struct EditStateRow {
  int64_t started_at = 0;
  std::optional<int64_t> original_ended_at;
  std::optional<int64_t> edit_id;
  std::optional<int64_t> trim_end;
  bool excluded = false;
};

// The state of one session; nothing when there is no such session.
Result<std::optional<EditStateRow>> query_edit_state_row(database::Connection& connection,
                                                         int64_t session_id);

// One correction in one transaction. `expected_edit_id` is the latest correction the
// page saw (none for an uncorrected session); a different one refuses the change.
Status apply_session_edit(database::Connection& connection, int64_t session_id,
                          std::optional<int64_t> expected_edit_id, const Edit& edit);

// The edit_session command body: the correction, then the history revision rises, also
// when the correction had nothing to write. A refused correction leaves it as it was.
Status edit_session(TrackerMutex& tracker_mutex, int64_t session_id,
                    std::optional<int64_t> expected_edit_id, const Edit& edit);

}  // namespace cutloom::tracker
