#include "tracker/achievements.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/calendar.h"
#include "database/store.h"
#include "recovery/restore.h"
#include "recovery/restore_validation.h"
#include "support/fake_clock.h"
#include "support/fake_host.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"
#include "support/zone_scope.h"
#include "tracker/session_edits.h"
#include "tracker/tick.h"
#include "tracker/tracker.h"
#include "tracker_harness.h"

namespace cutloom::tracker {
namespace {

using testing::IntervalSpec;
using testing::query_rows;
using testing::SessionSpec;
using testing::StoreBuilder;
using testing::TempDir;
using testing::TrackerHarness;
using Rows = std::vector<std::string>;

constexpr int64_t kAwardAt = 1'800'000'000;
const int64_t kMonday = calendar::start_of_local_date({2024, 3, 11});

// Every case runs against the statement of start-up and exit and against the tick's
// award starting without progress: both must unlock the same rows.
enum class Award { kStatement, kFromNoProgress };

class AchievementsTest : public ::testing::TestWithParam<Award> {
 protected:
  AchievementsTest() : builder_(dir_.file("cutloom.sqlite3"), 6) {}

  Status run_award(int64_t now) {
    if (GetParam() == Award::kStatement) return award_achievements(builder_.connection(), now);
    auto awarded = award_achievements_with(builder_.connection(), now, {}, 0);
    if (!awarded) return fail(awarded.error());
    return ok();
  }

  // A finished session with one interval of the given state.
  int64_t add(const std::string& app, int64_t start, int64_t seconds, int state = 1) {
    return builder_.add_session({.application_id = app,
                                 .started_at = start,
                                 .intervals = {{start, start + seconds, state}}});
  }
  Rows award(int64_t now = kAwardAt) {
    auto awarded = run_award(now);
    EXPECT_TRUE(awarded) << awarded.error();
    return query_rows(builder_.connection(),
                      "SELECT achievement_id, unlocked_at FROM achievements ORDER BY rowid");
  }

