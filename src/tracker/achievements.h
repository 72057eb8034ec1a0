// Unlocking achievements from the recorded time.
//
// award_achievements is the one statement that inserts every achievement whose condition
// now holds over the reported views (latest edits applied); ids already stored keep their
// first unlock time, so the award may run as often as the callers like, and an
// achievement never goes away. It states the conditions whole; the program awards through
// the progress below, which gives the same rows.
//
// The tick awards every 30 s and must not read the whole history each time: its award
// (award_achievements_with) gives the same rows, but remembers in AchievementProgress what
// it learnt from rows that no longer change (sessions closed when they were read, interval
// rows, whose session, start and state are fixed) and reads only what came since. What
// the reported views show of a session changes only with its latest edit, so the
// progress keeps each session's share apart: after an edit or an undo (a new history
// revision) only the sessions whose latest edit changed are read again, and a transfer,
// which moves time between projects only, reads none. open_tracker learns the whole
// progress once, before the tracker is shared (at start-up, and for the copy a restore
// opens), so that no pass under the lock reads the whole history.
//
// All functions expect the tracker lock held by the caller. The progress is plain data:
// the tick computes the next one inside its transaction and keeps it only after commit.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "database/sqlite.h"

namespace cutloom::tracker {

// Stores, with `now` (Unix seconds) as unlock time, every achievement whose condition
// holds and that is not stored yet. Fails with the store's error text.
Status award_achievements(database::Connection& connection, int64_t now);

// What earlier passes learnt. Sums and sets cover the reported sessions with an id up to
// `sessions_through` (all closed when read) and the reported intervals with an id up to
// `intervals_through`, as the sessions' latest edits in `latest_edits` show them.
struct AchievementProgress {
  // A settled session's part of the sums.
  struct Share {
    std::string application_id;
    int64_t active = 0;
    bool operator==(const Share&) const = default;
  };

  // The history revision the rest was learnt under; none before the first pass.
  std::optional<uint64_t> history_revision;
  // The latest edit's id of every session that has one.
  std::map<int64_t, int64_t> latest_edits;
  int64_t sessions_through = 0;
  int64_t blender_active = 0;
  int64_t after_effects_active = 0;
  int64_t premiere_active = 0;
  int64_t all_active = 0;
  std::map<int64_t, Share> shares;  // settled sessions that are not excluded
  // How many settled sessions of each application have active time.
  std::map<std::string, int64_t> sessions_with_active_time;
  int64_t intervals_through = 0;
  // The local dates with active time of each session, and how many sessions have each.
  std::map<int64_t, std::set<std::string>> session_active_dates;
  std::map<std::string, int64_t> active_dates;
  std::set<int64_t> night_sessions;

  bool operator==(const AchievementProgress&) const = default;
};

// The ids, in the order of the achievements table, whose condition holds and that are
// not stored yet; `progress` is brought up to date with what was read.
Result<std::vector<std::string_view>> due_achievements(database::Connection& connection,
                                                       AchievementProgress& progress,
                                                       uint64_t history_revision);

// The award of the tick: due_achievements, then each due id stored with `now`. Gives the
// progress to keep once the surrounding transaction commits.
Result<AchievementProgress> award_achievements_with(database::Connection& connection, int64_t now,
                                                    AchievementProgress progress,
                                                    uint64_t history_revision);

}  // namespace cutloom::tracker
