// Store speed, each against its bare form timed beside it in the same iterations
// (bench/bare_sql.h: raw SQLite calls, statements prepared once):
//   - opening a new store (pragmas, the six schema steps, the catalog seeded, the indexes)
//     against the same statements through the raw interface: at most 1.3x;
//   - opening an existing store (pragmas, the version read, the catalog upserted, open
//     sessions closed, the indexes made again) against the same statements raw: at most
//     1.3x;
//   - the figures of one week out of a year of recorded work (daily_statistics_between)
//     against a hand-written grouped query over the same rows (the week's intervals with
//     their session's latest edit, summed per local day and application): at most 1.3x.
// Their own medians are shown beside (once held to 50 ms, 10 ms and 20 ms). Also shown
// without a target: the same week through the view's date column, the whole view, the
// full achievements statement over the year, and the building of the year itself.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bare_sql.h"
#include "catalog/catalog.h"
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

// The pragmas and statements of opening a store through the raw interface: the schema
// steps when `fresh`, then in one transaction the catalog seeded, open sessions closed
// and the indexes made again. The caller closes the handle.
sqlite3* bare_open(const std::string& path, bool fresh) {
  using namespace cutloom::bench;
  sqlite3* db = nullptr;
  bare_check(db, sqlite3_open_v2(path.c_str(), &db, database::store_open_flags(), nullptr), "open");
  sqlite3_busy_timeout(db, 3000);
  bare_exec(db,
            "PRAGMA foreign_keys=ON; PRAGMA trusted_schema=OFF; PRAGMA journal_mode=WAL; "
            "PRAGMA synchronous=NORMAL;");
  BareStatement(db, "PRAGMA user_version").run();
  bare_exec(db, "BEGIN");
  if (fresh) {
    for (int step = 1; step <= database::kSchemaVersion; ++step) {
      bare_exec(db, std::string(database::migration_batch(step)));
      BareStatement(db, "INSERT INTO schema_migrations (version, applied_at) VALUES (?1, 0)")
          .bind(1, int64_t{step})
          .run();
      bare_exec(db, "PRAGMA user_version = " + std::to_string(step));
    }
  }
  {
    BareStatement category(db,
                           "INSERT INTO categories (id, name, color) VALUES (?1, ?2, ?3) "
                           "ON CONFLICT (id) DO UPDATE SET name = excluded.name, color = "
                           "excluded.color");
    for (const auto& item : catalog::catalog_categories()) {
      category.bind(1, item.id).bind(2, item.name).bind(3, item.color).run();
    }
    BareStatement application(
        db,
        "INSERT INTO applications "
        "(id, name, developer, category_id, tracking, launchable, from_catalog, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 0) ON CONFLICT (id) DO NOTHING");
    BareStatement rule(db,
                       "INSERT INTO process_rules (application_id, process_name) VALUES (?1, ?2) "
                       "ON CONFLICT (application_id, process_name, process_path) DO NOTHING");
    for (const auto& app : catalog::catalog_applications()) {
      application.bind(1, app.id)
          .bind(2, app.name)
          .bind(3, app.developer)
          .bind(4, app.category_id)
          .bind(5, int64_t{app.tracking})
          .bind(6, int64_t{app.launchable})
          .run();
      for (const auto& pattern : app.processes) rule.bind(1, app.id).bind(2, pattern).run();
    }
    BareStatement(db,
                  "UPDATE sessions SET ended_at = checkpoint_at, close_reason = 'recovered' "
                  "WHERE ended_at IS NULL")
        .run();
  }
  for (const std::string& index : database::current_index_statements()) bare_exec(db, index);
  bare_exec(db, "COMMIT");
  return db;
}

// Opening a store beside opening another one bare: a new one when `fresh` (both removed
// after each pair), else one that exists. Closing (a checkpoint of the log) belongs to
// the end of a run, not to its start: both connections are closed untimed.
void time_open(benchmark::State& state, bool fresh) {
  TempDir dir;
  const std::string path = dir.file("cutloom.sqlite3");
  const std::string bare_path = dir.file("bare.sqlite3");
  if (!fresh) {
    (void)database::open_store(path);
    (void)database::open_store(bare_path);
  }
  database::Connection store;
  sqlite3* bare = nullptr;
  bench::time_beside(
      state,
      [&] {
        auto opened = database::open_store(path);
        if (!opened) return state.SkipWithError(opened.error().c_str());
        store = std::move(*opened);
      },
      [&] { bare = bare_open(bare_path, fresh); },
      [&] {
        store = database::Connection();
        sqlite3_close(bare);
        if (fresh) {
          remove_store(path);
          remove_store(bare_path);
        }
      });
}

void BM_OpenNewStore(benchmark::State& state) { time_open(state, true); }
BENCHMARK(BM_OpenNewStore)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1);

void BM_OpenExistingStore(benchmark::State& state) { time_open(state, false); }
BENCHMARK(BM_OpenExistingStore)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1);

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
  bench::BareStatement bare(db.handle(), bench::daily_sums_query());
  size_t week = 0;
  int64_t from = 0;
  int64_t to = 0;
  std::size_t rows = 0;
  std::size_t bare_rows = 0;
  const auto next_week = [&] {
    from = starts[week++ % starts.size()];
    to = calendar::start_of_local_date(calendar::add_days(calendar::local_date(from), 7));
  };
  next_week();
  bench::time_beside(
      state,
      [&] {
        auto figures = database::daily_statistics_between(db, from, to);
        if (!figures) return state.SkipWithError(figures.error().c_str());
        rows = figures->size();
      },
      [&] { bare_rows = static_cast<std::size_t>(bare.bind(1, from).bind(2, to).run()); },
      [&] {
        if (rows != bare_rows) state.SkipWithError("the bare query found other rows");
        next_week();
      });
}
BENCHMARK(BM_WeekOfDailyStatistics)->Unit(benchmark::kMillisecond)->UseManualTime();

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
  ratio_beside("open a new store", "its statements raw", "BM_OpenNewStore", 1.3, "ms", "50 ms");
  ratio_beside("open an existing store", "its statements raw", "BM_OpenExistingStore", 1.3, "ms",
               "10 ms");
  ratio_beside("a week's daily figures out of a year", "a hand-written grouped query",
               "BM_WeekOfDailyStatistics", 1.3, "ms", "20 ms");
}

}  // namespace

CUTLOOM_BENCH_MAIN(declare_targets);
