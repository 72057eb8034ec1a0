// Backup speed on a store holding a year of recorded work: the automatic copy and the
// restore, each beside a plain copy of the same file in the same run. Target (medians):
// each at most three times the plain copy.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "database/schema.h"
#include "database/store.h"
#include "recovery/backups.h"
#include "recovery/restore.h"
#include "support/fake_clock.h"
#include "support/fake_host.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"
#include "targets.h"
#include "tracker/tracker.h"

namespace {

using namespace cutloom;
namespace fs = std::filesystem;
using testing::TempDir;

// The live store with the year, built once per process; its log is folded into the file
// so that the plain copy of that one file holds the whole store.
struct Year {
  TempDir dir;
  fs::path live = dir.path() / "cutloom.sqlite3";
  Year() {
    testing::StoreBuilder builder(live.string(), database::kSchemaVersion);
    testing::build_year_of_work(builder.connection(), 42);
    builder.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    builder.close();
  }
};

Year& year() {
  static Year shared;
  return shared;
}

void flush(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ::fsync(fd);
  ::close(fd);
}

// The baseline: the bytes of the file copied and flushed, as every backup file is.
void BM_PlainCopy(benchmark::State& state) {
  year();  // built before the clock runs
  TempDir out;
  const fs::path target = out.path() / "plain.sqlite3";
  for (auto _ : state) {
    fs::copy_file(year().live, target);
    flush(target);
    state.PauseTiming();
    fs::remove(target);
    state.ResumeTiming();
  }
  state.counters["MB"] = static_cast<double>(fs::file_size(year().live)) / 1e6;
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutomaticCopy(benchmark::State& state) {
  year();  // built before the clock runs
  TempDir out;
  recovery::Recovery recovery(out.path() / "backups", year().live);
  const calendar::LocalDate day{2026, 12, 21};
  const fs::path made = recovery.backups_folder / "auto-2026-12-21.sqlite3";
  for (auto _ : state) {
    auto result = recovery::make_automatic_backup(recovery, day);
    if (!result) state.SkipWithError(result.error().c_str());
    state.PauseTiming();
    fs::remove(made);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AutomaticCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole restore of the year over a small live store: validation in the temporary
// database, the before-restore copy, the page copy and the retention.
void BM_Restore(benchmark::State& state) {
  year();  // built before the clock runs
  TempDir dir;
  testing::FakeClock clock;
  testing::FakeHost host;
  const fs::path live = dir.path() / "cutloom.sqlite3";
  auto store = database::open_store(live.string(), clock);
  if (!store) return state.SkipWithError(store.error().c_str());
  auto opened = tracker::open_tracker(std::move(*store), host, clock);
  if (!opened) return state.SkipWithError(opened.error().c_str());
  tracker::TrackerMutex mutex(std::move(*opened));
  recovery::Recovery recovery(dir.path() / "backups", live);
  for (auto _ : state) {
    clock.advance(1);
    auto result =
        recovery::restore_backup_task(recovery, mutex, std::nullopt, year().live.string(), clock);
    if (!result) state.SkipWithError(result.error().c_str());
  }
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->UseRealTime();

void declare_targets() {
  using namespace cutloom::bench;
  ratio_at_most("automatic copy of a year's store", "BM_AutomaticCopy", "BM_PlainCopy", 3);
  ratio_at_most("restore of a year's store", "BM_Restore", "BM_PlainCopy", 3);
}

}  // namespace

CUTLOOM_BENCH_MAIN(declare_targets);
