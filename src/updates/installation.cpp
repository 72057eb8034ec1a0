/*
 * Keeps a run's update state behind one mutex and hands out copies. A stored start-up progress
 * doubles as the sign that the start-up phase is running: while it is present, main-window routes
 * are held back, and ending the phase clears it and releases the last route.
 */
#include "updates/installation.h"

namespace cutloom::updates {

Installation::Recorded Installation::record_release(std::optional<Release> offered) {
  std::lock_guard lock(mutex_);
  Recorded recorded;
  // Offers of 1.1, 1.1, none and 1.1 announce once, since an empty offer leaves the remembered
  // version alone.
  if (offered && announced_version_ != offered->version) {
    announced_version_ = offered->version;
    recorded.to_announce = offered->version;
  }
  release_ = std::move(offered);
  checked_ = true;
  recorded.status = status_locked();
  return recorded;
}

bool Installation::defer_main_route(const std::optional<std::string>& route) {
  std::lock_guard lock(mutex_);
  if (!startup_progress_) return false;
  // A call without a route keeps the earlier one; a later route replaces it.
  if (route) pending_route_ = route;
  return true;
}

UpdateStatus Installation::status() const {
  std::lock_guard lock(mutex_);
  return status_locked();
}

// The caller holds mutex_, which is not recursive.
UpdateStatus Installation::status_locked() const { return {release_, checked_, startup_failed_}; }

std::optional<StartupProgress> Installation::startup_progress() const {
  std::lock_guard lock(mutex_);
  return startup_progress_;
}

void Installation::set_startup_progress(std::optional<StartupProgress> progress) {
  std::lock_guard lock(mutex_);
  startup_progress_ = std::move(progress);
}

// Under one lock, a concurrent route is either returned here or turned down by defer_main_route.
std::pair<UpdateStatus, std::optional<std::string>> Installation::end_startup_phase(bool failed) {
  std::lock_guard lock(mutex_);
  startup_progress_.reset();
  startup_failed_ = failed;
  auto route = std::exchange(pending_route_, std::nullopt);
  return {status_locked(), std::move(route)};
}

void set_startup_progress(shell::App& app, Installation& installation,
                          const StartupProgress& progress) {
  installation.set_startup_progress(progress);
  if (auto window = app.window("startup")) {
    (void)window->emit("startup-update-progress", startup_progress_json(progress));
  }
}

namespace bodies {

UpdateStatus desktop_update_status(Installation& installation) { return installation.status(); }

std::optional<StartupProgress> startup_update_progress(Installation& installation) {
  return installation.startup_progress();
}

}  // namespace bodies
}  // namespace cutloom::updates
