#include "recovery/restore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "database/schema.h"
#include "recovery/restore_validation.h"
#include "recovery/store_dump.h"
#include "support/error_lines.h"
#include "support/store_fixtures.h"
#include "tracker/settings_changes.h"
#include "tracker/tick.h"
#include "tracker/tracker_harness.h"
#include "tracker/tracker_loop.h"
#include "tracker/tray_sink.h"

namespace cutloom::recovery {
namespace {

namespace fs = std::filesystem;
using testing::StoreBuilder;

// Harness time at the start. Sessions are printed relative to it, so a start of kStart - 5000
// reads as -5000 in the expected lines. It falls in November 2023, which shows in the name of a
// new before-restore copy.
constexpr int64_t kStart = 1'700'000'000;

// The settings of this PC in the live store, and others in the backups.
Settings live_settings() {
  Settings s = default_settings();
  // Autostart, automatic backups and the two shortcuts belong to the PC and must survive a
  // restore. The profile name is set apart from the backup's because it must be replaced.
  s.autostart = true;
  s.automatic_backups = false;
  s.global_shortcut = "Ctrl+Alt+J";
  s.launcher_shortcut = "";
  s.profile_name = "Здесь";
  return s;
}

Settings backup_settings() {
  Settings s = default_settings();
  s.profile_name = "Из копии";
  s.active_idle_minutes = 3;
  s.session_idle_minutes = 9;
  s.weekly_goal_hours = 30;
  // Differs from the live shortcut on purpose: if the backup's value won, the comparison after the
  // restore would show it.
  s.global_shortcut = "Ctrl+Shift+Space";
  return s;
}

class RestoreTest : public ::testing::Test {
 protected:
  // The settings go both into the tracker's memory and into its database, because a restore has to
  // bring the two to the same new values. The harness is declared first, as the recovery paths and
  // the mutex reference come from it.
  RestoreTest() : recovery_(h_.dir.path() / "backups", h_.dir.path() / "cutloom.sqlite3") {
    fs::create_directories(recovery_.backups_folder);
    h_.t().settings = live_settings();
    EXPECT_TRUE(save_preferences(h_.db(), live_settings()));
    // The live store records one resolve session.
    h_.exec(
        "INSERT INTO sessions (application_id, started_at, checkpoint_at, ended_at, "
        "total_seconds, active_seconds, idle_seconds, launch_source, close_reason) "
        "VALUES ('davinci_resolve', 1, 61, 61, 60, 60, 0, 'external', 'closed')");
  }

  // A backup in the folder with two blender sessions, the second still open.
  std::string make_backup(const std::string& name, const Settings& settings = backup_settings()) {
    // The closed session lasts 1000 seconds and the open one has 100 seconds recorded, figures the
    // restore test expects back. Returns the full path so that a test can spoil the file or
    // restore it by path.
    const fs::path path = recovery_.backups_folder / name;
    StoreBuilder store(path.string(), database::kSchemaVersion);
    store.add_session(
        {.started_at = kStart - 5000, .intervals = {{kStart - 5000, kStart - 4000, 1}}});
    store.add_session({.started_at = kStart - 3000,
                       .intervals = {{kStart - 3000, kStart - 2900, 1}},
                       .open = true});
    EXPECT_TRUE(save_preferences(store.connection(), settings));
    store.close();
    return path.string();
  }

  Status restore(const std::optional<std::string>& id, const std::optional<std::string>& path) {
    return restore_backup_task(recovery_, mutex_, id, path, h_.clock);
  }

  // Keeps the order of the backup list, newest first, which the callers' indexes rely on.
  std::vector<std::string> before_restore_copies() {
    std::vector<std::string> names;
    const auto entries = list_backups(recovery_.backups_folder).value();
    for (const auto& entry : entries) {
      if (entry.kind == BackupKind::kBeforeRestore) names.push_back(entry.id);
    }
    return names;
  }

