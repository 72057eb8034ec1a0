// Projects on a year of work spread over 12 projects (5 with due dates and budgets) with
// 50 time transfers, through the program's own bridge. Each target is a ratio to a bare
// form of the same work timed beside it in the same iterations (medians):
//   - the main page's steady overview poll at most 3x its bare form: a hand-written
//     grouped query of today's daily figures (as below) and a bare serialising of the same
//     answer (its tree, parsed once beforehand, written out by nlohmann::json);
//   - the first poll after a session edit, and after a transfer, at most 0.25x the bare
//     reading of what the poll would read without the overview's memory of closed days:
//     a hand-written grouped query of the whole history's daily figures (every interval
//     with its session's latest edit, summed per local day and application, led by the
//     intervals' start index) plus the bare serialising of the answer;
//   - `project_report` over a project's whole history (one of 12 projects, and one
//     project that holds every session), at one and at four years, and over one week of a
//     project that holds the whole year, at most 1.2x a hand-written grouped join of the
//     same rows (the project's sessions with their latest edit, joined with their
//     intervals and grouped by local day and application in the store; for the week, led
//     by the intervals' start index).
// The figures' own medians are shown beside (once held to 5 ms, 50 ms, 50 ms, 20 ms and
// 5 ms). Shown without a target: the first poll after start, and a report PDF of 64 MiB
// through the page road, its time and the process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bare_sql.h"
#include "commands/bridge.h"
#include "database/store.h"
#include "desktop/command_entry.h"
#include "desktop/command_table.h"
#include "json/writer.h"
#include "projects/export.h"
#include "session_projects/session_projects.h"
#include "shell/page_bridge.h"
#include "support/fake_clock.h"
#include "support/fake_host.h"
#include "support/headless_shell.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"
#include "targets.h"

namespace {

using namespace cutloom;
using namespace cutloom::commands;

constexpr int64_t kNow = 1'767'000'000;  // after the last day of the year of work

void must(bool ok, const std::string& what) {
  if (!ok) {
    fmt::print(stderr, "projects_bench: {}\n", what);
    std::abort();
  }
}

// The year of work, its sessions under 12 projects (or, with `one_project`, all under
// one), and 50 transfers of a stretch to the next project.
struct World {
  explicit World(bool one_project, int working_days = 250) {
    {
      testing::StoreBuilder builder(dir.file("year.sqlite3"), 6);
      year = testing::build_year_of_work(builder.connection(), 7, working_days);
      for (int p = 0; p < 12; ++p) {
        builder.add_project(fmt::format("p{:02}", p), fmt::format("Project {}", p));
      }
      builder.exec(
          "UPDATE projects SET due_date = '2026-0' || (1 + CAST(substr(id, 2) AS INTEGER)) || "
          "'-15', hourly_rate_minor = 5000, money_budget_minor = 100000000, "
          "time_budget_minutes = 60000 WHERE CAST(substr(id, 2) AS INTEGER) < 5");
      builder.exec(one_project ? "UPDATE sessions SET project_id = 'p00'"
                               : "UPDATE sessions SET project_id = printf('p%02d', id % 12)");
      auto& db = builder.connection();
      for (int64_t id = 7; id < 7 + 50 * 19; id += 19) {
        auto state = session_projects::load_reported_session(db, id);
        must(state.has_value(), "session");
        if (state->excluded) continue;
        auto moved = session_projects::transfer_session_range(
            db, id,
            session_projects::Transfer{state->edit_id, state->project_revision,
                                       state->started_at + 3600, state->started_at + 7200,
                                       fmt::format("p{:02}", (id + 1) % 12)});
        must(moved.has_value(), moved ? "" : moved.error());
      }
      builder.close();
    }
    // Longer histories run past kNow: the program then runs a day after their last day.
    now = std::max(kNow, year.last_day_start + 2 * 86400);
    clock.set_wall(now);
    auto db = database::open_store(dir.file("year.sqlite3"), clock);
    must(db.has_value(), "open");
    auto opened = tracker::open_tracker(std::move(*db), host, clock);
    must(opened.has_value(), "tracker");
    app.state().emplace<tracker::TrackerMutex>(std::move(*opened));
    mutex = app.state().try_get<tracker::TrackerMutex>();
  }

  Answer call(const CommandBridge& on, std::string_view command, const std::string& args) {
    return on.call("main", command, args);
  }
  Answer call(std::string_view command, const std::string& args) {
    return call(bridge, command, args);
  }

