// The program: one instance per user, the configuration built on a thread with an
// 8 MiB stack, the GTK shell with its four hidden windows, setup, and the event loop
// until the tray's exit. Fatal start-up failures write one line and end with code 101.
//
// The process ends with _exit once the loop is over: other threads (the tracker, the
// task runtime) may still run, and static destructors must not run under them.
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/error_line.h"
#include "config/app_config.h"
#include "database/store.h"
#include "desktop/quick_windows.h"
#include "desktop/setup.h"
#include "desktop/tray.h"
#include "desktop/window_rules.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/single_instance.h"

namespace {

using namespace cutloom;

[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

[[noreturn]] void fatal(const std::string& message) {
  write_error_line("", message);
  end_process(desktop::kFatalExitCode);
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
Result<config::Context> build_context_on_large_stack() {
  struct Job {
    Result<config::Context> result = fail("not built");
  } job;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, 8u << 20) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_t thread;
  int created = pthread_create(
      &thread, &attributes,
      +[](void* data) -> void* {
        static_cast<Job*>(data)->result = config::build_app_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

// The tray icon is the front end's own icon file among the embedded pages.
std::vector<std::uint8_t> embedded_icon(const shell::EmbeddedAssetTable& table) {
  for (const auto& asset : table.assets) {
    if (asset.mime_type == "image/png" && asset.path.starts_with("/assets/icon")) {
      if (auto bytes = shell::decompress_asset(asset)) return {bytes->begin(), bytes->end()};
    }
  }
  return {};
}

// The store connection between opening it and handing it to the tracker.
struct OpenedStore {
  std::optional<database::Connection> connection;
};

desktop::SetupSteps program_steps(const config::Context& context,
                                  const shell::EmbeddedAssetTable& assets) {
  desktop::SetupSteps steps;
  // TODO(account): build_account_state and restore_account once the account link lands.
  steps.data_folder = [identifier = context.config.identifier] {
    return config::local_data_folder(identifier);
  };
  auto store = std::make_shared<OpenedStore>();
  steps.open_store = [store](shell::App&, const std::filesystem::path& database) -> Status {
    auto opened = database::open_store(database.string());
    if (!opened) return fail(opened.error());
    store->connection = std::move(*opened);
    return ok();
  };
  // TODO(tracker): open_tracker over the connection, registered behind its mutex; the
  // saved shortcuts then come from its settings. Until then the defaults are used.
  steps.open_tracker = [](shell::App&) -> Result<desktop::SavedShortcuts> {
    return desktop::SavedShortcuts{"Ctrl+Alt+K", "Ctrl+K"};
  };
  auto icon = embedded_icon(assets);
  steps.build_tray = [icon](shell::App& app) {
    auto services = std::make_shared<desktop::TrayServices>();
    // TODO(tracker): the project query, pause bodies, project selection and the tracker
    // thread (run_tracker_loop with the handles and a TrayRefresher).
    services->read_projects = [] { return Result<desktop::TrayProjects>(desktop::TrayProjects{}); };
    services->icon_png = icon;
    return desktop::build_tray(app, services);
  };
  // TODO(backups): spawn_backup_scheduler; TODO(updates): begin_startup_update.
  return steps;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);

  // A second start hands over to the running one and ends.
  shell::SingleInstance instance;
  std::error_code cwd_error;
  shell::HandOver hand_over{arguments, std::filesystem::current_path(cwd_error).string()};
  auto runtime = shell::SingleInstance::runtime_folder();
  bool guarded = false;
  if (runtime) {
    auto role = instance.acquire(*runtime, std::string(config::kIdentifier), hand_over);
    if (role && *role == shell::SingleInstance::Role::kHandedOver) end_process(0);
    if (!role) write_error_line("Single instance: ", role.error());
    guarded = role.has_value();
  } else {
    write_error_line("Single instance: ", runtime.error());
  }

  auto context = build_context_on_large_stack();
  if (!context) fatal("the generated context failed during creation: " + context.error());

  const std::string failed = std::string(desktop::kInitializationFailed) + ": ";
  if (!gtk_init_check(&argc, &argv)) fatal(failed + "cannot open the display");

  shell::GtkShellOptions options;
  options.context = *context;
  options.assets = &shell::embedded_asset_table();
  options.window_event_rule = desktop::handle_window_event;
#ifdef CUTLOOM_DEVELOPMENT
  options.development_origin = context->config.development_url;
#endif
  auto made = shell::GtkApp::create(std::move(options));
  if (!made) fatal(failed + made.error());
  shell::GtkApp& app = **made;

  // TODO(commands): the command bridge (permission check, table, runtime); until it is
  // wired only the shell's own commands answer.
  app.set_command_entry([&app](const std::string& window, const std::string& command,
                               const std::string& args, shell::PageAnswerFn answer) {
    if (!shell::is_shell_command(command)) {
      answer(false, nlohmann::json("Command " + command + " not found").dump());
      return;
    }
    app.serve_shell_command(window, command, nlohmann::json::parse(args, nullptr, false), std::move(answer));
  });
  if (guarded) {
    app.watch_single_instance(instance, [](shell::App& handle, const shell::HandOver& second) {
      desktop::on_second_instance(handle, second.arguments, second.working_directory);
    });
  }

  auto steps = program_steps(*context, shell::embedded_asset_table());
  if (auto set_up = desktop::setup_app(app, steps, arguments); !set_up) fatal(failed + set_up.error());

  int code = app.run([&steps](shell::App& handle, bool) {
    desktop::handle_run_event(handle, steps, desktop::RunEvent::kExit);
  });
  end_process(code);
}