  testing::TrackerHarness h_{kStart};
  Recovery recovery_;
  tracker::TrackerMutex& mutex_ = h_.share();
};

// Follows one complete restore: the data replaced, this PC's settings merged in, the tracker state
// cleared, old copies thinned out and the source file left alone.
TEST_F(RestoreTest, RestoreByIdReplacesTheStoreKeepsThisPcAndResetsTheTracker) {
  make_backup("auto-2026-12-20.sqlite3");
  // Four earlier before-restore copies; the restore adds a fifth and keeps three.
  for (int i = 1; i <= 4; ++i) {
    const fs::path old = recovery_.backups_folder / ("before-restore-2026010" + std::to_string(i) +
                                                     "T000000000000000.sqlite3");
    std::ofstream(old) << "old";
    // File times of 1001 to 1004 seconds make copy 4 the newest of the old ones. The copy made by
    // the restore carries a 2023 name, which sorts lowest, yet it must be listed first, so the
    // file time decides and not the name.
    const struct timespec times[2] = {{1000 + i, 0}, {1000 + i, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
  }
  // Leftovers of the old store in each place the restore must clear; without them the checks for
  // empty state below would prove nothing.
  h_.t().live.running = {"blender"};
  h_.t().live.available = true;
  h_.t().pending_launches["blender"] = {42, std::chrono::nanoseconds(1)};
  h_.t().project_switched = true;
  // A copy of the live state, kept to compare the revisions after the restore has changed the
  // original.
  const auto before = h_.t().live;

  ASSERT_EQ(restore("auto-2026-12-20.sqlite3", std::nullopt), ok());

  // The backup's sessions, the open one closed as recovered; the live one is gone.
  EXPECT_EQ(h_.sessions(),
            (std::vector<std::string>{"blender -5000..-4000 -4000 1000/1000/0 external closed",
                                      "blender -3000..-2900 -2900 100/100/0 external recovered"}));
  // The backup's record with the four PC settings taken from the live store. The same record must
  // be in memory and in the database.
  Settings expected = backup_settings();
  expected.autostart = true;
  expected.automatic_backups = false;
  expected.global_shortcut = "Ctrl+Alt+J";
  expected.launcher_shortcut = "";
  EXPECT_EQ(h_.t().settings, expected);
  EXPECT_EQ(load_settings(h_.db()).value(), expected);

  const auto& live = h_.t().live;
  // One restore raises each of the three revisions by exactly one, even though the rest of the
  // live state is reset.
  EXPECT_EQ(live.library_revision, before.library_revision + 1);
  EXPECT_EQ(live.settings_revision, before.settings_revision + 1);
  EXPECT_EQ(live.history_revision, before.history_revision + 1);
  EXPECT_TRUE(live.running.empty());
  EXPECT_FALSE(live.available);
  EXPECT_TRUE(h_.t().pending_launches.empty());
  EXPECT_FALSE(h_.t().project_switched);
  EXPECT_FALSE(h_.t().previous_observation);

  // The newest three before-restore copies stay; the new one holds the replaced store.
  const auto copies = before_restore_copies();
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_NE(copies[0].find("before-restore-2023"), std::string::npos) << copies[0];
  EXPECT_EQ(copies[1], "before-restore-20260104T000000000000000.sqlite3");
  EXPECT_EQ(copies[2], "before-restore-20260103T000000000000000.sqlite3");
  auto saved = open_read_only(recovery_.backups_folder / copies[0]).value();
  EXPECT_EQ(testing::query_rows(saved, "SELECT application_id FROM sessions"),
            std::vector<std::string>{"davinci_resolve"});
  // The backup itself was only read.
  auto source = open_read_only(recovery_.backups_folder / "auto-2026-12-20.sqlite3").value();
  EXPECT_EQ(source.query_int64("SELECT COUNT(*) FROM sessions WHERE ended_at IS NULL").value(), 1);
}

TEST_F(RestoreTest, RefusedBackupsLeaveTheLiveStoreAsItWas) {
  auto spoiled = [&](const std::string& name, const std::string& sql) {
    const std::string path = make_backup(name);
    auto db = database::Connection::open(path, database::store_open_flags()).value();
    EXPECT_TRUE(db.exec("PRAGMA foreign_keys=OFF;" + sql));
    return path;
  };
  const std::string text = (h_.dir.path() / "notes.sqlite3").string();
  std::ofstream(text) << std::string(5000, 'x');
  const std::string cut = make_backup("auto-2026-12-01.sqlite3");
  {
    auto db = database::Connection::open(cut, database::store_open_flags()).value();
    ASSERT_TRUE(
        db.exec("PRAGMA journal_mode=DELETE; CREATE TABLE filler (b); "
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                "WHERE i < 100) INSERT INTO filler SELECT randomblob(900) FROM n;"));
  }
  fs::resize_file(cut, fs::file_size(cut) / 2);

  struct Case {
    std::string path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {text, "file is not a database"},
      {cut, "database disk image is malformed"},
      {spoiled("auto-2026-12-02.sqlite3", "PRAGMA application_id=7;"), std::string(kForeignFile)},
      {spoiled("auto-2026-12-03.sqlite3", "PRAGMA user_version=7;"), std::string(kForeignFile)},
      {spoiled("auto-2026-12-04.sqlite3",
               "INSERT INTO session_edits (session_id, trim_end, excluded) VALUES (999, NULL, 1);"),
       std::string(kBrokenReferences)},
      {spoiled("auto-2026-12-05.sqlite3",
               "CREATE TRIGGER wipe AFTER UPDATE ON sessions BEGIN "
               "DELETE FROM session_intervals WHERE session_id <> NEW.id; END;"),
       std::string(kForeignSchemaObjects)},
      {recovery_.database_path.string(), std::string(kBackupIsLiveStore)},
  };
  const auto dump = testing::dump_store(h_.db());
  const Settings settings = h_.t().settings;
  const auto revisions = h_.t().live;
  for (const Case& c : cases) {
    EXPECT_EQ(restore(std::nullopt, c.path), fail(c.expected)) << c.path;
  }
  EXPECT_EQ(restore("auto-2026-12-02.sqlite3", text), fail(std::string(kChooseBackup)));
  EXPECT_EQ(testing::dump_store(h_.db()), dump);
  EXPECT_EQ(h_.t().settings, settings);
  EXPECT_EQ(h_.t().live, revisions);
  // Refused before the live store was touched: no before-restore copy either.
  EXPECT_TRUE(before_restore_copies().empty());
}

TEST_F(RestoreTest, CopyWithSmallerPagesReplacesTheStoreAndKeepsTheLog) {
  const std::string path = make_backup("auto-2026-12-20.sqlite3");
  {
    auto db = database::Connection::open(path, database::store_open_flags()).value();
    // VACUUM applies a new page size only outside write-ahead logging, hence the switch of journal
    // mode first.
    ASSERT_TRUE(db.exec("PRAGMA journal_mode=DELETE; PRAGMA page_size=1024; VACUUM;"));
  }
  // The premise of the test: 4096 in the live store against 1024 in the backup.
  ASSERT_EQ(database::read_pragma_int(h_.db(), "page_size").value(), 4096);
  ASSERT_EQ(restore("auto-2026-12-20.sqlite3", std::nullopt), ok());
  EXPECT_EQ(testing::query_rows(h_.db(), "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(h_.query("SELECT COUNT(*) FROM sessions WHERE application_id = 'blender'"), 2);
  EXPECT_EQ(testing::query_rows(h_.db(), "PRAGMA quick_check"), std::vector<std::string>{"ok"});
  // The tracker goes on writing into the restored store.
  h_.run(100, "blender.exe");
  h_.front(100);
  h_.idle(0);
  h_.tick();
  h_.after(2);
  // The backup's own open session was closed as recovered during the restore, so the one open
  // session is the one this tick started.
  EXPECT_EQ(h_.query("SELECT COUNT(*) FROM sessions WHERE ended_at IS NULL"), 1);
}

// The page copy writes the whole store into the live store's log. The restore folds it
// into the file itself, beside the tracker, and lets the tracker's own checkpoints run
// again afterwards.
TEST_F(RestoreTest, TheRestoredStoreReachesTheFileAndTheTrackersCheckpointsRunAgain) {
  make_backup("auto-2026-12-20.sqlite3");
  const int64_t frames = h_.query("PRAGMA wal_autocheckpoint");
  ASSERT_EQ(restore("auto-2026-12-20.sqlite3", std::nullopt), ok());
  // The file alone, without its log.
  const fs::path file_only = h_.dir.path() / "file-only.sqlite3";
  fs::copy_file(recovery_.database_path, file_only);
  auto copy = database::Connection::open(file_only.string(), database::store_open_flags()).value();
  EXPECT_EQ(copy.query_int64("SELECT COUNT(*) FROM sessions WHERE application_id = 'blender'"), 2);
  EXPECT_EQ(h_.query("PRAGMA wal_autocheckpoint"), frames);
}

// Values a backup may carry but today's settings would reject are clamped: 0 becomes 1 minute,
// 100000 becomes 480, and 500 weekly hours become 168, the hours in a week. A name of blanks falls
// back to the default.
TEST_F(RestoreTest, SettingsOutsideTodaysBoundsAreBroughtIntoThem) {
  Settings odd = backup_settings();
  odd.active_idle_minutes = 0;
  odd.session_idle_minutes = 100'000;
  odd.weekly_goal_hours = 500;
  odd.profile_name = "  \t ";
  make_backup("auto-2026-12-20.sqlite3", odd);
  ASSERT_EQ(restore("auto-2026-12-20.sqlite3", std::nullopt), ok());
  const Settings& s = h_.t().settings;
  EXPECT_EQ(s.active_idle_minutes, 1u);
  EXPECT_EQ(s.session_idle_minutes, 480u);
  EXPECT_EQ(s.weekly_goal_hours, 168u);
  EXPECT_EQ(s.profile_name, default_settings().profile_name);
  // Every settings change validates the whole record: it must go through.
  EXPECT_TRUE(tracker::toggle_pause(h_.t()));

  struct Case {
    uint32_t active, session;
    uint32_t want_active, want_session;
  };
  // The session limit may not be below the active one: 5 and 3 become 5 and 5. With 600 and 700
  // both stop at 480, and 4 and 15 are already valid and pass unchanged.
  for (const Case& c : std::vector<Case>{{5, 3, 5, 5}, {600, 700, 480, 480}, {4, 15, 4, 15}}) {
    Settings from = backup_settings();
    from.active_idle_minutes = c.active;
    from.session_idle_minutes = c.session;
    const Settings merged = merge_restored_settings(from, live_settings());
    EXPECT_EQ(merged.active_idle_minutes, c.want_active);
    EXPECT_EQ(merged.session_idle_minutes, c.want_session);
  }
  Settings long_name = backup_settings();
  // The 30 letters expected back mean that the length limit falls within the ten blanks, and that
  // the blanks left at the end by the cut are dropped as well as the leading one.
  long_name.profile_name = " " + std::string(30, 'a') + "          " + std::string(20, 'b');
  EXPECT_EQ(merge_restored_settings(long_name, live_settings()).profile_name, std::string(30, 'a'));
}

// The restore waits for a tick in progress (the test holds the tracker lock as the tick
// would), changes nothing before it gets the lock, and the next tick works on the restored
// data.
TEST_F(RestoreTest, RestoreWaitsForTheTrackerLockAndTheNextTickSeesTheRestoredData) {
  make_backup("auto-2026-12-20.sqlite3");
  h_.run(100, "blender.exe");
  h_.front(100);
  h_.idle(0);
  // Read while the other thread may write it, so it is atomic. The plain result is read only after
  // the join, which orders the two accesses.
  std::atomic<bool> done{false};
  Status result = ok();
  // Declared outside the locked scope so that the join comes after the lock is released; joining
  // inside would wait forever for a thread that waits for the lock.
  std::thread restorer;
  {
    auto held = tracker::lock_tracker(mutex_).value();
    restorer = std::thread([&] {
      result = restore("auto-2026-12-20.sqlite3", std::nullopt);
      done = true;
    });
    // Validation needs no tracker lock; give it time to reach the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(done.load());
    // Still the single resolve session of the live store; the backup would show two.
    EXPECT_EQ(held->connection.query_int64("SELECT COUNT(*) FROM sessions").value(), 1);
  }
  restorer.join();
  ASSERT_EQ(result, ok());

  // A tracker thread ticking meanwhile would have had to wait in the same way; its next
  // round opens a session in the restored store.
  tracker::TrackerLoopState state;
  // A tray that does nothing and reports success, so the round depends only on the tracker and its
  // store.
  struct NoTray final : tracker::TraySink {
    void collect(tracker::Tracker&) override {}
    Status notify(const shell::Notification&) override { return ok(); }
    void apply() override {}
  } tray;
  ASSERT_EQ(tracker::run_tracker_round(mutex_, tray, h_.clock, state),
            tracker::RoundResult::kContinue);
  // Two restored sessions plus the one this round opened, which is also the only open one.
  EXPECT_EQ(h_.sessions().size(), 3u);
  EXPECT_EQ(h_.query("SELECT COUNT(*) FROM sessions WHERE ended_at IS NULL"), 1);
  EXPECT_TRUE(h_.t().live.available);
}

// Sets or clears the immutable flag, which stops even root from deleting a file; false
// where the file system has no such flag.
bool set_immutable(const fs::path& path, bool on) {
  // Opening for reading is enough to change the flags, and it is the only way in once the file is
  // immutable, as opening it for writing would then fail.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // The flags are read first and written back with one bit changed, so the file's other flags
    // stay. Setting this bit needs a privilege, so an ordinary user also gets false here.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// Three old copies and the new one make four, so retention must delete the oldest, which the
// immutable flag prevents. The restore still answers success, the failure goes to the error output
// as one line, and all four copies remain.
TEST_F(RestoreTest, FailingRetentionLeavesTheRestoreDoneAndWritesOneLine) {
  make_backup("auto-2026-12-20.sqlite3");
  const fs::path oldest =
      recovery_.backups_folder / "before-restore-20250101T000000000000000.sqlite3";
  for (const char* stamp : {"20250101", "20250102", "20250103"}) {
    const fs::path copy = recovery_.backups_folder /
                          ("before-restore-" + std::string(stamp) + "T000000000000000.sqlite3");
    std::ofstream(copy) << "old";
  }
  const struct timespec times[2] = {{1000, 0}, {1000, 0}};
  // The other two copies keep the time of their creation, so this one is certainly the oldest and
  // the one chosen for deletion.
  ASSERT_EQ(::utimensat(AT_FDCWD, oldest.c_str(), times, 0), 0);
  if (!set_immutable(oldest, true)) GTEST_SKIP() << "no immutable flag on this file system";

  testing::ErrorLines lines;
  const Status result = restore("auto-2026-12-20.sqlite3", std::nullopt);
  // Cleared before the first assertion that can end the test, since the temporary folder could not
  // be removed while the flag is set.
  set_immutable(oldest, false);
  ASSERT_EQ(result, ok());
  EXPECT_EQ(lines.lines,
            std::vector<std::string>{"Backup retention: Operation not permitted (os error 1)\n"});
  EXPECT_EQ(h_.query("SELECT COUNT(*) FROM sessions WHERE application_id = 'blender'"), 2);
  EXPECT_EQ(before_restore_copies().size(), 4u);
}

// Runs `work` on its own thread and gives its answer when it comes within `limit`;
// otherwise calls `unblock` so the thread can end, and gives nothing.
std::optional<Status> answer_within(std::function<Status()> work, std::chrono::seconds limit,
                                    const std::function<void()>& unblock) {
  auto answer = std::async(std::launch::async, std::move(work));
  if (answer.wait_for(limit) == std::future_status::ready) return answer.get();
  unblock();
  answer.wait();
  return std::nullopt;
}

TEST_F(RestoreTest, APipeOrDeviceIsRefusedWithoutWaitingForAWriter) {
  const fs::path chosen = h_.dir.path() / "pipe.sqlite3";
  const fs::path listed = recovery_.backups_folder / "auto-2026-12-21.sqlite3";
  ASSERT_EQ(mkfifo(chosen.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(listed.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", h_.dir.path() / "zero.sqlite3");
  // A writer that comes and goes at once ends a read blocked on the pipe.
  auto open_pipes = [&] {
    for (const fs::path& pipe : {chosen, listed}) close(open(pipe.c_str(), O_RDWR | O_NONBLOCK));
  };
  struct Case {
    std::optional<std::string> id;
    std::optional<std::string> path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, chosen.string(), std::string(kChooseBackup)},
      {std::nullopt, (h_.dir.path() / "zero.sqlite3").string(), std::string(kChooseBackup)},
      {"auto-2026-12-21.sqlite3", std::nullopt, std::string(kBackupGone)},
  };
  const auto dump = testing::dump_store(h_.db());
  for (const Case& c : cases) {
    const auto answer =
        answer_within([&] { return restore(c.id, c.path); }, std::chrono::seconds(5), open_pipes);
    ASSERT_TRUE(answer) << "no answer for " << c.path.value_or(c.id.value_or("-"));
    EXPECT_EQ(*answer, fail(c.expected));
  }
  EXPECT_EQ(testing::dump_store(h_.db()), dump);
  // The operation lock is free again.
  EXPECT_TRUE(lock_recovery(recovery_));
}

TEST_F(RestoreTest, OperationsWaitForAStuckOneOnlyUpToTheirLimit) {
  make_backup("auto-2026-12-20.sqlite3");
  recovery_.operation_wait = std::chrono::milliseconds(200);
  auto stuck = lock_recovery(recovery_);
  ASSERT_TRUE(stuck);
  const std::string busy(kDatabaseBusy);
  const std::vector<std::pair<const char*, std::function<Status()>>> operations = {
      {"status",
       [&]() -> Status {
         auto status = read_backup_status(recovery_);
         if (!status) return fail(status.error());
         return ok();
       }},
      {"manual copy",
       [&] { return backup_to_file(recovery_, (h_.dir.path() / "new.sqlite3").string()); }},
      {"restore", [&] { return restore("auto-2026-12-20.sqlite3", std::nullopt); }},
  };
  for (const auto& [name, operation] : operations) {
    const auto answer =
        answer_within(operation, std::chrono::seconds(5), [&] { stuck->release(); });
    ASSERT_TRUE(answer) << name << " waited past its limit";
    EXPECT_EQ(*answer, fail(busy)) << name;
  }
  stuck->release();
  EXPECT_TRUE(read_backup_status(recovery_));
}

// The backup is valid, so only the locks can cause these errors.
TEST_F(RestoreTest, LockFailuresComeFirst) {
  make_backup("auto-2026-12-20.sqlite3");
  mutex_.poison();
  EXPECT_EQ(restore("auto-2026-12-20.sqlite3", std::nullopt),
            fail(std::string(tracker::kTrackerUnavailable)));
  // The tracker mutex is still poisoned here. That the recovery error is the one reported shows
  // that the operation lock is taken before the tracker's.
  recovery_.operation.poison();
  EXPECT_EQ(restore("auto-2026-12-20.sqlite3", std::nullopt),
            fail(std::string(kRecoveryUnavailable)));
}

}  // namespace
}  // namespace cutloom::recovery
