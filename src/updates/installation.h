// Installation: the one update state of a run, registered in the shell's state registry
// by the run routine before setup (desktop/update_state.h), with the deferral that holds
// the main window back while the start-up phase runs.
//
// Its six parts sit behind one state mutex that is held only to copy values in or out,
// never across a wait, an event or another lock. Beside it stand the check lock (one
// update check with its recording and announcement at a time) and the install lock (one
// download and installation at a time); they guard the order of work, not data. Callers
// take those two themselves; nothing here takes them.
//
// Callers: the start-up flow and the announcements (any runtime thread), show_main_window
// (through the deferral, any thread), the two status commands (event loop). Nothing
// throws.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"
#include "shell/app.h"
#include "updates/update_records.h"

namespace cutloom::updates {

class Installation {
 public:
  struct Recorded {
    UpdateStatus status;
    std::optional<std::string> to_announce;
  };

  // After a successful check: what it offered (or none) becomes `release`, `checked`
  // becomes true, and a version not announced just before is handed back to announce.
  Recorded record_release(std::optional<Release> offered);

  // True while the start-up phase runs; then `route` (when given) is remembered.
  bool defer_main_route(const std::optional<std::string>& route);

  UpdateStatus status() const;
  std::optional<StartupProgress> startup_progress() const;
  void set_startup_progress(std::optional<StartupProgress> progress);

  // Ends the start-up phase: no progress, `startup_failed` replaced, the remembered
  // route taken out. Gives the status and the route.
  std::pair<UpdateStatus, std::optional<std::string>> end_startup_phase(bool failed);

  std::mutex& check_lock() { return check_lock_; }
  std::mutex& install_lock() { return install_lock_; }

 private:
  UpdateStatus status_locked() const;

  mutable std::mutex mutex_;
  std::optional<StartupProgress> startup_progress_;
  std::optional<Release> release_;
  bool checked_ = false;
  bool startup_failed_ = false;
  std::optional<std::string> pending_route_;
  std::optional<std::string> announced_version_;

  std::mutex check_lock_;
  std::mutex install_lock_;
};

// Stores the progress and tells the startup window (a failure to tell it is ignored).
void set_startup_progress(shell::App& app, Installation& installation,
                          const StartupProgress& progress);

namespace bodies {

// Command bodies; the command table guards them to "main" and "startup".
UpdateStatus desktop_update_status(Installation& installation);
std::optional<StartupProgress> startup_update_progress(Installation& installation);

}  // namespace bodies
}  // namespace cutloom::updates
