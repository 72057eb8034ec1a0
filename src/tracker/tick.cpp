#include "tracker/tick.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "database/store.h"
#include "library/library.h"
#include "tracker/achievements.h"
#include "tracker/settings_changes.h"
#include "tracker/tick_pieces.h"

namespace cutloom::tracker {
namespace {

using windows_host::HostObservation;
using windows_host::RunningApplication;

// checkpoint is the second up to which the session's time is already counted.
struct OpenSession {
  int64_t id = 0;
  int64_t checkpoint = 0;
};

// What a tick decided inside its transaction, applied to the tracker after the commit.
struct TickOutcome {
  bool library_changed = false;
  std::vector<std::string> used_launches;
  std::optional<ForegroundSession> foreground;
  bool awarded = false;
  AchievementStep achievement_step;
};

constexpr std::string_view kTailSql =
    "SELECT id, state, started_at FROM session_intervals "
    "WHERE session_id = ?1 AND ended_at = ?2 ORDER BY id DESC LIMIT 1";
constexpr std::string_view kExtendSql = "UPDATE session_intervals SET ended_at = ?2 WHERE id = ?1";
constexpr std::string_view kInsertIntervalSql =
    "INSERT INTO session_intervals (session_id, started_at, ended_at, state) "
    "VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kAdvanceSql =
    "UPDATE sessions SET checkpoint_at = ?2, total_seconds = total_seconds + ?3, "
    "active_seconds = active_seconds + ?4, idle_seconds = idle_seconds + ?5 WHERE id = ?1";
constexpr std::string_view kOpenSessionsSql =
    "SELECT application_id, id, checkpoint_at FROM sessions WHERE ended_at IS NULL";
// The WHERE clause lets the update touch a row only when it changes something, which open_session
// relies on to detect a library change. COALESCE keeps a path that is already stored.
constexpr std::string_view kLearnSql =
    "UPDATE applications SET in_library = 1, executable_path = COALESCE(executable_path, ?2) "
    "WHERE id = ?1 AND (in_library = 0 OR (executable_path IS NULL AND ?2 IS NOT NULL))";
constexpr std::string_view kInsertSessionSql =
    "INSERT INTO sessions (application_id, started_at, checkpoint_at, launch_source, "
    "project_id) VALUES (?1, ?2, ?2, ?3, ?4)";
constexpr std::string_view kInsertLaunchSql =
    "INSERT INTO launch_history (session_id, application_id, launched_at, source) "
    "VALUES (?1, ?2, ?3, ?4)";
// Comparisons in SQLite yield 0 or 1 and 0 sorts first, so rules with a path precede those without
// one, and rules of deleted applications follow the others within each group.
constexpr std::string_view kProcessRulesSql =
    "SELECT r.application_id, r.process_name, r.process_path, a.executable_path IS NULL, "
    "a.tracking <> 0 AND a.deleted = 0 FROM process_rules r "
    "JOIN applications a ON a.id = r.application_id WHERE r.enabled = 1 "
    "ORDER BY r.process_path = '', a.deleted <> 0, r.application_id";

Result<std::vector<windows_host::ProcessRule>> read_rules(database::Statement& statement) {
  std::vector<windows_host::ProcessRule> rules;
  while (true) {
    auto row = statement.step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return rules;
    rules.push_back({statement.column_text(0), statement.column_text(1), statement.column_text(2),
                     statement.column_int64(3) != 0, statement.column_int64(4) != 0});
  }
}

// One common process id is enough: {10, 11} and {11, 12} count as the same run, {10} and {20} as a
// restart.
bool shares_a_process(const RunningApplication& before, const RunningApplication& now) {
  for (uint32_t pid : now.process_ids) {
    if (std::find(before.process_ids.begin(), before.process_ids.end(), pid) !=
        before.process_ids.end()) {
      return true;
    }
  }
  return false;
}

// Extends the session's interval that ends where the part starts when the state and the
// day key continue, else starts a new one; then moves the session's checkpoint and totals.
Status credit_part(Tracker& tracker, int64_t session, const StatePiece& part) {
  database::Connection& db = tracker.connection;
  std::optional<int64_t> extendable;
  {
    auto tail = db.prepare_cached(kTailSql);
    if (!tail) return fail(std::move(tail).error());
    database::Statement& s = *tail;
    CUTLOOM_TRY(s.bind(1, session));
    CUTLOOM_TRY(s.bind(2, part.start));
    auto row = s.step();
    if (!row) return fail(std::move(row).error());
    // The day comparison uses the interval's own start, so an interval is not carried into another
    // local day. An active interval 100 to 160 followed by an active part 160 to 220 on one day
    // becomes 100 to 220.
    if (*row && s.column_int64(1) == static_cast<int>(part.state) &&
        local_day_key(s.column_int64(2)) == local_day_key(part.start)) {
      extendable = s.column_int64(0);
    }
    // LIMIT 1 leaves the statement standing on its row; the reset ends this read before the writes
    // to the same table below.
    s.reset();
  }
  if (extendable) {
    auto extend = db.prepare_cached(kExtendSql);
    if (!extend) return fail(std::move(extend).error());
    CUTLOOM_TRY(extend->bind(1, *extendable));
    CUTLOOM_TRY(extend->bind(2, part.end));
    CUTLOOM_TRY(extend->run());
  } else {
    auto insert = db.prepare_cached(kInsertIntervalSql);
    if (!insert) return fail(std::move(insert).error());
    CUTLOOM_TRY(insert->bind(1, session));
    CUTLOOM_TRY(insert->bind(2, part.start));
    CUTLOOM_TRY(insert->bind(3, part.end));
    CUTLOOM_TRY(insert->bind(4, int64_t{static_cast<int>(part.state)}));
    CUTLOOM_TRY(insert->run());
  }
  // The total grows by the full length, while active or idle seconds grow just when the part has
  // that state. The checkpoint moves in the same statement, which keeps credit_span from counting
  // these seconds again.
  const int64_t length = part.end - part.start;
  auto advance = db.prepare_cached(kAdvanceSql);
  if (!advance) return fail(std::move(advance).error());
  database::Statement& s = *advance;
  CUTLOOM_TRY(s.bind(1, session));
  CUTLOOM_TRY(s.bind(2, part.end));
  CUTLOOM_TRY(s.bind(3, length));
  CUTLOOM_TRY(s.bind(4, part.state == IntervalState::kActive ? length : 0));
  CUTLOOM_TRY(s.bind(5, part.state == IntervalState::kIdle ? length : 0));
  return s.run();
}

Status credit_span(Tracker& tracker, const OpenSession& session, const std::string& app,
                   const PreviousObservation& previous, const HostObservation& current, int64_t now,
                   const Settings& settings) {
  // Never credit a second the session already holds, whatever the clocks did.
  const int64_t from = std::max(previous.wall, session.checkpoint);
  // The span counts as foreground when the application was in front at both readings; a switch
  // away and back between them goes unseen.
  const SpanReading reading{previous.observation.idle_seconds, current.idle_seconds,
                            previous.observation.foreground == app && current.foreground == app};
  // Minutes are widened to 64 bits before becoming seconds. Pieces are cut again at day
  // boundaries, and the parts need to be stored in time order because credit_part looks for an
  // interval ending where the part starts.
  for (const auto& piece :
       span_pieces(from, now, reading, int64_t{settings.active_idle_minutes} * 60,
                   int64_t{settings.session_idle_minutes} * 60)) {
    for (const auto& part : cut_at_day_keys(piece)) {
      CUTLOOM_TRY(credit_part(tracker, session.id, part));
    }
  }
  return ok();
}

Result<std::map<std::string, OpenSession>> load_open_sessions(Tracker& tracker) {
  auto statement = tracker.connection.prepare_cached(kOpenSessionsSql);
  if (!statement) return fail(std::move(statement).error());
  std::map<std::string, OpenSession> open;
  while (true) {
    auto row = statement->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return open;
    open[statement->column_text(0)] = {statement->column_int64(1), statement->column_int64(2)};
  }
}

// The tests run from the most specific to the least: a pending launch wins even after a gap, when
// the other sessions count as resumed. After a project switch, an application that was already
// running at the previous observation is also resumed rather than newly started.
std::string_view launch_source(const Tracker& tracker, const std::string& app,
                               const RunningApplication& running, bool gap,
                               std::chrono::nanoseconds now_instant, TickOutcome& outcome) {
  const auto pending = tracker.pending_launches.find(app);
  if (pending != tracker.pending_launches.end() &&
      matches_pending_launch(pending->second, running, now_instant)) {
    outcome.used_launches.push_back(app);
    return "launcher";
  }
  if (gap) return "resumed";
  if (tracker.project_switched && tracker.previous_observation &&
      tracker.previous_observation->observation.running.contains(app)) {
    return "resumed";
  }
  return "external";
}

Status open_session(Tracker& tracker, const std::string& app, const RunningApplication& running,
                    bool gap, int64_t now, std::chrono::nanoseconds now_instant,
                    TickOutcome& outcome) {
  database::Connection& db = tracker.connection;
  const std::string_view source = launch_source(tracker, app, running, gap, now_instant, outcome);

  std::optional<std::string> path = running.executable_path;
  if (path) {
    auto owner = library::application_for_executable(db, *path);
    if (!owner) return fail(std::move(owner).error());
    // An executable that belongs to another application is not learned for this one; the session
    // still opens, just without recording the path.
    if (*owner && **owner != app) path.reset();
  }
  auto learn = db.prepare_cached(kLearnSql);
  if (!learn) return fail(std::move(learn).error());
  CUTLOOM_TRY(learn->bind(1, app));
  CUTLOOM_TRY(learn->bind(2, path));
  CUTLOOM_TRY(learn->run());
  // changes() reports the latest write, so it has to be read before the insert below.
  if (db.changes() > 0) outcome.library_changed = true;

  auto insert = db.prepare_cached(kInsertSessionSql);
  if (!insert) return fail(std::move(insert).error());
  CUTLOOM_TRY(insert->bind(1, app));
  CUTLOOM_TRY(insert->bind(2, now));
  CUTLOOM_TRY(insert->bind(3, source));
  CUTLOOM_TRY(insert->bind(4, tracker.cached_active_project));
  CUTLOOM_TRY(insert->run());
  // The insert into launch_history would replace this id, so it is taken first.
  const int64_t session = db.last_insert_rowid();

  auto history = db.prepare_cached(kInsertLaunchSql);
  if (!history) return fail(std::move(history).error());
  CUTLOOM_TRY(history->bind(1, session));
  CUTLOOM_TRY(history->bind(2, app));
  CUTLOOM_TRY(history->bind(3, now));
  CUTLOOM_TRY(history->bind(4, source));
  return history->run();
}

// Steps 9 to 15 of a tick, inside its transaction.
Result<TickOutcome> record(Tracker& tracker, const HostObservation& current, bool usable, bool gap,
                           int64_t now, std::chrono::nanoseconds now_instant) {
  database::Connection& db = tracker.connection;
  TickOutcome outcome;
  if (gap) CUTLOOM_TRY(database::close_open_sessions(db, "gap"));

  auto open = load_open_sessions(tracker);
  if (!open) return fail(std::move(open).error());

  std::set<std::string> restarted;
  for (const auto& [app, session] : *open) {
    const auto now_running = current.running.find(app);
    if (usable) {
      const auto& before = tracker.previous_observation->observation.running;
      const auto was_running = before.find(app);
      if (was_running != before.end()) {
        if (now_running != current.running.end() &&
            !shares_a_process(was_running->second, now_running->second)) {
          CUTLOOM_TRY(database::close_app_session(db, app, "closed"));
          restarted.insert(app);
          continue;
        }
        CUTLOOM_TRY(credit_span(tracker, session, app, *tracker.previous_observation, current, now,
                                tracker.settings));
      }
    }
    if (now_running == current.running.end()) {
      CUTLOOM_TRY(database::close_app_session(db, app, "closed"));
    }
  }

  for (const auto& [app, running] : current.running) {
    if (open->contains(app) && !restarted.contains(app)) continue;
    CUTLOOM_TRY(open_session(tracker, app, running, gap, now, now_instant, outcome));
  }

  if (current.foreground) {
    auto foreground = load_foreground_session(db, *current.foreground);
    if (!foreground) return fail(std::move(foreground).error());
    outcome.foreground = std::move(*foreground);
  }

  if (!tracker.achievements_pending &&
      (!tracker.last_achievements_check ||
       now_instant - *tracker.last_achievements_check >= kAchievementsInterval)) {
    outcome.achievement_step = CUTLOOM_TRY(award_achievements_step(
        db, now, tracker.achievement_progress, tracker.live.history_revision));
    outcome.awarded = true;
  }
  return outcome;
}

void apply_outcome(Tracker& tracker, HostObservation current, TickOutcome outcome, int64_t now,
                   std::chrono::nanoseconds now_instant) {
  tracker.project_switched = false;
  if (outcome.awarded) {
    tracker.last_achievements_check = now_instant;
    apply_achievement_step(tracker.achievement_progress, std::move(outcome.achievement_step));
  }
  for (const auto& app : outcome.used_launches) tracker.pending_launches.erase(app);
  std::erase_if(tracker.pending_launches, [&](const auto& entry) {
    const auto started = entry.second.started;
    return now_instant >= started && now_instant - started >= kPendingLaunchLifetime;
  });

  LiveStatus& live = tracker.live;
  live.running.clear();
  for (const auto& entry : current.running) live.running.push_back(entry.first);
  live.foreground = current.foreground;
  if (outcome.foreground) {
    live.foreground_name = std::move(outcome.foreground->name);
    live.current_seconds = outcome.foreground->total_seconds;
  } else {
    live.foreground_name.reset();
    live.current_seconds = 0;
  }
  const uint64_t session_limit = uint64_t{tracker.settings.session_idle_minutes} * 60;
  live.idle = current.idle_seconds && *current.idle_seconds >= session_limit;
  live.available = true;
  live.observation_failed = false;
  live.observed_at = now;
  live.idle_seconds = current.idle_seconds;
  live.minimized = current.minimized;
  live.without_window = current.without_window;
  live.rejected_processes = current.rejected_processes;
  if (outcome.library_changed) live.library_revision += 1;

  tracker.previous_observation = PreviousObservation{std::move(current), now_instant, now};
}

}  // namespace

Result<std::vector<windows_host::ProcessRule>> load_process_rules(database::Connection& db) {
  auto statement = db.prepare(kProcessRulesSql);
  if (!statement) return fail(std::move(statement).error());
  return read_rules(*statement);
}

bool matches_pending_launch(const PendingLaunch& launch, const RunningApplication& running,
                            std::chrono::nanoseconds now_instant) {
  const auto age =
      now_instant >= launch.started ? now_instant - launch.started : std::chrono::nanoseconds(0);
  if (age >= kPendingLaunchLifetime) return false;
  return std::find(running.process_ids.begin(), running.process_ids.end(), launch.process_id) !=
         running.process_ids.end();
}

namespace {

Status tick_once(Tracker& tracker) {
  const Settings& settings = tracker.settings;
  if (settings.paused && settings.pause_until &&
      tracker.clock->unix_seconds() >= *settings.pause_until) {
    auto applied = apply_pause(tracker, false, std::nullopt);
    if (!applied) return fail(std::move(applied).error());
  }
  if (!tracker.settings.tracking || tracker.settings.paused) return ok();

  auto rules_statement = tracker.connection.prepare_cached(kProcessRulesSql);
  if (!rules_statement) return fail(std::move(rules_statement).error());
  auto rules = read_rules(*rules_statement);
  if (!rules) return fail(std::move(rules).error());
  auto current = windows_host::observe_host(*rules, *tracker.host);
  if (!current) return fail(std::move(current).error());

  const int64_t now = tracker.clock->unix_seconds();
  const auto now_instant = tracker.clock->monotonic();
  const auto& previous = tracker.previous_observation;
  const bool usable =
      previous && previous_reading_usable(previous->wall, previous->instant, now, now_instant);
  const bool gap = previous && !usable;

  auto transaction = database::Transaction::begin(tracker.connection);
  if (!transaction) return fail(std::move(transaction).error());
  auto outcome = record(tracker, *current, usable, gap, now, now_instant);
  if (!outcome) return fail(std::move(outcome).error());
  CUTLOOM_TRY(transaction->commit());

  apply_outcome(tracker, std::move(*current), std::move(*outcome), now, now_instant);
  return ok();
}

}  // namespace

Status run_tracker_tick(Tracker& tracker) {
  if (tracker.closed) return ok();
  auto ticked = tick_once(tracker);
  // A failed tick leaves the connection as it found it: its transaction was rolled back
  // on the way out, and a kept statement that stopped on the failure (a write refused as
  // busy stays resumable) must not keep every later commit from succeeding.
  if (!ticked) tracker.connection.reset_running_statements();
  return ticked;
}

}  // namespace cutloom::tracker
