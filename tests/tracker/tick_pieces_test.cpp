/*
 * Checks the time arithmetic behind a tick without a store or a host. A span between two readings
 * is split into running, active and idle pieces, a separate rule decides whether the earlier
 * reading may be used at all, and pieces are then cut where the local day key changes. Times are
 * whole seconds, and a piece covers its start but not its end. Only the day keys depend on
 * anything besides the arguments, namely the time zone.
 */
#include "tracker/tick_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/zone_scope.h"

namespace cutloom::tracker {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
constexpr auto R = IntervalState::kRunning;
constexpr auto A = IntervalState::kActive;
constexpr auto I = IntervalState::kIdle;

// The idle values are seconds since the last input, taken at the start and at the end of the span.
// The limits are in minutes here and are turned into seconds for the call.
struct SpanCase {
  std::string name;
  std::optional<uint64_t> previous_idle, current_idle;
  bool in_front;
  int64_t active_minutes, session_minutes;
  std::vector<StatePiece> expected;  // relative to prev = 1000, now = 1002
};

TEST(SpanPieces, CreditsEverySecondOnceAndToTheRightState) {
  // With 299 at 1000, the last input was at 701, so the 300-second active limit runs out at 1001:
  // one active second, then one running. A current reading of 1 at 1002 puts new input at 1001.
  // Idle wins over active when both limits have passed, and a missing idle reading gives running
  // time, never active. A split at the active limit stays two pieces even when both are running.
  // The absurd readings exceed a signed 64-bit value and must still count as long idle, not wrap
  // round to recent input.
  const std::vector<SpanCase> cases = {
      {"in front, input 10 s ago", 8, 10, true, 5, 15, {{1000, 1002, A}}},
      {"not in front", 8, 10, false, 5, 15, {{1000, 1002, R}}},
      {"no idle reading now", 8, std::nullopt, true, 5, 15, {{1000, 1002, R}}},
      {"no idle reading before", std::nullopt, 10, true, 5, 15, {{1000, 1002, R}}},
      {"active limit runs out after one second",
       299,
       301,
       true,
       5,
       15,
       {{1000, 1001, A}, {1001, 1002, R}}},
      {"same, not in front", 299, 301, false, 5, 15, {{1000, 1001, R}, {1001, 1002, R}}},
      {"session limit runs out after one second",
       899,
       901,
       true,
       5,
       15,
       {{1000, 1001, R}, {1001, 1002, I}}},
      {"idle for long", 5000, 5002, true, 5, 15, {{1000, 1002, I}}},
      // Input arrives 1 s before the current reading after 20 minutes without input:
      // the first second is judged by the old input, the second by the new.
      {"input after a long idle", 1200, 1, true, 5, 15, {{1000, 1001, I}, {1001, 1002, A}}},
      {"input after a long idle, not in front",
       1200,
       1,
       false,
       5,
       15,
       {{1000, 1001, I}, {1001, 1002, R}}},
      {"equal thresholds", 299, 301, true, 5, 5, {{1000, 1001, A}, {1001, 1002, I}}},
      // Values a restored store may hold: a session threshold below the active one must
      // not make an active and an idle piece cover the same second.
      {"session threshold below active", 299, 301, true, 10, 5, {{1000, 1001, A}, {1001, 1002, I}}},
      {"session threshold below active, recent input", 8, 10, true, 10, 0, {{1000, 1002, I}}},
      {"active threshold zero", 8, 10, true, 0, 15, {{1000, 1002, R}}},
      {"absurd idle reading", uint64_t{1} << 63, ~uint64_t{0}, true, 5, 15, {{1000, 1002, I}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpanReading reading{c.previous_idle, c.current_idle, c.in_front};
    const auto pieces =
        span_pieces(1000, 1002, reading, c.active_minutes * 60, c.session_minutes * 60);
    EXPECT_EQ(pieces, c.expected);
  }
}

// Includes pairs no real machine gives, such as 0 and then 1206 seconds of idle within a
// six-second span, and session limits below the active one.
TEST(SpanPieces, LongerSpansStayContiguousForAnyInput) {
  // Whatever the readings, the pieces tile [prev, now) without overlap or hole.
  for (int64_t active : {0, 1, 5, 20}) {
    for (int64_t session : {0, 1, 5, 20}) {
      for (uint64_t prev_idle : {0u, 3u, 59u, 61u, 299u, 1200u}) {
        for (uint64_t cur_idle : {0u, 2u, 5u, 62u, 301u, 1206u}) {
          for (bool front : {false, true}) {
            const auto pieces =
                span_pieces(1000, 1006, {prev_idle, cur_idle, front}, active * 60, session * 60);
            // The end of the piece last seen. The next must start exactly there and be longer than
            // zero, and the last must finish at 1006.
            int64_t at = 1000;
            for (const auto& p : pieces) {
              ASSERT_EQ(p.start, at);
              ASSERT_GT(p.end, p.start);
              at = p.end;
            }
            ASSERT_EQ(at, 1006);
          }
        }
      }
    }
  }
}

// A clock that stands still or runs backwards gives no piece at all, rather than an empty or
// negative one.
TEST(SpanPieces, NoTimeWhenTheClockDidNotAdvance) {
  EXPECT_TRUE(span_pieces(1000, 1000, {1, 1, true}, 300, 900).empty());
  EXPECT_TRUE(span_pieces(1000, 990, {1, 1, true}, 300, 900).empty());
}

// Both clocks are needed because either can miss a gap: with a monotonic clock that stops during
// sleep, only the wall clock shows the hour. Six seconds exactly is still usable, 6001 ms is not.
// A step back is treated differently: on the wall clock even one second refuses the reading, on
// the monotonic clock it counts as zero.
TEST(GapRule, BothClocksMustStayWithinSixSeconds) {
  struct Case {
    const char* name;
    int64_t wall_delta;
    std::chrono::nanoseconds mono_delta;
    bool usable;
  } cases[] = {
      {"regular tick", 2, seconds(2), true},
      {"exactly six seconds", 6, seconds(6), true},
      {"monotonic just over six", 6, milliseconds(6001), false},
      {"wall seven seconds", 7, seconds(2), false},
      {"wall set back a minute", -60, seconds(2), false},
      {"wall set back one second", -1, seconds(1), false},
      {"sleep: both an hour", 3600, seconds(3600), false},
      {"suspended monotonic: wall moved on", 3600, seconds(0), false},
      {"busy machine: tick delayed on both clocks", 9, seconds(9), false},
      {"monotonic went backwards counts as no time", 2, seconds(-5), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(previous_reading_usable(1'700'000'000, seconds(500), 1'700'000'000 + c.wall_delta,
                                      seconds(500) + c.mono_delta),
              c.usable);
  }
}

// Besides the date, a day key tells whether the time is before five in the morning, so there are
// two cuts per day. The second at the boundary belongs to the later piece, both parts keep the
// state, and a piece that crosses no boundary comes back whole.
TEST(DayKeys, PiecesAreCutAtLocalMidnightAndFiveInTheMorning) {
  testing::ZoneScope zone("Europe/Moscow");  // UTC+3
  const int64_t midnight = 1699995600;       // 2023-11-15 00:00:00 local
  const int64_t five = midnight + 5 * 3600;

  EXPECT_EQ(cut_at_day_keys({midnight - 2, midnight + 3, A}),
            (std::vector<StatePiece>{{midnight - 2, midnight, A}, {midnight, midnight + 3, A}}));
  EXPECT_EQ(cut_at_day_keys({five - 1, five + 1, I}),
            (std::vector<StatePiece>{{five - 1, five, I}, {five, five + 1, I}}));
  EXPECT_EQ(cut_at_day_keys({five + 10, five + 16, R}),
            (std::vector<StatePiece>{{five + 10, five + 16, R}}));

  EXPECT_TRUE(local_day_key(five - 1).before_five);
  EXPECT_FALSE(local_day_key(five).before_five);
  EXPECT_NE(local_day_key(midnight - 1), local_day_key(midnight));
}

}  // namespace
}  // namespace cutloom::tracker
