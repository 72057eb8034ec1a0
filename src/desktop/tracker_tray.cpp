#include "desktop/tracker_tray.h"

#include <system_error>
#include <thread>

#include "common/error_line.h"
#include "projects/active_project.h"
#include "recovery/backups.h"
#include "tracker/settings_changes.h"
#include "tracker/tracker_loop.h"

namespace cutloom::desktop {
namespace {

// The caller must hold the tracker lock. The active project comes from the tracker's cached value,
// the recent ones from the database.
Result<TrayProjects> read_tray_projects(tracker::Tracker& tracker) {
  auto recent = projects::list_recent_projects(tracker.connection);
  if (!recent) return fail(std::move(recent).error());
  TrayProjects out{tracker.cached_active_project, {}};
  for (auto& project : *recent) {
    out.recent.push_back(TrayProject{std::move(project.id), std::move(project.name)});
  }
  return out;
}

}  // namespace

TrayStatusInput tray_status_input(const tracker::Tracker& tracker) {
  TrayStatusInput input;
  input.tracking = tracker.settings.tracking;
  input.paused = tracker.settings.paused;
  input.pause_until = tracker.settings.pause_until;
  input.available = tracker.live.available;
  input.foreground_name = tracker.live.foreground_name;
  input.current_seconds = tracker.live.current_seconds;
  input.idle = tracker.live.idle;
  input.running_count = tracker.live.running.size();
  return input;
}

void TrackerTraySink::collect(tracker::Tracker& tracker) {
  reading_.status_text = tray_status_text(tray_status_input(tracker));
  auto today = today_tracked_seconds(tracker.connection, clock_.unix_seconds());
  reading_.today_seconds = today ? std::optional<std::int64_t>(*today) : std::nullopt;
  reading_.paused = tracker.settings.paused;
  reading_.tracking = tracker.settings.tracking;
  auto projects = read_tray_projects(tracker);
  reading_.projects = projects ? std::optional<TrayProjects>(std::move(*projects)) : std::nullopt;
}

void TrackerTraySink::apply() {
  shell::App* app = loop_side_->handles.app;
  if (app == nullptr) return;
  app->post_to_loop(
      [side = loop_side_, reading = reading_] { side->refresher.apply(side->handles, reading); });
}

Status TrackerTraySink::notify(const shell::Notification& notification) {
  shell::App* app = loop_side_->handles.app;
  if (app == nullptr) return fail("no shell");
  app->post_to_loop([app, notification] {
    if (auto shown = app->notify(notification); !shown) {
      write_error_line("Unassigned notification: ", shown.error());
    }
  });
  return ok();
}

std::shared_ptr<TrayServices> tracker_tray_services(tracker::TrackerMutex& mutex,
                                                    const Clock& clock,
                                                    std::vector<std::uint8_t> icon_png,
                                                    projects::bodies::RecordRecent record_recent) {
  auto services = std::make_shared<TrayServices>();
  services->read_projects = [&mutex]() -> Result<TrayProjects> {
    auto guard = tracker::lock_tracker(mutex);
    if (!guard) return fail(guard.error());
    return read_tray_projects(**guard);
  };
  services->toggle_pause = [&mutex]() -> Status {
    auto guard = tracker::lock_tracker(mutex);
    if (!guard) return fail(guard.error());
    auto changed = tracker::toggle_pause(**guard);
    if (!changed) return fail(changed.error());
    return ok();
  };
  services->pause_for = [&mutex](int minutes) -> Status {
    auto guard = tracker::lock_tracker(mutex);
    if (!guard) return fail(guard.error());
    auto changed = tracker::pause_for(**guard, static_cast<std::uint32_t>(minutes));
    if (!changed) return fail(changed.error());
    return ok();
  };
  services->select_project = [&mutex, record_recent = std::move(record_recent)](
                                 const std::optional<std::string>& project_id) -> Status {
    return projects::bodies::select_project(mutex, project_id, record_recent);
  };
  services->start_tracker_loop = [&mutex, &clock](TrayHandles handles) -> Status {
    auto sink = std::make_shared<TrackerTraySink>(std::move(handles), clock);
    try {
      std::thread([&mutex, &clock, sink] {
        tracker::run_tracker_loop(mutex, *sink, clock);
      }).detach();
    } catch (const std::system_error& error) {
      return fail(recovery::os_error_text(error.code()));
    }
    return ok();
  };
  services->icon_png = std::move(icon_png);
  return services;
}

}  // namespace cutloom::desktop
