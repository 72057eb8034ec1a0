#include "updates/startup_flow.h"

#include "common/error_line.h"
#include "shell/state_registry.h"

namespace cutloom::updates {
namespace {

void tell_main_window(shell::App& app, const UpdateStatus& status) {
  if (auto main = app.window("main"))
    (void)main->emit("desktop-update-status", update_status_json(status));
}

void announce_version(shell::App& app, const std::string& version) {
  shell::Notification notification{std::string(kNotificationTitle),
                                   "Доступна версия " + version + ".",
                                   nlohmann::json{{"feature", "desktop-update"}}};
  if (auto shown = app.notify(notification); !shown)
    write_error_line("Desktop update notification: ", shown.error());
}

// The installation of the start-up phase; true when it failed.
bool install_at_startup(shell::App& app, Installation& installation, const OfferedRelease& release,
                        const UpdateFlow& flow) {
  // Held for the whole installation, so install_desktop_update, which only tries this lock,
  // refuses at once meanwhile.
  std::lock_guard install(installation.install_lock());
  auto failure = flow.install(release, [&](const DownloadProgress& progress) {
    set_startup_progress(app, installation, StartupProgress::updating(release.version, progress));
  });
  if (failure.empty()) return false;
  write_error_line("Startup update: ", failure);
  return true;
}

void end_startup_phase(shell::App& app, Installation& installation, bool failed,
                       const UpdateFlow& flow) {
  // The phase ends in Installation first, because the status and route it returns are what the
  // main window is told and shown with.
  auto [status, route] = installation.end_startup_phase(failed);
  if (auto startup = app.window("startup")) (void)startup->destroy();
  tell_main_window(app, status);
  flow.show_main_window(app, route);
}

}  // namespace

Result<std::optional<OfferedRelease>> announce_update(std::chrono::milliseconds limit,
                                                      shell::App& app, Installation& installation,
                                                      const UpdateFlow& flow) {
  std::lock_guard check(installation.check_lock());
  auto offered = CUTLOOM_TRY(flow.check(limit));
  std::optional<Release> release;
  if (offered) release = offered->release();
  // Reached only after a successful check: a failed one has already returned and leaves the
  // recorded status as it was. An empty release is recorded too.
  auto recorded = installation.record_release(release);
  tell_main_window(app, recorded.status);
  if (recorded.to_announce) announce_version(app, *recorded.to_announce);
  return offered;
}

void startup_update_task(shell::App& app, bool with_window, const UpdateFlow& flow) {
  auto* installation = app.state().try_get<Installation>();
  if (installation == nullptr) return;
  auto first = announce_update(with_window ? flow.first_limit_with_window : flow.limit, app,
                               *installation, flow);
  if (with_window) {
    bool failed = false;
    if (first && *first) failed = install_at_startup(app, *installation, **first, flow);
    end_startup_phase(app, *installation, failed, flow);
    // A first check that failed, perhaps only on the 4-second limit, is repeated with the
    // 12-second one now that the main window is up. Without a startup window the next try waits a
    // full period, 1800 * 1000 ms or 30 minutes.
    if (!first) (void)announce_update(flow.limit, app, *installation, flow);
  }
  while (flow.wait(flow.period)) (void)announce_update(flow.limit, app, *installation, flow);
}

Status begin_startup_update(shell::App& app, bool show_startup_window, const UpdateFlow& flow) {
  auto* installation = app.state().try_get<Installation>();
  auto startup = app.window("startup");
  if (show_startup_window && startup != nullptr && installation != nullptr) {
    installation->set_startup_progress(StartupProgress::checking());
    (void)startup->show();
    (void)startup->set_focus();
    return flow.spawn([&app, flow] { startup_update_task(app, true, flow); });
  }
  // The startup window is destroyed, never closed: a close request would only be refused.
  if (startup != nullptr) (void)startup->destroy();
  if (show_startup_window) flow.show_main_window(app, std::nullopt);
  return flow.spawn([&app, flow] { startup_update_task(app, false, flow); });
}

}  // namespace cutloom::updates
