#include "tracker/tick_pieces.h"

#include <algorithm>
#include <ctime>
#include <limits>

namespace cutloom::tracker {
namespace {

// Idle readings beyond this are nonsense from the host; capping them keeps the instant
// arithmetic far from overflow while still meaning "long ago".
constexpr int64_t kIdleCap = int64_t{1} << 40;

int64_t capped(uint64_t idle) {
  return idle > static_cast<uint64_t>(kIdleCap) ? kIdleCap : static_cast<int64_t>(idle);
}

}  // namespace

LocalDayKey local_day_key(int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour < 5};
}

bool previous_reading_usable(int64_t previous_wall, std::chrono::nanoseconds previous_instant,
                             int64_t now, std::chrono::nanoseconds now_instant) {
  // Taken as unsigned, a wall clock set back gives a huge distance.
  const uint64_t wall = static_cast<uint64_t>(now) - static_cast<uint64_t>(previous_wall);
  if (wall > static_cast<uint64_t>(kMaxTickDistanceSeconds)) return false;
  const auto elapsed = now_instant >= previous_instant ? now_instant - previous_instant
                                                       : std::chrono::nanoseconds(0);
  return elapsed <= std::chrono::seconds(kMaxTickDistanceSeconds);
}

std::vector<StatePiece> split_span_by_idle(int64_t a, int64_t b, int64_t input,
                                           int64_t active_limit, int64_t session_limit,
                                           bool in_front) {
  std::vector<StatePiece> pieces;
  if (b <= a) return pieces;
  int64_t e1 = std::clamp(input + active_limit, a, b);
  const int64_t e2 = std::clamp(input + session_limit, a, b);
  // A stored session threshold below the active one (an old or restored store) would
  // make the active and idle pieces overlap; idle wins, as it does for the live status.
  e1 = std::min(e1, e2);
  auto emit = [&](int64_t s, int64_t e, IntervalState state) {
    if (e > s) pieces.push_back({s, e, state});
  };
  emit(a, e1, in_front ? IntervalState::kActive : IntervalState::kRunning);
  emit(e1, e2, IntervalState::kRunning);
  emit(e2, b, IntervalState::kIdle);
  return pieces;
}

std::vector<StatePiece> span_pieces(int64_t previous, int64_t now, const SpanReading& reading,
                                    int64_t active_limit, int64_t session_limit) {
  if (now <= previous) return {};
  if (!reading.previous_idle_seconds || !reading.current_idle_seconds) {
    return {{previous, now, IntervalState::kRunning}};
  }
  const int64_t current_idle = capped(*reading.current_idle_seconds);
  const int64_t previous_idle = capped(*reading.previous_idle_seconds);
  const int64_t current_input = now - current_idle;
  const int64_t previous_input = previous - previous_idle;
  // Compared on the readings themselves, so that the cap cannot invent input.
  using Wide = __int128;
  if (Wide(*reading.current_idle_seconds) + 1 <
      Wide(now) - Wide(previous) + Wide(*reading.previous_idle_seconds)) {
    // Input arrived between the readings: the time before it is judged by the old input,
    // the time after it by the new one.
    const int64_t cut = std::clamp(current_input, previous, now);
    auto pieces = split_span_by_idle(previous, cut, previous_input, active_limit, session_limit,
                                     reading.in_front);
    auto rest = split_span_by_idle(cut, now, cut, active_limit, session_limit, reading.in_front);
    pieces.insert(pieces.end(), rest.begin(), rest.end());
    return pieces;
  }
  return split_span_by_idle(previous, now, current_input, active_limit, session_limit,
                            reading.in_front);
}

std::vector<StatePiece> cut_at_day_keys(const StatePiece& piece) {
  std::vector<StatePiece> parts;
  int64_t start = piece.start;
  while (start < piece.end) {
    const LocalDayKey key = local_day_key(start);
    int64_t end = start + 1;
    while (end < piece.end && local_day_key(end) == key) ++end;
    parts.push_back({start, end, piece.state});
    start = end;
  }
  return parts;
}

}  // namespace cutloom::tracker