  testing::TempDir dir;
  testing::YearOfWork year;
  int64_t now = kNow;
  testing::FakeClock clock{kNow, 1000};
  testing::FakeHost host;
  testing::HeadlessApp app;
  tracker::TrackerMutex* mutex = nullptr;
  CommandAuthority authority = std::move(built_in_authority().value());
  CommandTable table = desktop::built_in_commands();
  TaskRuntime runtime;
  CommandBridge bridge{authority, table, runtime, &app, app.state()};
};

World& twelve() {
  static World instance(false);
  return instance;
}

World& whole_year() {
  static World instance(true);
  return instance;
}

// The worlds of the comparison with the baseline, by working days and project layout.
World& world_of(int working_days, bool one_project) {
  if (working_days == 250) return one_project ? whole_year() : twelve();
  static std::map<std::pair<int, bool>, std::unique_ptr<World>> made;
  auto& entry = made[{working_days, one_project}];
  if (!entry) entry = std::make_unique<World>(one_project, working_days);
  return *entry;
}

void expect_resolved(benchmark::State& state, const Answer& answer) {
  if (!answer.resolved) state.SkipWithError(answer.json.c_str());
}

double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_OverviewFirstPollAfterStart(benchmark::State& state) {
  World& world = twelve();
  for (auto _ : state) {
    // A new table is a program just started: its overview remembers no day yet.
    CommandTable table = desktop::built_in_commands();
    CommandBridge fresh{world.authority, table, world.runtime, &world.app, world.app.state()};
    Answer answer;
    state.SetIterationTime(seconds_of([&] { answer = world.call(fresh, "overview", "{}"); }));
    expect_resolved(state, answer);
  }
}
BENCHMARK(BM_OverviewFirstPollAfterStart)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

sqlite3* lock_tracker_handle(World& world) {
  return (*tracker::lock_tracker(*world.mutex))->connection.handle();
}

// The overview's answer as a tree, to be written out by the bare serialiser.
nlohmann::ordered_json answer_tree(World& world) {
  return nlohmann::ordered_json::parse(world.call("overview", "{}").json);
}

void BM_OverviewSteadyPoll(benchmark::State& state) {
  World& world = twelve();
  const auto tree = answer_tree(world);
  bench::BareStatement today(lock_tracker_handle(world), bench::daily_sums_query());
  std::size_t bytes = 0;
  bench::time_beside(
      state,
      [&] {
        auto answer = world.call("overview", "{}");
        bytes = answer.json.size();
        expect_resolved(state, answer);
      },
      [&] {
        auto guard = tracker::lock_tracker(*world.mutex);
        today.bind(1, world.now - world.now % 86400 - 86400).bind(2, world.now + 86400).run();
        benchmark::DoNotOptimize(tree.dump());
      });
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// What a poll without the memory of closed days reads and writes, in bare form.
class BareOverview {
 public:
  explicit BareOverview(World& world) : world_(world), tree_(answer_tree(world)) {}
  void operator()() {
    auto guard = tracker::lock_tracker(*world_.mutex);
    bench::BareStatement query((*guard)->connection.handle(), bench::daily_sums_query());
    if (query.bind(1, int64_t{0}).bind(2, world_.now + 86400).run() == 0) std::abort();
    benchmark::DoNotOptimize(tree_.dump());
  }

 private:
  World& world_;
  nlohmann::ordered_json tree_;
};
BENCHMARK(BM_OverviewSteadyPoll)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// One iteration: a trim of an old session (or its undo) through `edit_session`, untimed,
// then the one poll that follows it, timed beside the bare reading.
void BM_OverviewFirstPollAfterEdit(benchmark::State& state) {
  World& world = twelve();
  expect_resolved(state, world.call("overview", "{}"));
  const int64_t session = 400;
  bool trimmed = false;
  const auto edit_once = [&] {
    auto row = world.call("session_history", R"({"filter":{"includeExcluded":true}})");
    std::optional<int64_t> edit_id;
    {
      auto guard = tracker::lock_tracker(*world.mutex);
      auto last = (*guard)->connection.query_int64(fmt::format(
          "SELECT COALESCE(MAX(id), -1) FROM session_edits WHERE session_id = {}", session));
      if (last && *last >= 0) edit_id = *last;
    }
    const std::string edit = trimmed ? R"({"kind":"undo"})" : R"({"kind":"trim","endAt":0})";
    std::string args = fmt::format(R"({{"id":{},"expectedEditId":{},"edit":{}}})", session,
                                   edit_id ? std::to_string(*edit_id) : "null", edit);
    if (!trimmed) {
      auto guard = tracker::lock_tracker(*world.mutex);
      auto start = (*guard)->connection.query_int64(
          fmt::format("SELECT started_at FROM sessions WHERE id = {}", session));
      args = fmt::format(R"({{"id":{},"expectedEditId":{},"edit":{{"kind":"trim","endAt":{}}}}})",
                         session, edit_id ? std::to_string(*edit_id) : "null", *start + 3 * 3600);
    }
    expect_resolved(state, world.call("edit_session", args));
    trimmed = !trimmed;
  };
  BareOverview bare(world);
  edit_once();
  bench::time_beside(
      state, [&] { expect_resolved(state, world.call("overview", "{}")); }, bare, edit_once);
}
BENCHMARK(BM_OverviewFirstPollAfterEdit)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// One iteration: a transfer of a stretch of an old session (back and forth between two
// projects), untimed, then the one poll that follows it, timed beside the bare reading.
void BM_OverviewFirstPollAfterTransfer(benchmark::State& state) {
  World& world = twelve();
  expect_resolved(state, world.call("overview", "{}"));
  const int64_t session = 600;
  int turn = 0;
  const auto transfer_once = [&] {
    session_projects::ReportedSession seen;
    {
      auto guard = tracker::lock_tracker(*world.mutex);
      seen = session_projects::load_reported_session((*guard)->connection, session).value();
    }
    const std::string args = fmt::format(
        R"({{"id":{},"transfer":{{"expectedEditId":{},"expectedRevision":{},"from":{},"to":{},)"
        R"("projectId":"{}"}}}})",
        session, seen.edit_id ? std::to_string(*seen.edit_id) : "null", seen.project_revision,
        seen.started_at + 600, seen.started_at + 4200, turn++ % 2 ? "p01" : "p02");
    expect_resolved(state, world.call("transfer_session_time", args));
  };
  BareOverview bare(world);
  transfer_once();
  bench::time_beside(
      state, [&] { expect_resolved(state, world.call("overview", "{}")); }, bare, transfer_once);
}
BENCHMARK(BM_OverviewFirstPollAfterTransfer)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_ProjectReportOfTheYear(benchmark::State& state) {
  World& world = twelve();
  const std::string args =
      fmt::format(R"({{"id":"p03","from":{},"to":{}}})", world.year.first_day_start, kNow);
  for (auto _ : state) expect_resolved(state, world.call("project_report", args));
}
BENCHMARK(BM_ProjectReportOfTheYear)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The hand-written grouped join: every interval of the project's own sessions that starts
// in the period, the session's latest edit looked up once per session, summed per local
// day and application by the store. Leaves out what moved stretches add, which is a few
// hundred rows.
constexpr std::string_view kGroupedJoin = R"sql(
WITH latest AS (SELECT session_id, MAX(id) AS id FROM session_edits GROUP BY session_id)
SELECT date(i.started_at, 'unixepoch', 'localtime') AS day, s.application_id, a.name,
       SUM(MIN(i.ended_at, COALESCE(e.trim_end, i.ended_at)) - i.started_at),
       SUM(CASE WHEN i.state = 1 THEN MIN(i.ended_at, COALESCE(e.trim_end, i.ended_at))
                                      - i.started_at ELSE 0 END),
       SUM(CASE WHEN i.state = 2 THEN MIN(i.ended_at, COALESCE(e.trim_end, i.ended_at))
                                      - i.started_at ELSE 0 END)
FROM sessions s
JOIN session_intervals i ON i.session_id = s.id
JOIN applications a ON a.id = s.application_id
LEFT JOIN latest l ON l.session_id = s.id
LEFT JOIN session_edits e ON e.id = l.id
WHERE s.project_id = ?1 AND s.project_revision = 0 AND i.started_at >= ?2
  AND i.started_at < ?3 AND COALESCE(e.excluded, 0) = 0
  AND (e.trim_end IS NULL OR i.started_at < e.trim_end)
GROUP BY day, s.application_id
ORDER BY day, a.name
)sql";

// The grouped join of one project's rows in [from, to), stepped through on the store.
int64_t run_grouped_join(World& world, const std::string& project, int64_t from, int64_t to) {
  int64_t rows = 0;
  auto guard = tracker::lock_tracker(*world.mutex);
  auto statement = (*guard)->connection.prepare_cached(kGroupedJoin);
  must(statement.has_value() && statement->bind(1, project).has_value() &&
           statement->bind(2, from).has_value() && statement->bind(3, to).has_value(),
       "grouped join");
  while (statement->step().value_or(false)) {
    benchmark::DoNotOptimize(statement->column_text(0));
    benchmark::DoNotOptimize(statement->column_text(2));
    ++rows;
  }
  must(rows > 0, "the grouped join found no rows");
  return rows;
}

// The last week of the project that holds the whole year, beside the grouped join of
// the same week, led by the intervals' start index (a join led by the project's sessions
// would read every session of a project that holds them all).
void BM_ProjectReportOfAWeekOfAWholeYearProject(benchmark::State& state) {
  World& world = whole_year();
  const int64_t to = world.year.last_day_start + 86400;
  const int64_t from = to - 7 * 86400;
  const std::string args = fmt::format(R"({{"id":"p00","from":{},"to":{}}})", from, to);
  bench::BareStatement week(
      lock_tracker_handle(world),
      bench::daily_sums_query(", a.name", "JOIN applications a ON a.id = s.application_id",
                              "AND s.project_id = ?3 AND s.project_revision = 0", "day, a.name"));
  bench::time_beside(
      state, [&] { expect_resolved(state, world.call("project_report", args)); },
      [&] {
        auto guard = tracker::lock_tracker(*world.mutex);
        if (week.bind(1, from).bind(2, to).bind(3, "p00").run() == 0) std::abort();
      });
}
BENCHMARK(BM_ProjectReportOfAWeekOfAWholeYearProject)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// Each iteration times the report command and the grouped join of the same project and
// period, one after the other, in turns (bench::time_beside). Arguments: working days, and 1 when
// one project holds every session.
void BM_ProjectReportAgainstGroupedJoin(benchmark::State& state) {
  const int working_days = static_cast<int>(state.range(0));
  const bool one_project = state.range(1) != 0;
  World& world = world_of(working_days, one_project);
  const std::string project = one_project ? "p00" : "p03";
  const int64_t from = world.year.first_day_start;
  const int64_t to = world.now;
  const std::string args = fmt::format(R"({{"id":"{}","from":{},"to":{}}})", project, from, to);
  bench::time_beside(
      state,
      [&] {
        Answer answer = world.call("project_report", args);
        expect_resolved(state, answer);
      },
      [&] { run_grouped_join(world, project, from, to); });
}
BENCHMARK(BM_ProjectReportAgainstGroupedJoin)
    ->Args({250, 0})
    ->Args({250, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(12)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The page's message of a 64 MiB PDF, every byte as wide as a byte gets, from the page
// road's parse to the written file.
void BM_ReportPdfOf64MiBThroughThePageRoad(benchmark::State& state) {
  World& world = twelve();
  const std::string path = world.dir.file("report.pdf");
  std::string text = R"({"cmd":"save_project_pdf","args":{"path":)" +
                     json::write_json(json::OrderedValue(path)) + R"(,"bytes":[37,80,68,70,45)";
  for (std::size_t i = 5; i < projects::kMaxPdfBytes; ++i) text += ",255";
  text += "]}}";
  for (auto _ : state) {
    std::remove(path.c_str());
    Answer answer;
    state.SetIterationTime(seconds_of([&] {
      auto message = shell::parse_page_message(text, desktop::binary_rooms_of(world.table));
      if (!message) {
        answer = rejection(message.error());
        return;
      }
      std::promise<Answer> answered;
      world.bridge.invoke_parsed("main", message->command, message->arguments,
                                 Reply([&](Answer a) { answered.set_value(std::move(a)); }));
      answer = answered.get_future().get();
    }));
    expect_resolved(state, answer);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["message_MiB"] = static_cast<double>(text.size()) / (1 << 20);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_ReportPdfOf64MiBThroughThePageRoad)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void declare_targets() {
  using namespace cutloom::bench;
  ratio_beside("overview steady poll", "today's rows read and its answer written bare",
               "BM_OverviewSteadyPoll", 3, "ms", "5 ms");
  const std::string unremembered = "the whole history's figures read and written bare";
  ratio_beside("overview first poll after a session edit", unremembered,
               "BM_OverviewFirstPollAfterEdit", 0.25, "ms", "50 ms");
  ratio_beside("overview first poll after a transfer", unremembered,
               "BM_OverviewFirstPollAfterTransfer", 0.25, "ms", "50 ms");
  // Its ratio is the held row "project_report / grouped join, 250 days, one of 12 projects".
  time_shown("project report of 1 of 12 over the year", "BM_ProjectReportOfTheYear", "ms", "20 ms");
  ratio_beside("project report of a week of a whole-year project", "a grouped join of its rows",
               "BM_ProjectReportOfAWeekOfAWholeYearProject", 1.2, "ms", "5 ms");
  for (const char* days : {"250", "1000"}) {
    for (const char* holder : {"0", "1"}) {
      counter_at_most(
          fmt::format("project_report / grouped join, {} days, {}", days,
                      holder[0] == '1' ? "one project holds all" : "one of 12 projects"),
          fmt::format("BM_ProjectReportAgainstGroupedJoin/{}/{}", days, holder), "ratio", 1.2, "x");
    }
  }
}

}  // namespace

CUTLOOM_BENCH_MAIN(declare_targets);
