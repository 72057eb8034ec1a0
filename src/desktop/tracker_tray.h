// The tray over the tracker: the TraySink that the tracker thread feeds each round (texts
// collected under the tracker lock, applied to the menu after it was released), the
// tray's actions on the registered tracker, and the start of the tracker thread.
//
// Built by setup on the event-loop thread; the sink then belongs to the tracker thread.
// The actions take the tracker lock themselves (lock_tracker). The tracker thread never
// waits for the event loop: apply() and notify() post their work onto it and return, so a
// busy or stalled loop delays the tray's texts but never a tick.
#pragma once

#include <memory>
#include <vector>

#include "common/clock.h"
#include "desktop/tray.h"
#include "tracker/tracker.h"
#include "tracker/tray_sink.h"

namespace cutloom::desktop {

// The status text's inputs from the tracker's settings and live status.
TrayStatusInput tray_status_input(const tracker::Tracker& tracker);

class TrackerTraySink final : public tracker::TraySink {
 public:
  TrackerTraySink(TrayHandles handles, const Clock& clock)
      : loop_side_(std::make_shared<LoopSide>(std::move(handles))), clock_(clock) {}

  void collect(tracker::Tracker& tracker) override;
  // Posts the reading to the loop, where the refresher applies what changed.
  void apply() override;
  // Posts the notification; a failure to show it is written on the loop as
  // "Unassigned notification: " and the shell's text. Fails only without a shell.
  Status notify(const shell::Notification& notification) override;

  const TrayReading& last_reading() const { return reading_; }

 private:
  // What only the event-loop thread touches once the thread runs.
  struct LoopSide {
    explicit LoopSide(TrayHandles made) : handles(std::move(made)) {}
    TrayHandles handles;
    TrayRefresher refresher;
  };

  std::shared_ptr<LoopSide> loop_side_;
  const Clock& clock_;
  TrayReading reading_;
};

// The tray's services over the registered tracker; `start_tracker_loop` starts the
// (never joined) tracker thread.
std::shared_ptr<TrayServices> tracker_tray_services(tracker::TrackerMutex& mutex,
                                                    const Clock& clock,
                                                    std::vector<std::uint8_t> icon_png);

}  // namespace cutloom::desktop
