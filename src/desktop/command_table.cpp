// The commands of the program. A command joins here together with its body: one
// declaration naming its kind, injected values, arguments (in reading order) and guard.
#include "desktop/command_table.h"

#include "account/account_commands.h"
#include "catalog/catalog.h"
#include "commands/channel.h"
#include "desktop/launcher_commands.h"
#include "desktop/palette_commands.h"
#include "desktop/quick_windows.h"
#include "desktop/window_rules.h"
#include "json/record.h"
#include "library_ops/detection.h"
#include "library_ops/launching.h"
#include "library_ops/library_edits.h"
#include "overview/overview.h"
#include "projects/export.h"
#include "projects/project_commands.h"
#include "projects/workspace.h"
#include "recents/launcher_recents.h"
#include "recovery/recovery_commands.h"
#include "session_projects/session_projects.h"
#include "tracker/session_edits.h"
#include "tracker/tracker_commands.h"
#include "updates/installation.h"
#include "updates/update_commands.h"
#include "worksets/palette_data.h"
#include "worksets/workset_run.h"
#include "worksets/worksets.h"

namespace cutloom::desktop {

namespace {

using namespace json::kind;
using namespace commands;
using tracker::TrackerMutex;
namespace bodies = tracker::bodies;

}  // namespace

// The returned callable captures nothing: the project body that calls it passes a connection, and
// the recent item is recorded through that connection with the system clock. select_project and
// continue_project below both use it.
projects::bodies::RecordRecent launcher_recents() {
  return [](database::Connection& db, std::string_view kind, std::string_view id) {
    worksets::record_launcher_recent(db, system_clock(), kind, id);
  };
}

commands::CommandTable built_in_commands() {
  CommandTable table;
  table.add(sync_command("categories", catalog::categories));
  table.add(blocking_command("library", bodies::library, state<TrackerMutex>()));
  table.add(blocking_command("session_history", bodies::session_history, state<TrackerMutex>(),
                             arg<Record<tracker::SessionFilter>>("filter")));
  table.add(sync_command("save_settings", bodies::save_settings, state<TrackerMutex>(),
                         arg<Record<Settings>>("settings")));
  table.add(sync_command("toggle_pause", bodies::toggle_pause, state<TrackerMutex>()));
  table.add(
      sync_command("pause_for", bodies::pause_for, state<TrackerMutex>(), arg<U32>("minutes")));
  table.add(sync_command("prepare_unassigned_session", bodies::prepare_unassigned_session,
                         state<TrackerMutex>(), arg<I64>("id")));
  table.add(sync_command("dismiss_unassigned_session", bodies::dismiss_unassigned_session,
                         state<TrackerMutex>(), arg<I64>("id")));
  table.add(sync_command("edit_session", tracker::edit_session, state<TrackerMutex>(),
                         arg<I64>("id"), arg<OptionalI64>("expectedEditId"),
                         arg<tracker::EditArgument>("edit")));
  table.add(blocking_command("backup_status", recovery::bodies::backup_status_task,
                             state<recovery::Recovery>()));
  table.add(blocking_command("backup_database", recovery::bodies::backup_database_task,
                             state<recovery::Recovery>(), path_arg<Text>("path")));
  table.add(blocking_command("restore_backup", recovery::bodies::restore_backup_task,
                             state<recovery::Recovery>(), state<TrackerMutex>(),
                             arg<OptionalText>("id"), path_arg<OptionalText>("path")));
  table.add(sync_command("open_launcher", desktop::open_launcher, app()));
  table.add(sync_command("open_switcher", desktop::open_switcher, app()));
  table.add(sync_command("close_launcher", desktop::close_launcher, app()));
  table.add(sync_command("close_switcher", desktop::close_switcher, app()));
  table.add(sync_command("set_global_shortcut", desktop::set_global_shortcut, state<TrackerMutex>(),
                         app(), arg<Text>("shortcut"), arg<OptionalBool>("launcher")));
  // Library, launching and worksets.
  namespace library_bodies = library::bodies;
  table.add(sync_command("save_application", library_bodies::save_application,
                         state<TrackerMutex>(), arg<Record<library::ApplicationInput>>("input")));
  table.add(sync_command("pin_application", library_bodies::pin_application, state<TrackerMutex>(),
                         arg<Text>("id"), arg<Bool>("pinned")));
  table.add(sync_command("remove_application", library_bodies::remove_application,
                         state<TrackerMutex>(), arg<Text>("id")));
  table.add(sync_command("repair_application", library_bodies::repair_application,
                         state<TrackerMutex>(), arg<Text>("id"), path_arg<Text>("path")));
  table.add(sync_command("complete_onboarding", library_bodies::complete_onboarding,
                         state<TrackerMutex>()));
  table.add(sync_command("add_detected", library_bodies::add_detected, state<TrackerMutex>(),
                         arg<json::kind::RecordArray<library::Candidate>>("candidates"),
                         arg<OptionalBool>("pin")));
  table.add(sync_command("launch_application", library_bodies::launch_application,
                         state<TrackerMutex>(), arg<Text>("id")));
  table.add(sync_command("activate_application", library_bodies::activate_application,
                         state<TrackerMutex>(), arg<Text>("id")));
  table.add(sync_command("repair_from_launcher", desktop::repair_from_launcher, app(),
                         state<TrackerMutex>(), arg<Text>("id")));
  table.add(sync_command("save_workset", worksets::bodies::save_workset, state<TrackerMutex>(),
                         arg<Record<worksets::Input>>("input")));
  table.add(sync_command("remove_workset", worksets::bodies::remove_workset, state<TrackerMutex>(),
                         arg<Text>("id")));
  table.add(blocking_command("run_workset", worksets::execute_workset, state<TrackerMutex>(),
                             arg<Text>("id")));
  table.add(
      blocking_command("launcher_state", worksets::collect_launcher_state, state<TrackerMutex>()));
  table.add(sync_command("switcher_state", worksets::switcher_state, state<TrackerMutex>()));
  // Detection, through the program's registered file system and installed-program sources.
  table.add(blocking_command(
      "scan_applications",
      [](library::DetectionPorts& ports, std::optional<std::string> directory) {
        return library::scan_installed_applications(*ports.folders, *ports.sources, directory);
      },
      state<library::DetectionPorts>(), path_arg<OptionalText>("directory")));
  table.add(blocking_command(
      "find_replacement",
      [](library::DetectionPorts& ports, TrackerMutex& mutex, std::string id,
         std::optional<std::string> directory) {
        return library::bodies::find_replacement_for_app(mutex, *ports.folders, *ports.sources,
                                                         std::move(id), std::move(directory));
      },
      state<library::DetectionPorts>(), state<TrackerMutex>(), arg<Text>("id"),
      path_arg<OptionalText>("directory")));
  // Projects, reports and the overview. The closed days of the overview stay with the
  // table, which lives as long as the program; the cache is touched only under the
  // tracker lock. Whatever reads a cost that grows with the history (the overview's
  // first poll, a report, an export, the library and the history pages) runs on the
  // blocking pool, never on the event loop.
  auto cache = std::make_shared<projects::OverviewCache>();
  table.add(sync_command("save_project", projects::bodies::save_project, state<TrackerMutex>(),
                         arg<OptionalText>("id"), arg<Text>("name"), arg<Text>("client"),
                         arg<Record<projects::Pricing>>("pricing"), arg<OptionalText>("dueDate")));
  table.add(sync_command(
      "select_project",
      [](TrackerMutex& mutex, std::optional<std::string> id) {
        return projects::bodies::select_project(mutex, std::move(id), launcher_recents());
      },
      state<TrackerMutex>(), arg<OptionalText>("id")));
  table.add(sync_command("set_project_archived", projects::bodies::set_project_archived,
                         state<TrackerMutex>(), arg<Text>("id"), arg<Bool>("archived")));
  table.add(sync_command("save_project_workspace", projects::bodies::save_project_workspace,
                         state<TrackerMutex>(), arg<Text>("id"),
                         arg<Record<projects::Workspace>>("workspace")));
  table.add(sync_command(
      "continue_project",
      [](TrackerMutex& mutex, shell::App& app, std::string id) {
        return projects::bodies::continue_project(
            mutex, std::move(id),
            [&app](const std::string& path) { return shell_open_path(app, path); },
            launcher_recents());
      },
      state<TrackerMutex>(), commands::app(), arg<Text>("id")));
  table.add(sync_command(
      "open_project_folder",
      [](TrackerMutex& mutex, shell::App& app, std::string id, projects::WorkspaceFolder folder) {
        return projects::bodies::open_project_folder(
            mutex, std::move(id), folder,
            [&app](const std::string& path) { return shell_open_path(app, path); });
      },
      state<TrackerMutex>(), commands::app(), arg<Text>("id"),
      arg<Enum<projects::WorkspaceFolder>>("folder")));
  table.add(blocking_command(
      "overview",
      [cache](shell::App& app, TrackerMutex& mutex) {
        return projects::bodies::overview(mutex, *cache, [&app](const std::string& shortcut) {
          return is_shortcut_registered(app, shortcut);
        });
      },
      commands::app(), state<TrackerMutex>()));
  table.add(blocking_command(
      "project_report",
      [cache](TrackerMutex& mutex, std::string id, int64_t from, int64_t to) {
        return projects::bodies::project_report(mutex, *cache, std::move(id), from, to);
      },
      state<TrackerMutex>(), arg<Text>("id"), arg<I64>("from"), arg<I64>("to")));
  table.add(blocking_command("export_project", projects::export_project_worker,
                             state<TrackerMutex>(), arg<Text>("id"), arg<I64>("from"),
                             arg<I64>("to"), path_arg<Text>("path")));
  table.add(blocking_command("save_project_pdf", projects::save_project_pdf_worker,
                             path_arg<Text>("path"),
                             large_bytes_arg("bytes", projects::kMaxPdfBytes)));
  table.add(sync_command("session_project_spans", session_projects::bodies::session_project_spans,
                         state<TrackerMutex>(), arg<I64>("id")));
  table.add(sync_command("transfer_session_time", session_projects::bodies::transfer_session_time,
                         state<TrackerMutex>(), arg<I64>("id"),
                         arg<Record<session_projects::Transfer>>("transfer")));

  // The site account link: the account bodies wait for the pending lock, the credential
  // store and the site, so they run on the blocking pool, never on a task worker.
  static_assert(account::kAccountWindowGuard == kAccountGuardText);
  using account::Account;
  using AccountRef = std::reference_wrapper<Account>;
  const auto guarded_account = [&table](std::string name, auto body) {
    table.add(blocking_command(
                  name,
                  [body](CallingWindow window, AccountRef account) {
                    return body(window.label, account);
                  },
                  window(), state<Account>())
                  .guarded("main", std::string(kAccountGuardText)));
  };
  guarded_account("account_connection", account::account_connection);
  guarded_account("account_begin", account::account_begin);
  guarded_account("account_status", account::account_status);
  guarded_account("account_sign_out", account::account_sign_out);
  table.add(blocking_command(
                "account_open_browser",
                [](CallingWindow window, std::reference_wrapper<shell::App> app, bool profile) {
                  return account::account_open_browser(window.label, app, profile);
                },
                window(), app(), arg<Bool>("profile"))
                .guarded("main", std::string(kAccountGuardText)));
  table.add(sync_command(
                "open_slopeforge_download",
                [](CallingWindow window, std::reference_wrapper<shell::App> app) {
                  return account::open_slopeforge_download(window.label, app);
                },
                window(), app())
                .guarded("main", std::string(kAccountGuardText)));
  // Self-update: the state the main window's update controls and the startup page read.
  table.add(sync_command(
                "desktop_update_status",
                [](CallingWindow, updates::Installation& installation) {
                  return updates::bodies::desktop_update_status(installation);
                },
                window(), state<updates::Installation>())
                .guarded("main", std::string(kUpdateGuardText)));
  table.add(sync_command(
                "startup_update_progress",
                [](CallingWindow,
                   updates::Installation& installation) -> std::optional<json::OrderedValue> {
                  auto progress = updates::bodies::startup_update_progress(installation);
                  if (!progress) return std::nullopt;
                  return updates::startup_progress_json(*progress);
                },
                window(), state<updates::Installation>())
                .guarded("startup", std::string(kStartupGuardText)));
  // A check waits for the check lock and then the site, an installation for a whole
  // download: both run on the blocking pool, so that no task worker waits with them.
  table.add(blocking_command(
                "check_desktop_update",
                [](CallingWindow, shell::App& app, updates::Installation& installation,
                   updates::UpdateFlow& flow) {
                  return updates::bodies::check_desktop_update(app, installation, flow);
                },
                window(), commands::app(), state<updates::Installation>(),
                state<updates::UpdateFlow>())
                .guarded("main", std::string(kUpdateGuardText)));
  // Installing from the settings page: the download's reports go to the page's channel
  // as they come, without waiting for the event loop.
  table.add(
      blocking_command(
          "install_desktop_update",
          [](CallingWindow, shell::App&, updates::Installation& installation,
             updates::UpdateFlow& flow, std::string version, ChannelSender progress) {
            return updates::bodies::install_desktop_update(
                installation, flow, version, [progress](const updates::DownloadProgress& report) {
                  progress.send(shell::Payload::parse(updates::encode_download_progress(report)));
                });
          },
          window(), commands::app(), state<updates::Installation>(), state<updates::UpdateFlow>(),
          arg<Text>("version"), channel("progress"))
          .guarded("main", std::string(kUpdateGuardText)));
  return table;
}

}  // namespace cutloom::desktop
