// The tray over the tracker: the TraySink that the tracker thread feeds each round (texts
// collected under the tracker lock, applied to the menu after it was released), the
// tray's actions on the registered tracker, and the start of the tracker thread.
//
// Built by setup on the event-loop thread; the sink then belongs to the tracker thread.
// The actions take the tracker lock themselves (lock_tracker).
#pragma once

#include <memory>
#include <vector>

#include "common/clock.h"
#include "desktop/tray.h"
#include "projects/project_commands.h"
#include "tracker/tracker.h"
#include "tracker/tray_sink.h"

namespace cutloom::desktop {

// The status text's inputs from the tracker's settings and live status.
TrayStatusInput tray_status_input(const tracker::Tracker& tracker);

class TrackerTraySink final : public tracker::TraySink {
 public:
  TrackerTraySink(TrayHandles handles, const Clock& clock)
      : handles_(std::move(handles)), clock_(clock) {}

  void collect(tracker::Tracker& tracker) override;
  void apply() override;
  Status notify(const shell::Notification& notification) override;

  const TrayReading& last_reading() const { return reading_; }

 private:
  TrayHandles handles_;
  const Clock& clock_;
  TrayReading reading_;
  TrayRefresher refresher_;
};

// The tray's services over the registered tracker; `start_tracker_loop` starts the
// (never joined) tracker thread. The project items select through the select_project
// body, which stamps the launcher recents with `record_recent`.
std::shared_ptr<TrayServices> tracker_tray_services(
    tracker::TrackerMutex& mutex, const Clock& clock, std::vector<std::uint8_t> icon_png,
    projects::bodies::RecordRecent record_recent = {});

}  // namespace cutloom::desktop
