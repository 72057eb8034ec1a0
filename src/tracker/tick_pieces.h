// The arithmetic of one tick: which seconds of the span between two readings go to which
// interval state, and where a span must be cut so that no stored interval crosses a local
// day boundary (midnight or 05:00).
//
// Pure functions over Unix seconds and the machine's time zone; the tick (tick.h) calls
// them with the tracker lock held, but they touch no shared state themselves. Nothing here
// fails or throws: values that settings or clocks should never produce (a session
// threshold below the active one, idle times beyond the epoch) are clamped so that every
// second of a span is credited exactly once and to one state.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/calendar.h"

namespace cutloom::tracker {

// Column `state` of `session_intervals`.
enum class IntervalState : int { kRunning = 0, kActive = 1, kIdle = 2 };

// A half-open span [start, end) of Unix seconds with one state.
struct StatePiece {
  int64_t start = 0;
  int64_t end = 0;
  IntervalState state = IntervalState::kRunning;
  friend bool operator==(const StatePiece&, const StatePiece&) = default;
};

// The local date of a second and whether its local time of day is before 05:00:00.
// Stored intervals never span two keys.
struct LocalDayKey {
  calendar::LocalDate date;
  bool before_five = false;
  friend bool operator==(const LocalDayKey&, const LocalDayKey&) = default;
};

LocalDayKey local_day_key(int64_t unix_seconds);

// The longest wall and monotonic distance at which the previous reading still counts.
inline constexpr int64_t kMaxTickDistanceSeconds = 6;

// Gap rule: whether a previous reading taken at wall second `previous_wall` and monotonic
// instant `previous_instant` may be continued at `now` / `now_instant`. A wall clock that
// went backwards never continues; a monotonic clock that went backwards counts as no time.
bool previous_reading_usable(int64_t previous_wall, std::chrono::nanoseconds previous_instant,
                             int64_t now, std::chrono::nanoseconds now_instant);

// Splits [a, b) against the input instant `input`: active (or running when not in front)
// until input + active limit, running until input + session limit, idle after that.
// Empty pieces are left out.
std::vector<StatePiece> split_span_by_idle(int64_t a, int64_t b, int64_t input,
                                           int64_t active_limit, int64_t session_limit,
                                           bool in_front);

struct SpanReading {
  std::optional<uint64_t> previous_idle_seconds;
  std::optional<uint64_t> current_idle_seconds;
  bool in_front = false;  // the application was in front at both readings
};

// The state pieces of the span [previous, now), in time order, covering it exactly.
// Limits are in seconds.
std::vector<StatePiece> span_pieces(int64_t previous, int64_t now, const SpanReading& reading,
                                    int64_t active_limit, int64_t session_limit);

// Cuts a piece where the LocalDayKey changes; the parts keep the piece's state.
std::vector<StatePiece> cut_at_day_keys(const StatePiece& piece);

}  // namespace cutloom::tracker
