#include "library_ops/launching.h"

#include <algorithm>
#include <chrono>

#include "common/error_line.h"
#include "common/text.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/text_reader.h"
#include "library/library.h"
#include "recents/launcher_recents.h"
#include "tracker/tick.h"
#include "windows_host/windows_host.h"

namespace cutloom::library {
namespace {

using std::chrono::duration_cast;
using std::chrono::seconds;

struct LaunchTarget {
  std::optional<std::string> executable_path;
  std::string args;
};

// The launchable library application's executable and stored argument text.
Result<LaunchTarget> load_launch_target(database::Connection& db, std::string_view id) {
  auto statement = db.prepare_cached(
      "SELECT executable_path, args FROM applications "
      "WHERE id = ?1 AND deleted = 0 AND in_library = 1 AND launchable = 1");
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, id));
  CUTLOOM_TRY(statement->step_to_row(kApplicationUnavailable));
  return LaunchTarget{statement->column_optional_text(0), statement->column_text(1)};
}

// Unlike the listing, a launch never goes ahead with arguments it cannot read: the
// reader's text says where the stored list is broken.
Result<std::vector<std::string>> read_stored_arguments(std::string_view stored) {
  json::TextReader reader(stored);
  auto arguments = json::read_kind_text<json::kind::Array<json::kind::Text>>(reader);
  if (!arguments) return fail(arguments.error().text());
  auto end = reader.end();
  if (!end) return fail(end.error().text());
  return std::move(*arguments);
}

void stamp_manual_launch(tracker::Tracker& tracker, std::string_view id) {
  auto write = [&]() -> Status {
    auto statement = tracker.connection.prepare_cached(
        "UPDATE applications SET last_manual_launch = ?1 WHERE id = ?2");
    if (!statement) return fail(std::move(statement).error());
    CUTLOOM_TRY(statement->bind(1, tracker.clock->unix_seconds()));
    CUTLOOM_TRY(statement->bind(2, id));
    return statement->run();
  };
  auto done = write();
  if (!done) write_error_line("Launch history: ", done.error());
}

// Age in whole seconds; nothing when the instant lies after now.
std::optional<int64_t> launch_age(const tracker::PendingLaunch& launch,
                                  std::chrono::nanoseconds now) {
  if (launch.started > now) return std::nullopt;
  return duration_cast<seconds>(now - launch.started).count();
}

Result<bool> application_in_library(database::Connection& db, std::string_view id) {
  auto statement = db.prepare_cached(
      "SELECT 1 FROM applications WHERE id = ?1 AND in_library = 1 AND deleted = 0");
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->bind(1, id));
  return statement->step();
}

}  // namespace

std::string executable_folder(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  if (slash == std::string_view::npos) return std::string();
  // A drive root keeps its separator ("C:\"), as does the file-system root.
  if (slash == 0 || (slash > 0 && path[slash - 1] == ':')) {
    return std::string(path.substr(0, slash + 1));
  }
  return std::string(path.substr(0, slash));
}

Status spawn_application(tracker::Tracker& tracker, std::string_view id,
                         const std::optional<std::string>& extra) {
  auto target = load_launch_target(tracker.connection, id);
  if (!target) return fail(std::move(target).error());
  if (!target->executable_path) return fail(std::string(kNoExecutablePath));
  auto program = validate_executable_path(*target->executable_path);
  if (!program) return fail(std::move(program).error());
  auto arguments = read_stored_arguments(target->args);
  if (!arguments) return fail(std::move(arguments).error());
  if (extra) arguments->push_back(*extra);
  // A NUL would cut an argument short on the command line (a restored copy may hold one).
  if (std::any_of(arguments->begin(), arguments->end(),
                  [](const std::string& argument) { return text::has_nul(argument); })) {
    return fail(std::string(kLaunchArgumentsMessage));
  }
  if (tracker.starter == nullptr) return fail("the process start is not available");

  platform::ProcessStart start{*program, std::move(*arguments), executable_folder(*program)};
  auto pid = tracker.starter->start_process(start);
  if (!pid) return fail(std::move(pid).error());

  stamp_manual_launch(tracker, id);
  prune_pending_launches(tracker);
  tracker.pending_launches[std::string(id)] = {*pid, tracker.clock->monotonic()};
  return ok();
}

bool launch_in_progress(const tracker::Tracker& tracker, std::string_view id) {
  const auto entry = tracker.pending_launches.find(std::string(id));
  if (entry == tracker.pending_launches.end()) return false;
  const auto age = launch_age(entry->second, tracker.clock->monotonic());
  return !age || *age < kLaunchGuardSeconds;
}

void prune_pending_launches(tracker::Tracker& tracker) {
  const auto now = tracker.clock->monotonic();
  const int64_t lifetime = tracker::kPendingLaunchLifetime.count();
  std::erase_if(tracker.pending_launches, [&](const auto& entry) {
    const auto age = launch_age(entry.second, now);
    return age && *age >= lifetime;
  });
}

namespace bodies {

Status launch_application(tracker::TrackerMutex& mutex, std::string id) {
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  tracker::Tracker& tracker = **guard;
  const auto& running = tracker.live.running;
  if (std::find(running.begin(), running.end(), id) != running.end()) {
    return fail(std::string(kAlreadyRunning));
  }
  if (launch_in_progress(tracker, id)) return fail(std::string(kLaunchInProgress));
  return spawn_application(tracker, id);
}

Result<std::string> activate_application(tracker::TrackerMutex& mutex, std::string id) {
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  tracker::Tracker& tracker = **guard;
  auto present = application_in_library(tracker.connection, id);
  if (!present) return fail(std::move(present).error());
  if (!*present) return fail(std::string(kApplicationUnavailable));

  // This application alone is looked for, also when its time is not tracked.
  auto rules = tracker::load_process_rules(tracker.connection);
  if (!rules) return fail(std::move(rules).error());
  for (auto& rule : *rules) rule.tracked = rule.application_id == id;
  auto observation = windows_host::observe_host(*rules, *tracker.host);
  if (!observation) return fail(std::move(observation).error());

  const auto running = observation->running.find(id);
  if (running != observation->running.end()) {
    CUTLOOM_TRY(windows_host::activate_app_window(running->second.process_ids, *tracker.host));
    worksets::record_launcher_recent(tracker.connection, *tracker.clock, worksets::kRecentApp, id);
    return std::string("focused");
  }
  // A just-started application that has not shown up yet is not started twice.
  if (launch_in_progress(tracker, id)) return fail(std::string(kLaunchInProgress));
  CUTLOOM_TRY(spawn_application(tracker, id));
  worksets::record_launcher_recent(tracker.connection, *tracker.clock, worksets::kRecentApp, id);
  return std::string("started");
}

}  // namespace bodies

}  // namespace cutloom::library
