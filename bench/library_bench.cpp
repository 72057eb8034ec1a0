// The palettes' data and the workset run on a store of a year of work (a launch_history
// row per session, a tenth of them "resumed"), 27 catalog and 20 hand-added applications
// (ten with a 48 KiB icon), 30 projects, 10 worksets and 60 recents. Each target is a
// ratio to a bare form of the same work timed beside it in the same iterations (medians;
// bench/bare_sql.h for the statements):
//   - the part of launcher_state under the tracker lock at most 1.5x its statements raw
//     (the library's applications with their newest launch, their texts copied out, the
//     process rules, the projects, the worksets with their members, the recents) with a
//     stat of each application's executable;
//   - the whole command through the bridge with this machine's Linux host at most 2x that
//     bare reading plus a bare walk of /proc (each process's exe link read) and a bare
//     serialising of the answer (its tree, parsed once beforehand, by nlohmann::json);
//   - switcher_state at most 1.5x its statements raw (the projects, the worksets with their
//     members);
//   - a 20-member run_workset starting a small stand-in (a copy of true) through
//     posix_spawn, which holds the lock throughout, at most 2.5x 20 bare posix_spawn calls
//     of the same stand-ins.
// Their own medians are shown beside (once held to 1 ms, 10 ms, 1 ms and 500 ms).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bare_proc.h"
#include "bare_sql.h"
#include "commands/bridge.h"
#include "database/store.h"
#include "desktop/command_table.h"
#include "platform/linux/linux_host.h"
#include "platform/linux/process_start_linux.h"
#include "support/fake_clock.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"
#include "targets.h"
#include "worksets/palette_data.h"
#include "worksets/workset_run.h"

namespace {

using namespace cutloom;
namespace fs = std::filesystem;

// A failed fixture statement ends the program, since timings over a half-filled store would look
// valid but measure other data.
void must(const Status& status) {
  if (!status) {
    std::fprintf(stderr, "library bench fixture: %s\n", status.error().c_str());
    std::abort();
  }
}

// Members are built in declaration order before the constructor body runs, so the bridge is made
// from a registry that gains its tracker only in the body. Destruction runs in reverse: the
// registry, which owns the tracker, goes before the starter, host and clock the tracker was given,
// and the directory goes last. Keep that order when adding members.
struct World {
  World() {
    {
      // The builder has its own scope and is closed before open_store opens the same file below.
      testing::StoreBuilder builder(dir.file("year.sqlite3"), 6);
      testing::build_year_of_work(builder.connection(), 7);
      fill(builder.connection());
      builder.close();
    }
    auto db = database::open_store(dir.file("year.sqlite3"), clock);
    if (!db) std::abort();
    auto opened = tracker::open_tracker(std::move(*db), host, clock);
    if (!opened) std::abort();
    // The tracker gets a plain pointer to a member of this World, set before the tracker is moved
    // into the registry.
    opened->starter = &starter;
    registry.emplace<tracker::TrackerMutex>(std::move(*opened));
    // Points at the tracker inside the registry, so direct calls and commands through the bridge
    // work on the same state and lock.
    mutex = registry.try_get<tracker::TrackerMutex>();
  }

  // An executable stand-in: a copy of true under the given name.
  std::string stage(const std::string& relative) {
    // The relative name may hold folders, as in "tools/hand-3/tool3.exe", so the parents are
    // created first.
    const fs::path path = dir.path() / "apps" / relative;
    fs::create_directories(path.parent_path());
    fs::copy_file("/bin/true", path, fs::copy_options::overwrite_existing);
    return path.string();
  }

