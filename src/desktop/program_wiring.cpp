#include "desktop/program_wiring.h"

#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "common/error_line.h"
#include "config/app_config.h"
#include "database/store.h"
#include "desktop/account_step.h"
#include "desktop/command_table.h"
#include "desktop/tracker_tray.h"
#include "desktop/window_rules.h"
#include "library_ops/detection.h"
#include "recovery/backup_scheduler.h"
#include "recovery/backups.h"
#include "shell/state_registry.h"
#include "tracker/tracker.h"
#include "updates/install.h"
#include "updates/startup_flow.h"
#include "updates/update_check.h"

namespace cutloom::desktop {
namespace {

// The store connection between opening it and handing it to the tracker.
struct OpenedStore {
  std::optional<database::Connection> connection;
  std::string path;
};

tracker::TrackerMutex* registered_tracker(shell::App& app) {
  return app.state().try_get<tracker::TrackerMutex>();
}

}  // namespace

desktop::SetupSteps program_steps_over(ProgramPorts ports) {
  desktop::SetupSteps steps;
  steps.account = [credentials = ports.credentials](shell::App& app) {
    desktop::set_up_account(app, credentials());
  };
  steps.data_folder = std::move(ports.data_folder);
  steps.guard_store = std::move(ports.guard_store);
  auto store = std::make_shared<OpenedStore>();
  steps.open_store = [store](shell::App&, const std::filesystem::path& database) -> Status {
    auto opened = database::open_store(database.string());
    if (!opened) return fail(opened.error());
    store->connection = std::move(*opened);
    store->path = database.string();
    return ok();
  };
  // The ports live as long as the program, as the tracker and detection that use them:
  // the steps hold them.
  steps.open_tracker = [store, host = ports.host, starter = ports.starter, folders = ports.folders,
                        sources =
                            ports.sources](shell::App& app) -> Result<desktop::SavedShortcuts> {
    if (!store->connection) return fail("the store is not open");
    // The achievements' read of the whole history is left to a thread of its own below, so
    // that the tray does not wait for it.
    auto opened =
        tracker::open_tracker(std::move(*store->connection), *host, system_clock(), false);
    store->connection.reset();
    if (!opened) return fail(opened.error());
    opened->starter = starter.get();
    app.state().emplace<library::DetectionPorts>(folders.get(), sources.get());
    desktop::SavedShortcuts saved{opened->settings.global_shortcut,
                                  opened->settings.launcher_shortcut};
    app.state().emplace<tracker::TrackerMutex>(std::move(*opened));
    // Like the backup scheduler, a thread of its own that uses the tracker registered for
    // the program's life; it ends once the progress is in.
    try {
      std::thread([mutex = registered_tracker(app), path = store->path] {
        if (auto adopted = tracker::adopt_achievement_progress(*mutex, path); !adopted) {
          write_error_line("Achievements: ", adopted.error());
        }
      }).detach();
    } catch (const std::system_error& error) {
      return fail(recovery::os_error_text(error.code()));
    }
    return saved;
  };
  steps.recovery = [](shell::App& app, const std::filesystem::path& backups,
                      const std::filesystem::path& database) {
    app.state().emplace<recovery::Recovery>(backups, database);
    // Before the backup thread starts: no copy is being written yet.
    if (auto* registered = app.state().try_get<recovery::Recovery>()) {
      recovery::remove_abandoned_copies(*registered);
    }
  };
  steps.build_tray = [icon = std::move(ports.tray_icon)](shell::App& app) -> Status {
    auto* mutex = registered_tracker(app);
    if (mutex == nullptr) return fail("the tracker is not registered");
    return desktop::build_tray(app, desktop::tracker_tray_services(*mutex, system_clock(), icon,
                                                                   desktop::launcher_recents()));
  };
  steps.spawn_backup_scheduler = [](shell::App& app) -> Status {
    auto* mutex = registered_tracker(app);
    auto* backups = app.state().try_get<recovery::Recovery>();
    if (mutex == nullptr || backups == nullptr) return fail("the backup state is not registered");
    return recovery::spawn_backup_scheduler(*backups, *mutex, system_clock());
  };
  steps.begin_startup_update = [](shell::App& app, bool startup_window) {
    auto client = net::HttpClient::build({"Cutloom-Desktop/" + std::string(config::kVersion),
                                          std::chrono::milliseconds(5000), updates::kRequestLimit});
    auto* mutex = registered_tracker(app);
    if (!client || mutex == nullptr) {
      write_error_line("Startup update: ",
                       client ? "the tracker is not registered" : client.error());
      desktop::show_startup_or_main(app, startup_window);
      return ok();
    }
    updates::UpdateFlow flow;
    auto settings = updates::configured_updater();
    flow.check = [client = *client, settings](std::optional<std::chrono::milliseconds> limit) {
      return updates::check_for_update(*client, settings, limit);
    };
    flow.install = [client = *client, settings, mutex](const updates::OfferedRelease& release,
                                                       const updates::ProgressReport& report) {
      return updates::install_release(*client, settings, *mutex, release, report,
                                      updates::default_installer_hooks());
    };
    flow.show_main_window = desktop::show_main_window;
    // The task never ends and sleeps between its checks: a thread of its own, so that no
    // worker of the task runtime is held for half an hour at a time.
    flow.spawn = [](std::function<void()> task) -> Status {
      try {
        std::thread(std::move(task)).detach();
      } catch (const std::system_error& error) {
        return fail(recovery::os_error_text(error.code()));
      }
      return ok();
    };
    flow.wait = [](std::chrono::milliseconds interval) {
      std::this_thread::sleep_for(interval);
      return true;
    };
    // The settings page's commands check and install through the same flow.
    app.state().emplace<updates::UpdateFlow>(flow);
    return updates::begin_startup_update(app, startup_window, flow);
  };
  steps.close_tracker_on_exit = [](shell::App& app) {
    auto* mutex = registered_tracker(app);
    if (mutex == nullptr) return;
    auto guard = mutex->lock();
    if (!guard) return;
    (void)tracker::close_tracker_on_exit(**guard);
  };
  return steps;
}

}  // namespace cutloom::desktop