  TempDir dir_;
  StoreBuilder builder_;
};

TEST_P(AchievementsTest, NothingIsUnlockedOnAnEmptyStore) { EXPECT_EQ(award(), Rows{}); }

TEST_P(AchievementsTest, FirstRenderNeedsOneWholeHourAndKeepsItsFirstTime) {
  add("blender", kMonday + 10 * 3600, 3599);
  add("maya", kMonday + 12 * 3600, 7200);                 // other applications do not count
  add("blender", kMonday + 14 * 3600, 600, /*state=*/0);  // nor running-only time
  EXPECT_EQ(award(), Rows{});
  add("blender", kMonday + 15 * 3600, 1);
  EXPECT_EQ(award(kAwardAt + 30), Rows{"first_render|" + std::to_string(kAwardAt + 30)});
  EXPECT_EQ(award(kAwardAt + 60), Rows{"first_render|" + std::to_string(kAwardAt + 30)});
}

TEST_P(AchievementsTest, ExcludedAndTrimmedTimeDoesNotCountButUnlockedStays) {
  const int64_t session = add("blender", kMonday + 10 * 3600, 4000);
  builder_.add_edit(session, kMonday + 10 * 3600 + 3000);  // trimmed below an hour
  EXPECT_EQ(award(), Rows{});
  builder_.add_edit(session, std::nullopt);
  EXPECT_EQ(award(), Rows{"first_render|" + std::to_string(kAwardAt)});
  builder_.add_edit(session, std::nullopt, /*excluded=*/true);
  EXPECT_EQ(award(kAwardAt + 100), Rows{"first_render|" + std::to_string(kAwardAt)});
}

TEST_P(AchievementsTest, HourThresholdsOfTheOtherApplications) {
  // One interval each, just below and at the threshold.
  add("adobe_after_effects", kMonday, 359'999);
  add("adobe_premiere", kMonday, 1'799'999);
  EXPECT_EQ(award(), Rows{});
  add("adobe_after_effects", kMonday + 2'000'000, 1);
  add("adobe_premiere", kMonday + 2'000'000, 1);
  EXPECT_EQ(award(), (Rows{"motion_addict|" + std::to_string(kAwardAt),
                           "master_editor|" + std::to_string(kAwardAt)}));
  // 360000 + 1800000 active seconds so far; the rest up to a thousand hours minus one.
  add("maya", kMonday + 4'000'000, 3'600'000 - 2'160'000 - 1);
  award();
  EXPECT_EQ(builder_.query_int64("SELECT count(*) FROM achievements WHERE achievement_id = "
                                 "'thousand_hours'"),
            0);
  add("unity", kMonday + 6'000'000, 1);
  award();
  EXPECT_EQ(builder_.query_int64("SELECT count(*) FROM achievements WHERE achievement_id = "
                                 "'thousand_hours'"),
            1);
}

TEST_P(AchievementsTest, MultiToolCountsApplicationsWithActiveTime) {
  const char* apps[] = {"blender", "maya",   "unity",    "godot", "figma",
                        "nuke",    "reaper", "audacity", "zbrush"};
  int64_t start = kMonday + 10 * 3600;
  for (const char* app : apps) add(app, start += 100, 10);
  add("houdini", start += 100, 500, /*state=*/0);
  add("embergen", start += 100, 500, /*state=*/2);
  EXPECT_EQ(award(), Rows{});
  add("houdini", start += 100, 1);
  EXPECT_EQ(award(), Rows{"multi_tool|" + std::to_string(kAwardAt)});
}

TEST_P(AchievementsTest, DedicatedArtistCountsLocalDatesWithActiveTime) {
  for (int day = 0; day < 29; ++day) {
    add("blender", calendar::start_of_local_date(calendar::add_days({2024, 3, 11}, day)) + 43200,
        60);
  }
  // A day with only idle time, and a second session on a counted day.
  add("maya", calendar::start_of_local_date({2024, 5, 1}) + 43200, 60, /*state=*/2);
  add("maya", kMonday + 50000, 60);
  EXPECT_EQ(award(), Rows{});
  add("maya", calendar::start_of_local_date({2024, 5, 2}) + 43200, 60);
  EXPECT_EQ(award(), Rows{"dedicated_artist|" + std::to_string(kAwardAt)});
}

TEST_P(AchievementsTest, NightOwlCountsSessionsActiveBeforeFive) {
  // Ten sessions whose active interval starts at 05:00:00 do not count; one that starts
  // at 04:59:59 and runs into the morning does.
  for (int day = 0; day < 10; ++day) {
    const int64_t midnight = calendar::start_of_local_date(calendar::add_days({2024, 3, 11}, day));
    add("nuke", midnight + 5 * 3600, 600);
    if (day < 9) add("maya", midnight + 4 * 3600 + 3599, 1);
  }
  EXPECT_EQ(award(), Rows{});
  add("unity", kMonday + 4 * 3600 + 3599, 3600);
  EXPECT_EQ(award(), Rows{"night_owl|" + std::to_string(kAwardAt)});
}

// Local hours and dates on the days the clocks change: 04:10 is a night hour five hours
// and ten minutes after the midnight of the day they go back; 05:10 is four hours and ten
// minutes after the midnight of the day they go forward, and is not.
TEST_P(AchievementsTest, NightHoursAndDatesFollowTheZonesShifts) {
  testing::ZoneScope zone("Europe/Berlin");
  for (int day = 0; day < 9; ++day) {
    const int64_t midnight = calendar::start_of_local_date(calendar::add_days({2024, 5, 6}, day));
    add("maya", midnight + 4 * 3600 + 3599, 1);
  }
  const int64_t forward = calendar::start_of_local_date({2024, 3, 31});
  const int64_t back = calendar::start_of_local_date({2024, 10, 27});
  add("nuke", forward + 4 * 3600 + 600, 60);
  EXPECT_EQ(award(), Rows{});
  add("nuke", back + 5 * 3600 + 600, 60);
  EXPECT_EQ(award(), Rows{"night_owl|" + std::to_string(kAwardAt)});
  // The 25-hour day ends at 23:59:59 of its own date: with the two shift days and the two
  // around them, 13 dates so far; 16 more make 29, one short.
  for (int64_t at : {forward - 1, back + 86400 + 3600 - 1, back + 86400 + 3600})
    add("godot", at, 1);
  for (int day = 0; day < 16; ++day) {
    add("godot", calendar::start_of_local_date(calendar::add_days({2024, 6, 3}, day)) + 43200, 1);
  }
  EXPECT_EQ(award(), Rows{"night_owl|" + std::to_string(kAwardAt)});
  add("godot", calendar::start_of_local_date({2024, 7, 1}) + 43200, 1);
  EXPECT_EQ(award(), (Rows{"night_owl|" + std::to_string(kAwardAt),
                           "dedicated_artist|" + std::to_string(kAwardAt)}));
}

// Every condition holds; whichever six ids are already stored, the seventh still unlocks
// and the stored ones keep their times. Catches a select that looks up the wrong id.
TEST_P(AchievementsTest, EachAchievementUnlocksWhateverElseIsStored) {
  const char* apps[] = {"blender",        "adobe_after_effects",
                        "adobe_premiere", "maya",
                        "unity",          "godot",
                        "figma",          "nuke",
                        "reaper",         "zbrush"};
  for (int day = 0; day < 30; ++day) {
    add(apps[day % 10],
        calendar::start_of_local_date(calendar::add_days({2024, 3, 11}, day)) + 3600, 3600);
  }
  add("adobe_after_effects", kMonday + 5'000'000, 360'000);
  add("adobe_premiere", kMonday + 6'000'000, 1'800'000);
  add("maya", kMonday + 8'000'000, 3'600'000);
  const char* ids[] = {"first_render",  "motion_addict",    "multi_tool", "thousand_hours",
                       "master_editor", "dedicated_artist", "night_owl"};
  for (const char* missing : ids) {
    SCOPED_TRACE(missing);
    builder_.exec("DELETE FROM achievements");
    Rows expected;
    for (const char* id : ids) {
      if (std::string_view(id) == missing) continue;
      builder_.exec("INSERT INTO achievements VALUES ('" + std::string(id) + "', 7)");
      expected.push_back(std::string(id) + "|7");
    }
    expected.push_back(std::string(missing) + "|" + std::to_string(kAwardAt));
    EXPECT_EQ(award(), expected);
  }
}

TEST_P(AchievementsTest, FailureIsTheStoresText) {
  builder_.exec(
      "DROP VIEW reported_project_intervals; DROP VIEW daily_statistics; "
      "DROP VIEW reported_sessions");
  auto awarded = run_award(kAwardAt);
  ASSERT_FALSE(awarded);
  EXPECT_EQ(awarded.error(), "no such table: reported_sessions");
}

// Two trackers live through the same nights: one keeps its achievement progress, the
// other starts every pass without any, as a full read of the history would. Ticks cross
// local midnight and 05:00, a session is excluded and the exclusion undone, another is
// trimmed back to its first seconds, and a copy is restored; every unlock, and its time, must be
// the same in both.
TEST(AchievementProgressTimeline, RemembersNothingThatAFullReadWouldSeeDifferently) {
  testing::ZoneScope zone("Europe/Moscow");
  constexpr int64_t kMidnight = 1699995600;  // 2023-11-15 00:00:00 +03
  testing::TempDir copies;
  const std::string copy = copies.file("night-3.sqlite3");
  TrackerHarness remembering(kMidnight + 4 * 3600);
  TrackerHarness forgetting(kMidnight + 4 * 3600);
  TrackerHarness* both[] = {&remembering, &forgetting};

  for (TrackerHarness* h : both) {
    // Eight applications with active time and Blender ten seconds short of its hour.
    const char* apps[] = {"maya", "unity",  "godot",    "figma",
                          "nuke", "reaper", "audacity", "zbrush"};
    for (const char* app : apps) {
      h->exec(
          "INSERT INTO sessions (application_id, started_at, checkpoint_at, ended_at, "
          "total_seconds, active_seconds, launch_source, close_reason) VALUES ('" +
          std::string(app) + "', 1000, 1010, 1010, 10, 10, 'external', 'closed')");
    }
    h->exec(
        "INSERT INTO sessions (application_id, started_at, checkpoint_at, ended_at, "
        "total_seconds, active_seconds, launch_source, close_reason) VALUES "
        "('blender', 2000, 5590, 5590, 3590, 3590, 'external', 'closed')");
    h->run(100, "blender.exe");
    h->front(100);
    h->idle(1);
  }
  const auto step = [&](const std::function<void(TrackerHarness&)>& change) {
    for (TrackerHarness* h : both) {
      if (h == &forgetting) h->tracker.achievement_progress = {};
      change(*h);
    }
  };
  // Eleven ticks 2 s apart from `second` on.
  const auto work_from = [&](int64_t second) {
    step([&](TrackerHarness& h) { h.clock.advance(second - h.clock.unix_seconds()); });
    step([](TrackerHarness& h) { h.tick(); });
    for (int i = 0; i < 10; ++i) step([](TrackerHarness& h) { h.after(2); });
  };
  const auto edit_night_session = [&](int night, const Edit& edit) {
    step([&](TrackerHarness& h) {
      const int64_t id = h.query("SELECT MIN(id) FROM sessions WHERE started_at >= " +
                                 std::to_string(kMidnight + night * 86400));
      auto latest = query_edit_state_row(h.db(), id);
      ASSERT_TRUE(latest.has_value() && latest->has_value());
      auto edited = apply_session_edit(h.db(), id, (*latest)->edit_id, edit);
      ASSERT_TRUE(edited.has_value()) << edited.error();
      h.tracker.live.history_revision += 1;
    });
  };
  const auto unlocked = [](TrackerHarness& h) {
    return h.rows("SELECT achievement_id, unlocked_at FROM achievements ORDER BY rowid",
                  [&](auto& s) { return s.column_text(0) + " " + h.rel(s.column_int64(1)); });
  };

  for (int night = 0; night < 14; ++night) {
    const int64_t midnight = kMidnight + night * 86400;
    work_from(midnight + 5 * 3600 - 10);  // 04:59:50: a night session
    if (night == 3) {                     // a tenth application with active time
      step([](TrackerHarness& h) {
        h.run(200, "AfterFX.exe");
        h.front(200);
      });
    }
    work_from(midnight + 24 * 3600 - 10);  // across midnight into the next date
    if (night == 2) edit_night_session(1, ExcludeEdit{});
    if (night == 3) remembering.exec("VACUUM INTO '" + copy + "'");
    if (night == 10) edit_night_session(1, UndoEdit{});
    if (night == 5) edit_night_session(4, TrimEdit{kMidnight + 4 * 86400 + 5 * 3600 - 5});
    if (night == 8) {
      step([&](TrackerHarness& h) {
        auto restored = recovery::validate_backup(copy, h.clock);
        ASSERT_TRUE(restored.has_value()) << restored.error();
        ASSERT_TRUE(recovery::apply_restore(h.tracker, *restored).has_value());
      });
    }
    EXPECT_EQ(unlocked(remembering), unlocked(forgetting)) << "night " << night;
  }
  // Unlocked before the restore and again after it, with the times of the second unlock.
  EXPECT_EQ(unlocked(remembering),
            (Rows{"first_render +71990", "multi_tool +763210", "night_owl +935990"}));
  EXPECT_GT(remembering.tracker.achievement_progress.intervals_through, 0);
}

// The tick reads a step inside its transaction and applies it only after the commit: a
// step dropped (the commit failed, the rows it read are gone or come again) leaves the
// progress as it was, and the next step over it reads the same rows.
TEST(AchievementStep, LeavesTheProgressAsItWasUntilApplied) {
  testing::ZoneScope zone("Europe/Moscow");
  TempDir dir;
  StoreBuilder builder(dir.file("cutloom.sqlite3"), 6);
  const int64_t monday = calendar::start_of_local_date({2024, 3, 11});
  // From 04:00 local time, 1,000 s active: a night session, not yet an hour of Blender.
  const auto add_night_session = [&](const std::string& app, int64_t day) {
    const int64_t start = monday + day * 86400 + 4 * 3600;
    builder.add_session(
        {.application_id = app, .started_at = start, .intervals = {{start, start + 1000, 1}}});
  };
  for (int day = 0; day < 3; ++day) add_night_session("blender", day);
  auto learnt = award_achievements_with(builder.connection(), kAwardAt, {}, 0);
  ASSERT_TRUE(learnt.has_value()) << learnt.error();
  const AchievementProgress before = *learnt;
  for (int day = 3; day < 12; ++day) add_night_session(day % 2 ? "maya" : "blender", day);

  auto dropped = read_achievement_step(builder.connection(), *learnt, 0);
  ASSERT_TRUE(dropped.has_value()) << dropped.error();
  EXPECT_EQ(*learnt, before);
  EXPECT_EQ(dropped->shares.size(), 9u);
  EXPECT_EQ(dropped->night_sessions.size(), 9u);
  auto again = read_achievement_step(builder.connection(), *learnt, 0);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->shares, dropped->shares);
  EXPECT_EQ(again->active_dates, dropped->active_dates);
  EXPECT_EQ(again->due, (std::vector<std::string_view>{"first_render", "night_owl"}));

  apply_achievement_step(*learnt, std::move(*again));
  auto whole = award_achievements_with(builder.connection(), kAwardAt, {}, 0);
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(*learnt, *whole);
}

// The program opens its tracker without the read of the whole history and learns the
// progress on a connection of its own: the ticks meanwhile award nothing, and what is
// learnt is what the opening would have learnt.
TEST(AchievementProgressLearntAside, IsTheOpeningsProgressAndWaitsForNoLock) {
  TempDir dir;
  const std::string path = dir.file("cutloom.sqlite3");
  {
    StoreBuilder builder(path, 6);
    builder.add_session({.application_id = "blender",
                         .started_at = 1000,
                         .intervals = {{1000, 1000 + 3 * 3600, 1}, {20000, 20600, 2}}});
    const int64_t excluded = builder.add_session(
        {.application_id = "maya", .started_at = 30000, .intervals = {{30000, 33600, 1}}});
    builder.add_edit(excluded, std::nullopt, true);
    builder.close();
  }
  testing::FakeClock clock(1'700'000'000, 1000);
  testing::FakeHost host;
  auto opened_whole = open_tracker(database::open_store(path, clock).value(), host, clock);
  ASSERT_TRUE(opened_whole.has_value()) << opened_whole.error();
  const AchievementProgress expected = opened_whole->achievement_progress;
  (void)opened_whole->connection.exec("DELETE FROM achievements");
  opened_whole = fail(std::string("closed"));

  auto opened = open_tracker(database::open_store(path, clock).value(), host, clock, false);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_TRUE(opened->achievements_pending);
  TrackerMutex mutex(std::move(*opened));
  {
    auto guard = lock_tracker(mutex);
    ASSERT_TRUE(run_tracker_tick(**guard).has_value());
    EXPECT_EQ(query_rows((*guard)->connection, "SELECT achievement_id FROM achievements"), Rows{});
  }
  ASSERT_TRUE(adopt_achievement_progress(mutex, path).has_value());
  auto guard = lock_tracker(mutex);
  EXPECT_FALSE((*guard)->achievements_pending);
  EXPECT_EQ((*guard)->achievement_progress, expected);
  clock.advance(2);
  ASSERT_TRUE(run_tracker_tick(**guard).has_value());
  EXPECT_EQ(query_rows((*guard)->connection, "SELECT achievement_id FROM achievements"),
            Rows{"first_render"});
}

INSTANTIATE_TEST_SUITE_P(BothAwards, AchievementsTest,
                         ::testing::Values(Award::kStatement, Award::kFromNoProgress),
                         [](const auto& info) {
                           return info.param == Award::kStatement ? "Statement" : "FromNoProgress";
                         });

}  // namespace
}  // namespace cutloom::tracker