  void fill(database::Connection& db) {
    // Each history row reuses its session's id; ids divisible by 10, such as 20, become "resumed".
    must(
        db.exec("INSERT INTO launch_history SELECT id, application_id, started_at, "
                "CASE WHEN id % 10 = 0 THEN 'resumed' ELSE 'external' END FROM sessions"));
    // The ids are gathered before the updates, so the table is not changed while it is being
    // walked.
    auto catalog = db.prepare("SELECT id FROM applications");
    std::vector<std::string> ids;
    while (catalog && *catalog->step()) ids.push_back(catalog->column_text(0));
    for (const auto& id : ids) {
      must(db.exec("UPDATE applications SET in_library = 1, executable_path = '" +
                   stage(id + "/" + id + ".exe") + "' WHERE id = '" + id + "'"));
    }
    // Base64 turns 3 bytes into 4 characters, so 49152 bytes become 65536 letters; that is a
    // multiple of 4 and needs no padding.
    const std::string icon = "data:image/png;base64," + std::string(48 * 1024 * 4 / 3, 'A');
    for (int i = 0; i < 20; ++i) {
      const std::string id = "hand-" + std::to_string(i);
      hand_added.push_back(id);
      must(
          db.exec("INSERT INTO applications (id, name, developer, category_id, executable_path, "
                  "icon, in_library, from_catalog, created_at) VALUES ('" +
                  id + "', 'Tool " + std::to_string(i) + "', 'Maker', 'other', '" +
                  stage("tools/" + id + "/tool" + std::to_string(i) + ".exe") + "', " +
                  (i < 10 ? "'" + icon + "'" : std::string("NULL")) + ", 1, 0, 0)"));
    }
    for (int i = 0; i < 30; ++i) {
      must(db.exec("INSERT INTO projects (id, name, client) VALUES ('p" + std::to_string(i) +
                   "', 'Project " + std::to_string(i) + "', 'Client')"));
    }
    for (int w = 0; w < 10; ++w) {
      const std::string id = "w" + std::to_string(w);
      must(db.exec("INSERT INTO worksets (id, name, project_id) VALUES ('" + id + "', 'Set " +
                   std::to_string(w) + "', 'p" + std::to_string(w) + "')"));
      // Set w takes five neighbouring ids starting at w: set 3 gets ids 3 to 7, so adjacent sets
      // share four members. The modulo needs at least one catalog id.
      for (int m = 0; m < 5; ++m) {
        must(db.exec("INSERT INTO workset_items VALUES ('" + id + "', '" +
                     ids[(w + m) % ids.size()] + "', " + std::to_string(m) + ")"));
      }
    }
    must(db.exec("INSERT INTO worksets (id, name) VALUES ('big', 'Twenty')"));
    // Reads hand_added up to index 19, so the loop that fills it must run first and make at least
    // 20.
    for (int m = 0; m < 20; ++m) {
      must(db.exec("INSERT INTO workset_items VALUES ('big', '" + hand_added[m] + "', " +
                   std::to_string(m) + ")"));
    }
    // The last value grows by one per row, so no two recents tie.
    for (int r = 0; r < 60; ++r) {
      must(db.exec("INSERT INTO launcher_recents VALUES ('project', 'p" + std::to_string(r) +
                   "', " + std::to_string(1'700'000'000'000 + r) + ")"));
    }
  }

