// Store speed: opening a new and an existing store, the figures of one week out of a year
// of recorded work, and the full achievements statement over that year. Targets (medians): new
// store 50 ms, existing store 10 ms, a week's figures 20 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/calendar.h"
#include "database/daily_statistics.h"
#include "database/schema.h"
#include "database/store.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"
#include "targets.h"
#include "tracker/achievements.h"

namespace {

using namespace cutloom;
using testing::StoreBuilder;
using testing::TempDir;

void remove_store(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

void BM_OpenNewStore(benchmark::State& state) {
  TempDir dir;
  const std::string path = dir.file("cutloom.sqlite3");
  for (auto _ : state) {
    auto store = database::open_store(path);
    if (!store) state.SkipWithError(store.error().c_str());
    // Closing (a checkpoint of the log) belongs to the end of a run, not to its start.
    state.PauseTiming();
    store = database::Connection();
    remove_store(path);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenNewStore)->Unit(benchmark::kMillisecond);

void BM_OpenExistingStore(benchmark::State& state) {
  TempDir dir;
  const std::string path = dir.file("cutloom.sqlite3");
  { auto first = database::open_store(path); }
  for (auto _ : state) {
    auto store = database::open_store(path);
    if (!store) state.SkipWithError(store.error().c_str());
    state.PauseTiming();
    store = database::Connection();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenExistingStore)->Unit(benchmark::kMillisecond);

// The year is built once per process and shared by the benchmarks that read it.
struct Year {
  TempDir dir;
  StoreBuilder builder{dir.file("year.sqlite3"), database::kSchemaVersion};
  testing::YearOfWork work = testing::build_year_of_work(builder.connection(), 7);
};

Year& year() {
  static Year* shared = new Year;
  return *shared;
}

// Monday midnights of the year's weeks, visited in turn so that no week stays cached in
// the statement.
std::vector<int64_t> week_starts() {
  std::vector<int64_t> starts;
  calendar::LocalDate monday = calendar::local_date(year().work.first_day_start);
  while (calendar::start_of_local_date(monday) <= year().work.last_day_start) {
    starts.push_back(calendar::start_of_local_date(monday));
    monday = calendar::add_days(monday, 7);
  }
  return starts;
}

void BM_WeekOfDailyStatistics(benchmark::State& state) {
  auto& db = year().builder.connection();
  const auto starts = week_starts();
  size_t week = 0;
  for (auto _ : state) {
    const int64_t from = starts[week++ % starts.size()];
    const int64_t to =
        calendar::start_of_local_date(calendar::add_days(calendar::local_date(from), 7));
    auto rows = database::daily_statistics_between(db, from, to);
    if (!rows) state.SkipWithError(rows.error().c_str());
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_WeekOfDailyStatistics)->Unit(benchmark::kMillisecond);

// For comparison: the same week through the view's date column, which no index serves.
void BM_WeekThroughViewDates(benchmark::State& state) {
  auto& db = year().builder.connection();
  const auto starts = week_starts();
  auto query = db.prepare("SELECT * FROM daily_statistics WHERE date >= ?1 AND date < ?2");
  if (!query) {
    state.SkipWithError(query.error().c_str());
    return;
  }
  size_t week = 0;
  for (auto _ : state) {
    const auto monday = calendar::local_date(starts[week++ % starts.size()]);
    (void)query->bind(1, calendar::format_date(monday));
    (void)query->bind(2, calendar::format_date(calendar::add_days(monday, 7)));
    int rows = 0;
    while (query->step() == true) ++rows;
    query->reset();
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_WeekThroughViewDates)->Unit(benchmark::kMillisecond);

// The whole view, as a page that lists every day reads it.
void BM_WholeDailyStatistics(benchmark::State& state) {
  auto& db = year().builder.connection();
  for (auto _ : state) {
    auto rows = db.query_int64("SELECT count(*) FROM (SELECT * FROM daily_statistics)");
    if (!rows) state.SkipWithError(rows.error().c_str());
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_WholeDailyStatistics)->Unit(benchmark::kMillisecond);

// The whole award statement over all recorded time, which the incremental award of the
// program must agree with (the 30 s award itself is achievements_bench's).
void BM_AwardAchievementsOverTheYear(benchmark::State& state) {
  auto& db = year().builder.connection();
  for (auto _ : state) {
    auto awarded = tracker::award_achievements(db, 1'800'000'000);
    if (!awarded) state.SkipWithError(awarded.error().c_str());
  }
}
BENCHMARK(BM_AwardAchievementsOverTheYear)->Unit(benchmark::kMillisecond);

void BM_BuildYearOfWork(benchmark::State& state) {
  for (auto _ : state) {
    TempDir dir;
    StoreBuilder builder(dir.file("year.sqlite3"), database::kSchemaVersion);
    auto work = testing::build_year_of_work(builder.connection(), 7);
    benchmark::DoNotOptimize(work);
  }
}
BENCHMARK(BM_BuildYearOfWork)->Unit(benchmark::kMillisecond)->Iterations(1);

void declare_targets() {
  using namespace cutloom::bench;
  at_most("open a new store", "BM_OpenNewStore", 50, "ms");
  at_most("open an existing store", "BM_OpenExistingStore", 10, "ms");
  at_most("a week's daily figures out of a year", "BM_WeekOfDailyStatistics", 20, "ms");
}

}  // namespace

CUTLOOM_BENCH_MAIN(declare_targets);
