// Backup speed on a store holding a year of recorded work: the automatic copy and the
// restore (of a year's copy over a live store holding a year), each beside two baselines
// of the same run. The plain copy of the file and its flush is what any copy costs;
// target (medians): each at most three times it. The bare required steps are the SQLite
// operations every copy and restore must make, done directly on the same files with
// nothing around them: for the automatic copy a VACUUM INTO through a read-only connection,
// the flush and the rename; for the restore the page copy into a temporary database, its
// quick check and foreign key check, the VACUUM INTO of the live store with its flush and
// rename, the page copy over the live store and the checkpoint that folds the log it
// wrote into the store's file (done by whoever writes next, if nobody does it at once).
// Target: each path at most 1.2 times its bare steps, so what the program adds around
// them stays small. The bare steps' own figures are shown beside, in milliseconds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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

// A live store holding the year, as a user's is when they restore a copy of about the
// same age: the before-restore copy and the page copy over it then cost what they cost
// in use, in every iteration alike.
fs::path live_year(const TempDir& dir) {
  const fs::path live = dir.path() / "cutloom.sqlite3";
  fs::copy_file(year().live, live);
  return live;
}

// The live year behind a tracker and the recovery around it, as the program has them.
struct LiveYear {
  TempDir dir;
  testing::FakeClock clock;
  testing::FakeHost host;
  fs::path live = live_year(dir);
  recovery::Recovery recovery{dir.path() / "backups", live};
  std::optional<tracker::TrackerMutex> mutex;
  std::string error;

  LiveYear() {
    auto store = database::open_store(live.string(), clock);
    if (!store) {
      error = store.error();
      return;
    }
    auto opened = tracker::open_tracker(std::move(*store), host, clock);
    if (!opened) {
      error = opened.error();
      return;
    }
    mutex.emplace(std::move(*opened));
  }

  Status restore_year() {
    clock.advance(1);
    return recovery::restore_backup_task(recovery, *mutex, std::nullopt, year().live.string(),
                                         clock);
  }
};

