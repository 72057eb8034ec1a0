// The palettes' data and the workset run on a store of a year of work (a launch_history
// row per session, a tenth of them "resumed"), 27 catalog and 20 hand-added applications
// (ten with a 48 KiB icon), 30 projects, 10 worksets and 60 recents. Targets: the part of
// launcher_state under the tracker lock <= 1 ms and the whole command through the bridge
// with this machine's Linux host <= 10 ms (medians); switcher_state <= 1 ms; a 20-member
// run_workset starting a small stand-in through posix_spawn holds the lock <= 500 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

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

void must(const Status& status) {
  if (!status) {
    std::fprintf(stderr, "library bench fixture: %s\n", status.error().c_str());
    std::abort();
  }
}

struct World {
  World() {
    {
      testing::StoreBuilder builder(dir.file("year.sqlite3"), 6);
      testing::build_year_of_work(builder.connection(), 7);
      fill(builder.connection());
      builder.close();
    }
    auto db = database::open_store(dir.file("year.sqlite3"), clock);
    if (!db) std::abort();
    auto opened = tracker::open_tracker(std::move(*db), host, clock);
    if (!opened) std::abort();
    opened->starter = &starter;
    registry.emplace<tracker::TrackerMutex>(std::move(*opened));
    mutex = registry.try_get<tracker::TrackerMutex>();
  }

  // An executable stand-in: a copy of true under the given name.
  std::string stage(const std::string& relative) {
    const fs::path path = dir.path() / "apps" / relative;
    fs::create_directories(path.parent_path());
    fs::copy_file("/bin/true", path, fs::copy_options::overwrite_existing);
    return path.string();
  }

  void fill(database::Connection& db) {
    must(
        db.exec("INSERT INTO launch_history SELECT id, application_id, started_at, "
                "CASE WHEN id % 10 = 0 THEN 'resumed' ELSE 'external' END FROM sessions"));
    auto catalog = db.prepare("SELECT id FROM applications");
    std::vector<std::string> ids;
    while (catalog && *catalog->step()) ids.push_back(catalog->column_text(0));
    for (const auto& id : ids) {
      must(db.exec("UPDATE applications SET in_library = 1, executable_path = '" +
                   stage(id + "/" + id + ".exe") + "' WHERE id = '" + id + "'"));
    }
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
      for (int m = 0; m < 5; ++m) {
        must(db.exec("INSERT INTO workset_items VALUES ('" + id + "', '" +
                     ids[(w + m) % ids.size()] + "', " + std::to_string(m) + ")"));
      }
    }
    must(db.exec("INSERT INTO worksets (id, name) VALUES ('big', 'Twenty')"));
    for (int m = 0; m < 20; ++m) {
      must(db.exec("INSERT INTO workset_items VALUES ('big', '" + hand_added[m] + "', " +
                   std::to_string(m) + ")"));
    }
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

World& world() {
  static World instance;
  return instance;
}

void BM_LauncherStateUnderLock(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto guard = w.mutex->lock();
    auto reading = worksets::read_launcher_data(**guard);
    if (!reading) state.SkipWithError(reading.error().c_str());
    benchmark::DoNotOptimize(reading);
  }
}
BENCHMARK(BM_LauncherStateUnderLock)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_LauncherStateBridge(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto answer = w.bridge.call("launcher", "launcher_state", "{}");
    if (!answer.resolved) state.SkipWithError(answer.json.c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_LauncherStateBridge)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_SwitcherState(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto answer = worksets::switcher_state(*w.mutex);
    if (!answer) state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_SwitcherState)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The whole run holds the lock, so its time is the time the lock is held.
void BM_RunWorksetOfTwenty(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto result = worksets::execute_workset(*w.mutex, "big");
    if (!result) state.SkipWithError(result.error().c_str());
    state.PauseTiming();
    for (const auto& item : result->results) {
      if (item.status != "started") state.SkipWithError((item.app_id + " " + item.status).c_str());
    }
    (**w.mutex->lock()).pending_launches.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RunWorksetOfTwenty)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void declare_targets() {
  using namespace cutloom::bench;
  at_most("launcher_state under the tracker lock", "BM_LauncherStateUnderLock", 1000, "us");
  at_most("launcher_state through the bridge", "BM_LauncherStateBridge", 10, "ms");
  at_most("switcher_state", "BM_SwitcherState", 1000, "us");
  at_most("run_workset of 20 under the tracker lock", "BM_RunWorksetOfTwenty", 500, "ms");
}

}  // namespace

CUTLOOM_BENCH_MAIN(declare_targets);
