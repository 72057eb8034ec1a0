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
// the tick reads a step over it inside its transaction and applies the step only after
// the commit, so a failed tick leaves the progress as it was.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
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

// What one pass read beyond the progress it was given, which it leaves as it is: the
// tick keeps it for after its commit, so a pass costs what came since, not a copy of
// everything learnt before (which grows with the history).
struct AchievementStep {
  // A first pass, or one after an edit or an undo: the progress anew, before the rest.
  std::optional<AchievementProgress> replaced;
  uint64_t history_revision = 0;
  int64_t sessions_through = 0;
  int64_t intervals_through = 0;
  // Settled sessions read, and the (session, local date) pairs and night sessions the
  // active intervals read added.
  std::vector<std::pair<int64_t, AchievementProgress::Share>> shares;
  std::vector<std::pair<int64_t, std::string>> active_dates;
  std::vector<int64_t> night_sessions;
  // The ids, in the order of the achievements table, whose condition holds and that
  // are not stored yet.
  std::vector<std::string_view> due;
};

// One pass over what came since `progress` was learnt.
Result<AchievementStep> read_achievement_step(database::Connection& connection,
                                              const AchievementProgress& progress,
                                              uint64_t history_revision);

// Brings `progress` to what `step` read; the step was read over this same progress.
void apply_achievement_step(AchievementProgress& progress, AchievementStep step);

// read_achievement_step, applied to `progress`; gives the step's due ids.
Result<std::vector<std::string_view>> due_achievements(database::Connection& connection,
                                                       AchievementProgress& progress,
                                                       uint64_t history_revision);

// The award of the tick: read_achievement_step, then each due id stored with `now`.
// Gives the step to apply once the surrounding transaction commits.
Result<AchievementStep> award_achievements_step(database::Connection& connection, int64_t now,
                                                const AchievementProgress& progress,
                                                uint64_t history_revision);

// The same award, for callers that keep no progress of their own between passes: gives
// the progress with the step applied.
Result<AchievementProgress> award_achievements_with(database::Connection& connection, int64_t now,
                                                    AchievementProgress progress,
                                                    uint64_t history_revision);

}  // namespace cutloom::tracker
