// The commands of the program. A command joins here together with its body: one
// declaration naming its kind, injected values, arguments (in reading order) and guard.
#include "desktop/command_table.h"

#include "account/account_commands.h"
#include "catalog/catalog.h"
#include "desktop/palette_commands.h"
#include "recovery/recovery_commands.h"
#include "tracker/session_edits.h"
#include "tracker/tracker_commands.h"

namespace cutloom::desktop {

namespace {

using namespace json::kind;
using namespace commands;
using tracker::TrackerMutex;
namespace bodies = tracker::bodies;

}  // namespace

commands::CommandTable built_in_commands() {
  CommandTable table;
  table.add(sync_command("categories", catalog::categories));
  table.add(sync_command("library", bodies::library, state<TrackerMutex>()));
  table.add(sync_command("session_history", bodies::session_history, state<TrackerMutex>(),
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
  table.add(sync_command("open_slopeforge_download", account::open_slopeforge_download, app()));
  return table;
}

}  // namespace cutloom::desktop