  testing::TempDir dir;
  testing::FakeClock clock{1'735'000'000, 1000};
  platform::linux_host::LinuxHost host;
  platform::linux_process::LinuxProcessStarter starter;
  std::vector<std::string> hand_added;
  shell::StateRegistry registry;
  tracker::TrackerMutex* mutex = nullptr;
  commands::CommandAuthority authority = std::move(commands::built_in_authority().value());
  commands::CommandTable table = desktop::built_in_commands();
  TaskRuntime runtime;
  commands::CommandBridge bridge{authority, table, runtime, nullptr, registry};
};

// Built on the first call and shared by the benchmarks, each of which fetches it before its timed
// loop. Whatever a benchmark changes stays for the next one.
World& world() {
  static World instance;
  return instance;
}

// The palettes' statements, raw, on the tracker's connection (the caller holds the lock).
struct BareReading {
  explicit BareReading(sqlite3* db) : db(db) {}
  // The projects and the worksets with their members, as the switcher reads them.
  void switcher() {
    projects.run();
    std::vector<std::string> ids;
    while (worksets.step()) ids.emplace_back(reinterpret_cast<const char*>(worksets.text(0)));
    for (const auto& id : ids) items.bind(1, id).run();
  }
  // The library's applications (their texts copied out and kept to the end, since the
  // answer carries them, and each executable looked at), the rules and the recents too.
  void launcher() {
    struct stat info {};
    std::vector<std::string> texts;
    while (apps.step()) {
      for (int column : {0, 1, 2, 3, 4}) {
        if (const unsigned char* text = apps.text(column)) {
          texts.emplace_back(reinterpret_cast<const char*>(text));
        }
      }
      if (const unsigned char* path = apps.text(5)) {
        benchmark::DoNotOptimize(::stat(reinterpret_cast<const char*>(path), &info));
      }
    }
    rules.run();
    switcher();
    recents.run();
  }
  sqlite3* db;
  bench::BareStatement apps{
      db,
      "SELECT a.id, a.name, a.developer, a.category_id, a.icon, a.executable_path, a.launchable, "
      "a.pinned, MAX(COALESCE(a.last_manual_launch, 0), COALESCE((SELECT h.launched_at FROM "
      "launch_history h WHERE h.application_id = a.id AND h.source <> 'resumed' "
      "ORDER BY h.launched_at DESC LIMIT 1), 0)) "
      "FROM applications a WHERE a.in_library = 1 AND a.deleted = 0"};
  bench::BareStatement rules{db, bench::kProcessRulesQuery};
  bench::BareStatement projects{
      db,
      "SELECT id, name, client, hourly_rate_minor, money_budget_minor, time_budget_minutes, "
      "currency, archived_at, due_date, project_file, source_folder, export_folder, "
      "last_used_at FROM projects ORDER BY name COLLATE NOCASE, id"};
  bench::BareStatement worksets{
      db, "SELECT id, name, project_id FROM worksets ORDER BY name COLLATE NOCASE, id"};
  bench::BareStatement items{
      db,
      "SELECT i.application_id, a.name, a.in_library = 1 AND a.deleted = 0 AND a.launchable = 1 "
      "FROM workset_items i JOIN applications a ON a.id = i.application_id "
      "WHERE i.workset_id = ?1 ORDER BY i.position"};
  bench::BareStatement recents{
      db, "SELECT kind, item_id, used_at FROM launcher_recents ORDER BY used_at DESC LIMIT 50"};
};

BareReading& bare_reading() {
  static BareReading reading((**world().mutex->lock()).connection.handle());
  return reading;
}

void BM_LauncherStateUnderLock(benchmark::State& state) {
  World& w = world();
  BareReading& bare = bare_reading();
  bench::time_beside(
      state,
      [&] {
        auto guard = w.mutex->lock();
        auto reading = worksets::read_launcher_data(**guard);
        if (!reading) state.SkipWithError(reading.error().c_str());
        benchmark::DoNotOptimize(reading);
      },
      [&] {
        auto guard = w.mutex->lock();
        bare.launcher();
      });
}
BENCHMARK(BM_LauncherStateUnderLock)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_LauncherStateBridge(benchmark::State& state) {
  World& w = world();
  BareReading& bare = bare_reading();
  const auto tree =
      nlohmann::ordered_json::parse(w.bridge.call("launcher", "launcher_state", "{}").json);
  bench::time_beside(
      state,
      [&] {
        auto answer = w.bridge.call("launcher", "launcher_state", "{}");
        if (!answer.resolved) state.SkipWithError(answer.json.c_str());
        benchmark::DoNotOptimize(answer);
      },
      [&] {
        {
          auto guard = w.mutex->lock();
          bare.launcher();
        }
        benchmark::DoNotOptimize(bench::bare_proc_walk());
        benchmark::DoNotOptimize(tree.dump());
      });
}
BENCHMARK(BM_LauncherStateBridge)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_SwitcherState(benchmark::State& state) {
  World& w = world();
  BareReading& bare = bare_reading();
  bench::time_beside(
      state,
      [&] {
        auto answer = worksets::switcher_state(*w.mutex);
        if (!answer) state.SkipWithError(answer.error().c_str());
        benchmark::DoNotOptimize(answer);
      },
      [&] {
        auto guard = w.mutex->lock();
        bare.switcher();
      });
}
BENCHMARK(BM_SwitcherState)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The whole run holds the lock, so its time is the time the lock is held. Beside it, the
// same 20 stand-ins started by bare posix_spawn calls (reaped untimed).
void BM_RunWorksetOfTwenty(benchmark::State& state) {
  World& w = world();
  std::vector<std::string> paths;
  {
    auto guard = w.mutex->lock();
    bench::BareStatement members(
        (**guard).connection.handle(),
        "SELECT a.executable_path FROM workset_items i JOIN applications a "
        "ON a.id = i.application_id WHERE i.workset_id = 'big' ORDER BY i.position");
    while (members.step()) paths.emplace_back(reinterpret_cast<const char*>(members.text(0)));
  }
  std::vector<pid_t> started;
  bench::time_beside(
      state,
      [&] {
        auto result = worksets::execute_workset(*w.mutex, "big");
        if (!result) return state.SkipWithError(result.error().c_str());
        for (const auto& item : result->results) {
          if (item.status != "started")
            state.SkipWithError((item.app_id + " " + item.status).c_str());
        }
      },
      [&] {
        for (const auto& path : paths) {
          pid_t pid = 0;
          char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
          if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) std::abort();
          started.push_back(pid);
        }
      },
      [&] {
        (**w.mutex->lock()).pending_launches.clear();
        for (pid_t pid : started) waitpid(pid, nullptr, 0);
        started.clear();
      });
}
BENCHMARK(BM_RunWorksetOfTwenty)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void declare_targets() {
  using namespace cutloom::bench;
  ratio_beside("launcher_state under the tracker lock", "its statements raw",
               "BM_LauncherStateUnderLock", 1.5, "us", "1000 us");
  ratio_beside("launcher_state through the bridge", "bare statements, /proc walk and writing",
               "BM_LauncherStateBridge", 2, "ms", "10 ms");
  ratio_beside("switcher_state", "its statements raw", "BM_SwitcherState", 1.5, "us", "1000 us");
  ratio_beside("run_workset of 20 under the tracker lock", "20 bare posix_spawn calls",
               "BM_RunWorksetOfTwenty", 2.5, "ms", "500 ms");
}

}  // namespace

CUTLOOM_BENCH_MAIN(declare_targets);