// The whole restore of the year: validation in the temporary database, the before-restore
// copy of the live year, the page copy over it and the retention.
void BM_Restore(benchmark::State& state) {
  year();  // built before the clock runs
  LiveYear live;
  if (!live.mutex) return state.SkipWithError(live.error.c_str());
  for (auto _ : state) {
    auto result = live.restore_year();
    if (!result) state.SkipWithError(result.error().c_str());
  }
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->UseRealTime();

// The longest time a tick had to wait for the tracker lock and run one statement on the
// store while restores ran: the stall the tracker meets, including what the restore left
// for the tracker's next statement. Shown (counter longest_stall_ms).
void BM_RestoreTrackerStall(benchmark::State& state) {
  year();  // built before the clock runs
  LiveYear live;
  if (!live.mutex) return state.SkipWithError(live.error.c_str());
  std::atomic<bool> running{true};
  double longest = 0;  // written by the ticking thread only, read after it ends
  std::thread tick([&] {
    while (running.load()) {
      const auto began = std::chrono::steady_clock::now();
      if (auto guard = live.mutex->lock()) (void)(*guard)->connection.exec("SELECT 1");
      longest = std::max(longest, std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - began)
                                      .count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (auto _ : state) {
    auto result = live.restore_year();
    if (!result) state.SkipWithError(result.error().c_str());
    // Room for the tick's next rounds after the restore.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  running.store(false);
  tick.join();
  state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_RestoreTrackerStall)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare steps talk to SQLite directly: one handle, closed at the end of its scope.
struct Handle {
  sqlite3* db = nullptr;
  Handle(const fs::path& path, int flags) { sqlite3_open_v2(path.c_str(), &db, flags, nullptr); }
  ~Handle() { sqlite3_close(db); }
  bool exec(const std::string& sql) const {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // The first column of a statement's first row, as text ("" without a row).
  std::string first(const char* sql) const {
    sqlite3_stmt* statement = nullptr;
    std::string text;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* value = sqlite3_column_text(statement, 0);
      text = value ? reinterpret_cast<const char*>(value) : "";
    }
    sqlite3_finalize(statement);
    return text;
  }
};

bool copy_pages(const Handle& from, const Handle& to) {
  sqlite3_backup* backup = sqlite3_backup_init(to.db, "main", from.db, "main");
  if (!backup) return false;
  const int stepped = sqlite3_backup_step(backup, -1);
  return sqlite3_backup_finish(backup) == SQLITE_OK && stepped == SQLITE_DONE;
}

// VACUUM INTO a temporary name, its flush and the rename to the target.
bool vacuum_into(const Handle& source, const fs::path& partial, const fs::path& target) {
  if (!source.exec("VACUUM INTO '" + partial.string() + "'")) return false;
  flush(partial);
  return ::rename(partial.c_str(), target.c_str()) == 0;
}

// The year copied by VACUUM INTO, flushed and renamed, through a connection opened with
// `flags`; its time per copy is also the counter "ms".
void vacuum_year_through(benchmark::State& state, int flags) {
  year();  // built before the clock runs
  TempDir out;
  const fs::path partial = out.path() / "copy.partial", target = out.path() / "copy.sqlite3";
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    Handle source(year().live, flags);
    if (!vacuum_into(source, partial, target)) state.SkipWithError(sqlite3_errmsg(source.db));
    state.counters["ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    state.PauseTiming();
    fs::remove(target);
    state.ResumeTiming();
  }
}

void BM_BareVacuumInto(benchmark::State& state) {
  vacuum_year_through(state, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
}
BENCHMARK(BM_BareVacuumInto)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same VACUUM INTO through a connection opened for writing. SQLite 3.40 leaves the
// CHECK constraints of a read-only connection's tables unparsed, so their rows cannot take
// the transfer path of an empty table and every row and index entry is inserted one by
// one; later versions copy them alike either way. Shown, to tell that part apart.
void BM_BareVacuumIntoWritable(benchmark::State& state) {
  vacuum_year_through(state, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
}
BENCHMARK(BM_BareVacuumIntoWritable)->Unit(benchmark::kMillisecond)->UseRealTime();

// The restore's required SQLite work on the same files as BM_Restore, each step timed as
// well (milliseconds per iteration). The temporary database gets a page cache that holds
// the whole copy, as the restore's own does.
void BM_BareRestoreSteps(benchmark::State& state) {
  year();  // built before the clock runs
  TempDir dir;
  const fs::path live_path = live_year(dir);
  Handle live(live_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  live.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  const fs::path partial = dir.path() / "copy.partial", target = dir.path() / "copy.sqlite3";
  const char* steps[] = {"copy_in_ms",           "quick_check_ms",
                         "foreign_key_check_ms", "before_restore_copy_ms",
                         "copy_over_live_ms",    "checkpoint_ms"};
  double spent[6] = {};
  auto began = std::chrono::steady_clock::now();
  auto lap = [&](int step) {
    const auto now = std::chrono::steady_clock::now();
    spent[step] += std::chrono::duration<double, std::milli>(now - began).count();
    began = now;
  };
  for (auto _ : state) {
    began = std::chrono::steady_clock::now();
    Handle source(year().live, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    Handle copy("", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    copy.exec("PRAGMA cache_size=-65536");
    if (!copy_pages(source, copy)) state.SkipWithError(sqlite3_errmsg(copy.db));
    lap(0);
    if (copy.first("PRAGMA quick_check(1)") != "ok") state.SkipWithError("quick check");
    lap(1);
    if (!copy.first("PRAGMA foreign_key_check").empty()) state.SkipWithError("foreign keys");
    lap(2);
    if (!vacuum_into(live, partial, target)) state.SkipWithError(sqlite3_errmsg(live.db));
    lap(3);
    if (!copy_pages(copy, live)) state.SkipWithError(sqlite3_errmsg(live.db));
    lap(4);
    live.exec("PRAGMA wal_checkpoint(PASSIVE)");
    lap(5);
    state.PauseTiming();
    fs::remove(target);
    state.ResumeTiming();
  }
  for (int step = 0; step < 6; ++step) {
    state.counters[steps[step]] =
        benchmark::Counter(spent[step], benchmark::Counter::kAvgIterations);
  }
}
BENCHMARK(BM_BareRestoreSteps)->Unit(benchmark::kMillisecond)->UseRealTime();

void declare_targets() {
  using namespace cutloom::bench;
  ratio_at_most("automatic copy of a year's store", "BM_AutomaticCopy", "BM_PlainCopy", 3);
  ratio_at_most("restore of a year's store", "BM_Restore", "BM_PlainCopy", 3);
  ratio_at_most("automatic copy / its bare VACUUM INTO, flush and rename", "BM_AutomaticCopy",
                "BM_BareVacuumInto", 1.2);
  ratio_at_most("restore / its bare page copies, checks, VACUUM INTO and checkpoint", "BM_Restore",
                "BM_BareRestoreSteps", 1.2);
  counter_shown("bare VACUUM INTO through a writable connection (SQLite's transfer path)",
                "BM_BareVacuumIntoWritable", "ms", "ms");
  counter_shown("longest tracker stall (lock and one statement) during a restore",
                "BM_RestoreTrackerStall", "longest_stall_ms", "ms");
  counter_shown("restore's bare steps: page copy into the temporary database",
                "BM_BareRestoreSteps", "copy_in_ms", "ms");
  counter_shown("restore's bare steps: quick check", "BM_BareRestoreSteps", "quick_check_ms", "ms");
  counter_shown("restore's bare steps: foreign key check", "BM_BareRestoreSteps",
                "foreign_key_check_ms", "ms");
  counter_shown("restore's bare steps: VACUUM INTO of the live store, flush, rename",
                "BM_BareRestoreSteps", "before_restore_copy_ms", "ms");
  counter_shown("restore's bare steps: page copy over the live store", "BM_BareRestoreSteps",
                "copy_over_live_ms", "ms");
  counter_shown("restore's bare steps: checkpoint of the live store's log", "BM_BareRestoreSteps",
                "checkpoint_ms", "ms");
}

}  // namespace

CUTLOOM_BENCH_MAIN(declare_targets);
