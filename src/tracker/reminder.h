// The unassigned-time reminder: finds the newest recent session with at least five active
// minutes that was never given a project, announces each such session once, and the two
// commands of the main page that act on it (prepare it for assignment, or dismiss it).
//
// Every function expects the tracker lock held by its caller (the tracker thread, or the
// command layer through lock_tracker). The notification itself is shown by the tracker
// loop after it released the lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "database/sqlite.h"
#include "tracker/history.h"
#include "tracker/tracker.h"

namespace cutloom::tracker {

inline constexpr std::string_view kReminderSessionChanged =
    "Сессия уже изменилась. Откройте её в истории.";
// Active time a session needs before it is worth a reminder, and how far back to look.
inline constexpr int64_t kReminderActiveSeconds = 300;
inline constexpr int64_t kReminderWindowSeconds = 86'400;

// The newest candidate, as a SessionRow; nothing when there is none. Sessions with an id
// up to `after_id` are not looked at (see ReminderFloor).
Result<std::optional<SessionRow>> find_unassigned_candidate(database::Connection& db, int64_t now,
                                                            int64_t after_id = 0);

// The floor for a check at `now`: `floor` carried forward over the sessions that have
// since fallen out of the window for good, or started afresh after a history change or
// a clock that went back.
Result<ReminderFloor> advance_reminder_floor(database::Connection& db, ReminderFloor floor,
                                             int64_t now, uint64_t history_revision);

// The newest candidate at `now`, searched above the tracker's reminder floor
// (which it carries forward): the same session as a search over all history, without
// reading the sessions that fell out of the window long ago. For every caller that asks
// again and again (the reminder check, the overview the main page polls).
Result<std::optional<SessionRow>> current_unassigned_candidate(Tracker& tracker, int64_t now);

// The session to announce now, if any: only while tracking, not paused and with reminders
// on, and only a session newer than the last one announced (which it then records). Keeps
// the tracker's reminder floor, so a check reads only the sessions of the last day.
Result<std::optional<SessionRow>> check_unassigned_reminder(Tracker& tracker);

// Closes the given candidate ("assign", at its checkpoint) so its time can be attributed.
Result<SessionRow> prepare_unassigned_session(Tracker& tracker, int64_t session_id);

// Silences the reminder for one session.
Status dismiss_unassigned_session(Tracker& tracker, int64_t session_id);

}  // namespace cutloom::tracker
