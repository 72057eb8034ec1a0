#include "tracker/tick.h"

#include <gtest/gtest.h>
#ifdef __linux__
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "database/store.h"
#include "support/temp_dir.h"
#include "support/zone_scope.h"
#include "tracker/settings_changes.h"
#include "tracker_harness.h"

namespace cutloom::tracker {
namespace {

using testing::TrackerHarness;
using Strings = std::vector<std::string>;

// Moscow has no daylight saving, so local midnight is a fixed UTC second.
constexpr int64_t kMidnight = 1699995600;  // 2023-11-15 00:00:00 +03

struct Timeline {
  std::string name;
  int64_t start;
  std::function<void(TrackerHarness&)> play;
  Strings sessions;
  Strings intervals;
};

TEST(TrackerTick, TimelinesGiveExactRows) {
  // Pins the zone so that the midnight and five o'clock cases fall on known seconds on any
  // machine.
  testing::ZoneScope zone("Europe/Moscow");
  const std::vector<Timeline> timelines = {
      {"in front with recent input: one growing active interval",
       1'700'000'000,
       [](TrackerHarness& h) {
         h.run(100, "blender.exe");
         h.front(100);
         h.idle(10);
         h.tick();
         h.after(2);
         h.after(2);
       },
       {"blender +0..+4 open 4/4/0 external"},
       {"1: +0..+4 A"}},
      {"in front at the current reading only",
       1'700'000'000,
       [](TrackerHarness& h) {
         h.run(100, "blender.exe");
         h.idle(10);
         h.tick();
         // The window comes to the front between the readings. Active time needs the application
         // in front at both ends of the span, so these two seconds are running only.
         h.front(100);
         h.after(2);
       },
       {"blender +0..+2 open 2/0/0 external"},
       {"1: +0..+2 R"}},
      {"active threshold runs out between readings",
       1'700'000'000,
       [](TrackerHarness& h) {
         h.run(100, "blender.exe");
         h.front(100);
         h.idle(299);
         h.tick();
         // The last input was 299 seconds before the start, so the 300-second limit runs out at
         // +1.
         h.idle(301);
         h.after(2);
       },
       {"blender +0..+2 open 2/1/0 external"},
       {"1: +0..+1 A", "1: +1..+2 R"}},
      {"session threshold runs out, then input after twenty minutes",
       1'700'000'000,
       [](TrackerHarness& h) {
         h.run(100, "blender.exe");
         h.front(100);
         h.idle(899);
         h.tick();
         // The 900-second session limit runs out at +1, so the first second is running and the
         // next idle. The reading at +4 then places new input at +3: the idle interval grows to +3
         // and the last second is active, which gives 4/1/2.
         h.idle(901);
         h.after(2);
         h.idle(1);  // input one second before this reading
         h.after(2);
       },
       {"blender +0..+4 open 4/1/2 external"},
       {"1: +0..+1 R", "1: +1..+3 I", "1: +3..+4 A"}},
      {"sleep and resume: gap closes at the checkpoint, the hour is not credited",
       1'700'000'000,
       [](TrackerHarness& h) {
         h.run(100, "blender.exe");
         h.run(200, "maya.exe");
         h.front(100);
         h.idle(5);
         h.tick();
         h.after(2);
         // This tick does two things: it closes both sessions at their +2 checkpoint as a gap and
         // opens new ones, marked "resumed", at +3602. The hour between them is in neither.
         h.after(3600);
         h.after(2);
       },
       {"blender +0..+2 +2 2/2/0 external gap", "maya +0..+2 +2 2/0/0 external gap",
        "blender +3602..+3604 open 2/2/0 resumed", "maya +3602..+3604 open 2/0/0 resumed"},
       {"1: +0..+2 A", "2: +0..+2 R", "3: +3602..+3604 A", "4: +3602..+3604 R"}},
      {"wall clock set back a minute while the monotonic clock moved 2 s",
       1'700'000'000,
       [](TrackerHarness& h) {
         h.run(100, "blender.exe");
         h.idle(5);
         h.tick();
         h.after(2);
         // The clocks are moved separately because after() would move them together. The wall
         // clock goes from +2 to -60, so the new session starts before the old one.
         h.clock.advance_wall(-62);
         h.clock.advance_monotonic(2);
         h.tick();
       },
       {"blender +0..+2 +2 2/0/0 external gap", "blender -60..-60 open 0/0/0 resumed"},
       {"1: +0..+2 R"}},
      {"a tick delayed by a busy machine is a gap; exactly six seconds is not",
       1'700'000'000,
       [](TrackerHarness& h) {
         h.run(100, "blender.exe");
         h.idle(5);
         h.tick();
         h.after(6);
         // Seven seconds is over the limit of six, so nothing is credited and the new session
         // starts at 6 + 7 = +13.
         h.after(7);
       },
       {"blender +0..+6 +6 6/0/0 external gap", "blender +13..+13 open 0/0/0 resumed"},
       {"1: +0..+6 R"}},
      {"a span over local midnight is stored as two intervals",
       kMidnight - 3,
       [](TrackerHarness& h) {
         h.run(100, "blender.exe");
         h.front(100);
         h.idle(1);
         h.tick();
         h.after(2);
         // Midnight is at +3, inside this span from +2 to +4. The part before it extends the
         // existing interval, and the part after it gets a row of its own although the state is
         // the same.
         h.after(2);
       },
       {"blender +0..+4 open 4/4/0 external"},
       {"1: +0..+3 A", "1: +3..+4 A"}},
      {"an interval is not extended past 05:00 local even in the same state",
       kMidnight + 5 * 3600 - 2,
       [](TrackerHarness& h) {
         h.run(100, "blender.exe");
         h.idle(1);
         h.tick();
         h.after(2);
         // Five o'clock falls exactly on the reading at +2, so this span needs no cutting. It must
         // still start a new interval; the session itself goes on.
         h.after(2);
       },
       {"blender +0..+4 open 4/0/0 external"},
       {"1: +0..+2 R", "1: +2..+4 R"}},
      {"an application that quits is credited up to now, then closed",
       1'700'000'000,
       [](TrackerHarness& h) {
         h.run(100, "blender.exe");
         h.idle(5);
         h.tick();
         h.after(2);
         // The moment of quitting between +2 and +4 is not known; the whole span is credited and
         // the session ends at +4.
         h.quit(100);
         h.after(2);
       },
       {"blender +0..+4 +4 4/0/0 external closed"},
       {"1: +0..+4 R"}},
      {"a restart between readings closes at the previous checkpoint",
       1'700'000'000,
       [](TrackerHarness& h) {
         h.run(100, "blender.exe");
         h.idle(5);
         h.tick();
         h.after(2);
         h.quit(100);
         // A new process id for the same application means the old process ended at some point in
         // the span. The old session ends at +2, the new one starts at +4, and the two seconds
         // between them are not credited.
         h.run(101, "blender.exe");
         h.after(2);
       },
       {"blender +0..+2 +2 2/0/0 external closed", "blender +4..+4 open 0/0/0 external"},
       {"1: +0..+2 R"}},
      {"pause closes as paused; resuming credits nothing in its first tick",
       1'700'000'000,
       [](TrackerHarness& h) {
         h.run(100, "blender.exe");
         h.idle(5);
         h.tick();
         h.after(2);
         ASSERT_TRUE(toggle_pause(h.tracker).has_value());
         h.after(2);
         // Resumed at +4, but pausing dropped the previous reading: the tick at +6 only opens the
         // session and the one at +8 credits the first two seconds.
         ASSERT_TRUE(toggle_pause(h.tracker).has_value());
         h.after(2);
         h.after(2);
       },
       {"blender +0..+2 +2 2/0/0 external paused", "blender +6..+8 open 2/0/0 external"},
       {"1: +0..+2 R", "2: +6..+8 R"}},
      {"a stored session threshold below the active one never overlaps states",
       1'700'000'000,
       [](TrackerHarness& h) {
         // Set directly because apply_settings would refuse a session threshold below the active
         // one.
         h.tracker.settings.active_idle_minutes = 10;
         h.tracker.settings.session_idle_minutes = 5;
         h.run(100, "blender.exe");
         h.front(100);
         // The last input was at -298, so the 300-second session limit is reached at +2, long
         // before the active limit of 600. Idle takes over from there: two active seconds and four
         // idle.
         h.idle(298);
         h.tick();
         h.idle(304);
         h.after(6);
       },
       {"blender +0..+6 open 6/2/4 external"},
       {"1: +0..+2 A", "1: +2..+6 I"}},
  };
  for (const auto& t : timelines) {
    SCOPED_TRACE(t.name);
    // A new store for each timeline, which is why session numbers start at 1 in the expected
    // intervals.
    TrackerHarness h(t.start);
    t.play(h);
    EXPECT_EQ(h.sessions(), t.sessions);
    EXPECT_EQ(h.intervals(), t.intervals);
  }
}

TEST(TrackerTick, LiveStatusFollowsTheLastReading) {
  TrackerHarness h;
  h.run(100, "blender.exe");
  h.run(200, "AfterFX.exe");
  h.front(100);
  h.idle(1000);
  h.tick();
  h.after(2);
  const LiveStatus& live = h.tracker.live;
  // The ids come back in alphabetical order, not in the order the applications were started.
  EXPECT_EQ(live.running, (Strings{"adobe_after_effects", "blender"}));
  EXPECT_EQ(live.foreground, "blender");
  EXPECT_EQ(live.foreground_name, "Blender");
  // Time in the foreground application's session, which goes on counting while the user is idle.
  EXPECT_EQ(live.current_seconds, 2);
  EXPECT_TRUE(live.idle);  // 1000 s >= 15 minutes
  EXPECT_TRUE(live.available);
  EXPECT_EQ(live.observed_at, 1'700'000'002);
  EXPECT_EQ(live.idle_seconds, 1000u);
  EXPECT_EQ(live.without_window, (Strings{"adobe_after_effects", "blender"}));
}

// Two ticks see the same process, but joining the library, learning the path and recording the
// outside launch happen once. A second pass would show as a library_revision of 2 or another
// history row.
TEST(TrackerTick, RunningCatalogApplicationJoinsTheLibraryOnce) {
  TrackerHarness h;
  h.run(100, "blender.exe");
  h.tick();
  h.after(2);
  EXPECT_EQ(h.query("SELECT in_library FROM applications WHERE id = 'blender'"), 1);
  EXPECT_EQ(h.rows("SELECT executable_path FROM applications WHERE id = 'blender'",
                   [](auto& s) { return s.column_text(0); }),
            Strings{"/opt/apps/blender.exe"});
  EXPECT_EQ(h.tracker.live.library_revision, 1u);
  EXPECT_EQ(h.query("SELECT COUNT(*) FROM launch_history WHERE source = 'external'"), 1);
}

// The path already belongs to maya, so blender joins the library without one, and the tick still
// succeeds.
TEST(TrackerTick, PathOwnedByAnotherApplicationIsNotLearned) {
  TrackerHarness h;
  h.exec("UPDATE applications SET executable_path = '/opt/apps/blender.exe' WHERE id = 'maya'");
  h.run(100, "blender.exe");
  h.tick();
  EXPECT_EQ(h.query("SELECT executable_path IS NULL AND in_library = 1 FROM applications "
                    "WHERE id = 'blender'"),
            1);
}

TEST(TrackerTick, OwnLaunchIsTaggedAndItsPendingEntryUsed) {
  TrackerHarness h;
  // An entry holds the process id and the monotonic time of the launch. The session counts as the
  // launcher's own because a process with id 100 turns up; the maya entry waits for an id that
  // never appears and is dropped after 30 seconds.
  h.tracker.pending_launches["blender"] = {100, h.clock.monotonic()};
  h.tracker.pending_launches["maya"] = {555, h.clock.monotonic()};  // never shows up
  h.clock.advance(3);
  h.run(100, "blender.exe");
  h.tick();
  EXPECT_EQ(h.sessions(), Strings{"blender +3..+3 open 0/0/0 launcher"});
  EXPECT_FALSE(h.tracker.pending_launches.contains("blender"));
  EXPECT_TRUE(h.tracker.pending_launches.contains("maya"));
  h.after(27);  // 30 s after the launch
  EXPECT_TRUE(h.tracker.pending_launches.empty());
}

TEST(TrackerTick, ProjectSwitchResumesRunningApplications) {
  TrackerHarness h;
  h.exec("INSERT INTO projects (id, name) VALUES ('p1', 'Клип')");
  h.run(100, "blender.exe");
  h.tick();
  h.after(2);
  // Reproduces the state a project switch leaves: sessions closed, the new project cached and the
  // flag set. The next tick must open sessions under 'p1' marked "resumed", credit nothing from
  // before it, and clear the flag so this happens once.
  ASSERT_TRUE(database::close_open_sessions(h.db(), "project").has_value());
  h.tracker.cached_active_project = "p1";
  h.tracker.project_switched = true;
  h.after(2);
  EXPECT_EQ(h.sessions(), (Strings{"blender +0..+2 +2 2/0/0 external project",
                                   "blender +4..+4 open 0/0/0 resumed"}));
  EXPECT_EQ(h.query("SELECT COUNT(*) FROM sessions WHERE project_id = 'p1'"), 1);
  EXPECT_FALSE(h.tracker.project_switched);
}

TEST(TrackerTick, TimedPauseEndsOnTheFirstTickAtItsSecond) {
  TrackerHarness h;
  h.run(100, "blender.exe");
  ASSERT_TRUE(pause_for(h.tracker, 15).has_value());
  // Taken after the pause, which raised the revision itself, so the end of the pause must account
  // for exactly one more.
  const uint64_t revision = h.tracker.live.settings_revision;
  h.after(899);
  EXPECT_TRUE(h.tracker.settings.paused);
  EXPECT_TRUE(h.sessions().empty());
  // At 15 * 60 = 900 seconds the pause is over, and the same tick already opens the session
  // instead of waiting for the next one.
  h.after(1);
  EXPECT_FALSE(h.tracker.settings.paused);
  EXPECT_FALSE(h.tracker.settings.pause_until.has_value());
  EXPECT_EQ(h.tracker.live.settings_revision, revision + 1);
  EXPECT_EQ(h.sessions(), Strings{"blender +900..+900 open 0/0/0 external"});
}

TEST(TrackerTick, StoreErrorKeepsNothingAndTheNextTickCreditsTheSpan) {
  TrackerHarness h;
  h.run(100, "blender.exe");
  h.front(100);
  h.idle(1);
  h.tick();
  h.after(2);
  const auto sessions = h.sessions();
  const auto intervals = h.intervals();
  const LiveStatus live = h.tracker.live;

  // Extending an interval is an UPDATE, so the tick fails while crediting blender's span.
  h.exec(
      "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON session_intervals "
      "BEGIN SELECT RAISE(ABORT, 'disk is tired'); END");
  h.run(200, "maya.exe");  // a new session would be opened in the failed tick
  h.clock.advance(2);
  auto failed = run_tracker_tick(h.tracker);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().find("disk is tired"), std::string::npos);
  EXPECT_EQ(h.sessions(), sessions);
  EXPECT_EQ(h.intervals(), intervals);
  // Live status and the previous reading may change only once the rows are committed. Had the
  // reading moved on to +4, the next tick would credit two seconds instead of four.
  EXPECT_EQ(h.tracker.live, live);
  EXPECT_EQ(h.tracker.previous_observation->wall, 1'700'000'002);

  h.exec("DROP TRIGGER refuse");
  h.after(2);  // 4 s after the last good reading: still usable
  // One interval covers +0..+6 with no trace of the failure. The maya session starts at +6,
  // because the one begun in the failed tick was rolled back.
  EXPECT_EQ(h.sessions(),
            (Strings{"blender +0..+6 open 6/6/0 external", "maya +6..+6 open 0/0/0 external"}));
  EXPECT_EQ(h.intervals(), Strings{"1: +0..+6 A"});
}

// The failed ticks come at +4, +6 and +8 and leave the previous reading at +2. The good tick at
// +10 is therefore eight seconds after it: the session ends at its last stored checkpoint and a
// new one starts.
TEST(TrackerTick, FailuresLongerThanTheGapEndInAGapClose) {
  TrackerHarness h;
  h.run(100, "blender.exe");
  h.tick();
  h.after(2);
  h.exec(
      "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON session_intervals "
      "BEGIN SELECT RAISE(ABORT, 'disk is tired'); END");
  for (int i = 0; i < 3; ++i) {
    h.clock.advance(2);
    ASSERT_FALSE(run_tracker_tick(h.tracker).has_value());
  }
  h.exec("DROP TRIGGER refuse");
  h.after(2);  // 8 s after the last good reading
  EXPECT_EQ(h.sessions(), (Strings{"blender +0..+2 +2 2/0/0 external gap",
                                   "blender +10..+10 open 0/0/0 resumed"}));
}

// `count` ticks 2 s apart, each failing with `error` and leaving no transaction open.
void failing_ticks(TrackerHarness& h, int count, std::string_view error) {
  for (int i = 0; i < count; ++i) {
    h.clock.advance(2);
    auto failed = run_tracker_tick(h.tracker);
    // In a helper, ASSERT only returns from the helper; the calling test goes on.
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), error);
    // A transaction left open would make the next tick fail for a different reason and could keep
    // a lock on the store.
    EXPECT_TRUE(h.db().autocommit());
  }
}

// Another process (a backup tool, a sync client) holds the store's write lock for longer
// than the busy timeout while ticks run; once it lets go the next tick writes again.
TEST(TrackerTick, StoreHeldByAnotherConnectionStopsTrackingOnlyWhileHeld) {
  TrackerHarness h;
  // Every blocked tick waits this long before it gives up, so a short timeout keeps the test
  // quick.
  ASSERT_TRUE(h.db().set_busy_timeout(50).has_value());
  h.run(100, "blender.exe");
  h.front(100);
  h.idle(1);
  h.tick();
  h.after(2);

  auto other =
      database::Connection::open(h.dir.file("cutloom.sqlite3"), database::store_open_flags());
  ASSERT_TRUE(other.has_value()) << other.error();
  ASSERT_TRUE(other->exec("BEGIN EXCLUSIVE").has_value());
  // Assigning the column to itself makes a real write without changing any value the test
  // compares.
  ASSERT_TRUE(other->exec("UPDATE sessions SET launch_source = launch_source").has_value());
  failing_ticks(h, 2, "database is locked");
  ASSERT_TRUE(other->exec("COMMIT").has_value());

  h.after(2);  // 6 s after the last good reading: the span is still credited
  EXPECT_EQ(h.sessions(), Strings{"blender +0..+8 open 8/8/0 external"});
  EXPECT_EQ(h.intervals(), Strings{"1: +0..+8 A"});

  ASSERT_TRUE(other->exec("BEGIN EXCLUSIVE").has_value());
  ASSERT_TRUE(other->exec("UPDATE sessions SET launch_source = launch_source").has_value());
  // Fails at +10, +12, +14 and +16, so the next good tick, at +18, is ten seconds after the
  // reading at +8.
  failing_ticks(h, 4, "database is locked");
  ASSERT_TRUE(other->exec("ROLLBACK").has_value());
  h.after(2);  // 10 s: the gap rule decides
  h.after(2);
  EXPECT_EQ(h.sessions(), (Strings{"blender +0..+8 +8 8/8/0 external gap",
                                   "blender +18..+20 open 2/2/0 resumed"}));
}

// A tmpfs of its own, so the disk can really run full; unmounted when the test ends.
class SmallDisk {
 public:
  SmallDisk() {
#ifdef __linux__
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=4m") == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
#else
    why_ = "no tmpfs; the Windows build fills a disk through its full-disk VFS instead";
#endif
  }
  ~SmallDisk() {
#ifdef __linux__
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
#endif
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  std::string file(const std::string& name) const { return dir_.file(name); }

  // Writes a filler file until the disk refuses more.
  void fill() {
    std::ofstream filler(file("filler"), std::ios::binary);
    const std::string block(64 * 1024, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      // Without the flush a block could sit in the stream's buffer. A failed flush sets the
      // stream's error state, and the next write then ends the loop.
      filler.flush();
    }
  }
  // Frees the space at once because fill() has already closed its stream; a deleted file that is
  // still open would keep its blocks.
  void make_room() { std::filesystem::remove(file("filler")); }

 private:
  testing::TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

TEST(TrackerTick, FullDiskFailsTicksOnlyUntilThereIsRoomAgain) {
  // Declared before the harness, so the tracker closes its store before the disk is unmounted.
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root here: " << disk.why();
  TrackerHarness h;
  auto store = database::open_store(disk.file("cutloom.sqlite3"), h.clock);
  ASSERT_TRUE(store.has_value()) << store.error();
  auto opened = open_tracker(std::move(*store), h.host, h.clock);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  // Replaces the harness's own store, so the ticks and the row checks below work on the small
  // disk.
  h.tracker = std::move(*opened);
  h.run(100, "blender.exe");
  h.front(100);
  h.idle(1);
  h.tick();
  h.after(2);
  // An empty log: the next write needs room the disk does not have.
  h.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  disk.fill();

  failing_ticks(h, 2, "database or disk is full");
  disk.make_room();
  h.after(2);
  EXPECT_EQ(h.sessions(), Strings{"blender +0..+8 open 8/8/0 external"});
  EXPECT_EQ(h.intervals(), Strings{"1: +0..+8 A"});
}

// Two seconds short of an hour of Blender before the first tick; each tick adds two.
TEST(TrackerTick, AchievementsAreAwardedEveryThirtySecondsAndOnlyCommittedAwardsCount) {
  TrackerHarness h;
  h.exec(
      "INSERT INTO sessions (application_id, started_at, checkpoint_at, ended_at, total_seconds, "
      "active_seconds, idle_seconds, launch_source, close_reason) "
      "VALUES ('blender', 1000, 4598, 4598, 3598, 3598, 0, 'external', 'closed')");
  // Shows when an award was stored, which is the time of the awarding tick and not the moment the
  // hour was filled.
  const auto unlocked = [&] {
    return h.rows("SELECT achievement_id, unlocked_at FROM achievements",
                  [&](auto& s) { return s.column_text(0) + " " + h.rel(s.column_int64(1)); });
  };
  h.run(100, "blender.exe");
  h.front(100);
  h.idle(1);
  h.tick();  // the first tick awards: still short
  const auto first_award = h.tracker.last_achievements_check;
  ASSERT_TRUE(first_award.has_value());
  // The stored 3598 seconds reach 3600 at +2, but awards are checked only once 30 seconds have
  // passed since the last check, and +28 is still too early.
  for (int i = 0; i < 14; ++i) h.after(2);  // +28: the hour is full, no award yet
  EXPECT_EQ(unlocked(), Strings{});
  EXPECT_EQ(h.tracker.last_achievements_check, first_award);

  // The award of +30 fails: its tick is rolled back and the award is not counted as made.
  h.exec(
      "CREATE TEMP TRIGGER refuse BEFORE INSERT ON achievements "
      "BEGIN SELECT RAISE(ABORT, 'disk is tired'); END");
  // At +30 the check is due and the insert is refused. If the failed check counted as made, the
  // award would wait until +60 instead of coming with the next tick.
  h.clock.advance(2);
  ASSERT_FALSE(run_tracker_tick(h.tracker).has_value());
  EXPECT_EQ(h.tracker.last_achievements_check, first_award);
  h.exec("DROP TRIGGER refuse");

  h.after(2);
  EXPECT_EQ(unlocked(), Strings{"first_render +32"});
  EXPECT_EQ(h.tracker.last_achievements_check, h.clock.monotonic());
}

// The host's message reaches the caller unchanged, and no session is opened from a reading that
// was not completed.
TEST(TrackerTick, ObservationFailureWritesNothing) {
  TrackerHarness h;
  h.run(100, "blender.exe");
  h.host.fail_snapshot("snapshot refused (os error 5)");
  auto failed = run_tracker_tick(h.tracker);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "snapshot refused (os error 5)");
  EXPECT_TRUE(h.sessions().empty());
}

TEST(TrackerTick, ClosedOrPausedTrackerDoesNothing) {
  TrackerHarness h;
  h.run(100, "blender.exe");
  h.tracker.closed = true;
  h.tick();
  // Cleared again so that the second tick is stopped by the tracking switch alone. In both cases
  // the tracker returns before asking the host for a snapshot.
  h.tracker.closed = false;
  h.tracker.settings.tracking = false;
  h.tick();
  EXPECT_TRUE(h.sessions().empty());
  EXPECT_EQ(h.host.snapshots(), 0);
}

// A rule with a path comes before those that match by name only. Rules of a deleted application
// are still loaded, but last and marked as not tracked, while a disabled rule is left out
// altogether.
TEST(TrackerTick, ProcessRulesComeInPrecedenceOrder) {
  TrackerHarness h;
  h.exec(
      "INSERT INTO process_rules (application_id, process_name, process_path) "
      "VALUES ('maya', 'maya.exe', '/opt/maya.exe')");
  h.exec("UPDATE applications SET deleted = 1 WHERE id = 'adobe_after_effects'");
  h.exec("UPDATE process_rules SET enabled = 0 WHERE application_id = 'blender'");
  auto rules = load_process_rules(h.db());
  ASSERT_TRUE(rules.has_value()) << rules.error();
  // Makes sure there are enough rules for the first and last positions to say something about the
  // order.
  ASSERT_GT(rules->size(), 3u);
  EXPECT_EQ((*rules)[0].application_id, "maya");
  EXPECT_EQ((*rules)[0].process_path, "/opt/maya.exe");
  EXPECT_EQ(rules->back().application_id, "adobe_after_effects");
  EXPECT_FALSE(rules->back().tracked);
  for (const auto& rule : *rules) EXPECT_NE(rule.application_id, "blender");
}

}  // namespace
}  // namespace cutloom::tracker
