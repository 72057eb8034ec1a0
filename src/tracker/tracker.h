// Tracker: the one piece of shared mutable state of the back end (settings, live status,
// the previous reading, the active project, the store connection, recent launches) and
// the lock every command body, the tray, the backup thread and the tracker thread take
// to reach it.
//
// The Tracker lives behind a PoisonMutex (TrackerMutex); every function here except
// open_tracker and lock_tracker expects that lock held by its caller. The host port and
// the clock are injected so that tests drive readings and both clocks. Nothing here
// throws; every failure is a value.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/poison_mutex.h"
#include "common/result.h"
#include "database/sqlite.h"
#include "platform/host.h"
#include "platform/process_start.h"
#include "tracker/achievements.h"
#include "tracker/live_status.h"
#include "tracker/settings.h"
#include "windows_host/windows_host.h"

namespace cutloom::tracker {

inline constexpr std::string_view kTrackerUnavailable = "Хранилище трекера временно недоступно.";

// What the last successful tick saw, when (monotonic) and at which wall second.
struct PreviousObservation {
  windows_host::HostObservation observation;
  std::chrono::nanoseconds instant{0};
  int64_t wall = 0;
};

// A process the program started for an application, and when (monotonic).
struct PendingLaunch {
  uint32_t process_id = 0;
  std::chrono::nanoseconds started{0};
};

// Where the reminder's search may start: every session with an id up to `below` was
// closed with its last checkpoint before `window_start`, so no later check (whose window
// starts no earlier) can find it. Learnt under one history revision; in memory only.
struct ReminderFloor {
  std::optional<uint64_t> history_revision;
  int64_t window_start = 0;
  int64_t below = 0;
};

struct Tracker {
  Settings settings;
  LiveStatus live;
  std::optional<PreviousObservation> previous_observation;
  std::optional<std::string> cached_active_project;
  std::optional<std::chrono::nanoseconds> last_achievements_check;
  // What the tick's achievement passes learnt so far (in memory only).
  AchievementProgress achievement_progress;
  // The progress is being learnt off the lock (see adopt_achievement_progress); the tick
  // awards nothing until it is in, so that no pass under the lock reads the whole history.
  bool achievements_pending = false;
  ReminderFloor reminder_floor;
  database::Connection connection;
  std::map<std::string, PendingLaunch> pending_launches;
  bool closed = false;
  bool project_switched = false;

  // Not owned; all outlive the tracker (they live for the whole program). The process
  // starter is set by the program after opening; without one nothing can be launched.
  platform::HostPort* host = nullptr;
  const Clock* clock = nullptr;
  platform::ProcessStarter* starter = nullptr;
};

using TrackerMutex = PoisonMutex<Tracker>;
using TrackerGuard = TrackerMutex::Guard;

// What a tracker is built from, as its store holds it: the settings (within today's
// bounds, see settings_within_bounds), the active project and, when learnt, the
// achievement progress.
struct StoredTrackerState {
  Settings settings;
  std::optional<std::string> active_project;
  AchievementProgress achievement_progress;
};

// Reads that state from a migrated connection that nobody shares yet (no lock); with
// `learn_achievements` it awards achievements once, which reads the whole history.
Result<StoredTrackerState> read_stored_tracker_state(database::Connection& connection,
                                                     const Clock& clock,
                                                     bool learn_achievements = true);

// Reads the stored state (read_stored_tracker_state) and builds the tracker around the
// migrated connection. On failure the connection is closed. Without
// `learn_achievements` the award and its read of the whole history are left to the
// caller: the tracker comes back with achievements_pending set.
Result<Tracker> open_tracker(database::Connection connection, platform::HostPort& host,
                             const Clock& clock, bool learn_achievements = true);

// Learns the achievement progress on a read-only connection of its own to the store at
// `store_path` (no lock held: the whole history is read here), then installs it with the
// tracker lock held briefly, unless a restore came first. On failure the tracker stops
// waiting and its tick learns the progress itself.
Status adopt_achievement_progress(TrackerMutex& mutex, const std::string& store_path);

// Waits for the tracker lock; the unavailable message when an earlier holder failed.
Result<TrackerGuard> lock_tracker(TrackerMutex& mutex);

// Ends every open session as "exit" at its checkpoint, awards achievements, then marks
// the tracker closed. On failure it stays open.
Status close_tracker_on_exit(Tracker& tracker);

// The active project's id: the settings row `active_project` naming an unarchived project.
Result<std::optional<std::string>> active_project_id(database::Connection& connection);

struct ForegroundSession {
  std::string name;
  int64_t total_seconds = 0;
};

// The name of an application and the total of its open session; an error without one.
Result<ForegroundSession> load_foreground_session(database::Connection& connection,
                                                  std::string_view application_id);

}  // namespace cutloom::tracker
