// The program: one instance per user, the configuration built on a thread with an
// 8 MiB stack, the GTK shell with its four hidden windows, setup, and the event loop
// until the tray's exit (or SIGTERM/SIGINT/SIGHUP, which end it the same way, so a logout
// or a closed terminal closes the sessions "exit"). Fatal start-up failures write one line and end
// with code 101.
//
// The process ends with _exit once the loop is over: other threads (the tracker, the
// task runtime) may still run, and static destructors must not run under them.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error_line.h"
#include "config/app_config.h"
#include "desktop/command_entry.h"
#include "desktop/command_table.h"
#include "desktop/program_steps.h"
#include "desktop/second_starts.h"
#include "desktop/setup.h"
#include "desktop/update_state.h"
#include "desktop/window_rules.h"
#include "net/test_overrides.h"
#include "platform/linux/linux_host.h"
#include "platform/linux/shell_open_linux.h"
#include "platform/linux/single_instance_linux.h"
#include "shell/gtk/gtk_app.h"
#include "tracker/tracker.h"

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
  if (pthread_attr_init(&attributes) != 0 ||
      pthread_attr_setstacksize(&attributes, 8u << 20) != 0) {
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

// The end of the desktop session (SIGTERM), Ctrl+C (SIGINT) and the closing of the
// terminal that started us (SIGHUP) leave as the tray's exit item does. GLib delivers the
// signal on the loop, where exiting is safe.
void end_on_signals(shell::GtkApp& app) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // Started by nohup, which asks for the closed terminal to be ignored: so it stays.
    struct sigaction inherited {};
    if (signal == SIGHUP && sigaction(signal, nullptr, &inherited) == 0 &&
        inherited.sa_handler == SIG_IGN) {
      continue;
    }
    g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          static_cast<shell::GtkApp*>(data)->exit(0);
          return G_SOURCE_CONTINUE;
        },
        &app);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);

  // A second start hands over to the running one and ends. Without a guard the program
  // does not run: a second tracker would close the first one's sessions.
  static desktop::SecondStarts second_starts;
  std::error_code cwd_error;
  platform::SecondStart start{{arguments.begin() + 1, arguments.end()},
                              std::filesystem::current_path(cwd_error).string()};
  // Without a private runtime folder the guard lives in the user's own data folder, where
  // no other user can take its name first.
  auto data_folder = config::local_data_folder(config::kIdentifier);
  if (!data_folder) fatal("Single instance: " + data_folder.error());
  auto folder =
      platform::linux_host::single_instance_folder(std::getenv("XDG_RUNTIME_DIR"), *data_folder);
  if (!folder) fatal("Single instance: " + folder.error());
  auto claim = platform::linux_host::claim_single_instance(
      *folder, config::kIdentifier, start,
      [](platform::SecondStart second) { second_starts.arrive(std::move(second)); });
  if (!claim) fatal("Single instance: " + claim.error());
  if (!claim->guard) end_process(0);

  auto context = build_context_on_large_stack();
  if (!context) fatal("the generated context failed during creation: " + context.error());

  const std::string failed = std::string(desktop::kInitializationFailed) + ": ";
  if (!gtk_init_check(&argc, &argv)) fatal(failed + "cannot open the display");

  shell::GtkShellOptions options;
  options.context = *context;
  options.assets = &shell::embedded_asset_table();
  options.window_event_rule = desktop::handle_window_event;
  options.opener = platform::linux_host::make_shell_opener();
#ifdef CUTLOOM_DEVELOPMENT
  options.development_origin = context->config.development_url;
#endif
  auto made = shell::GtkApp::create(std::move(options));
  if (!made) fatal(failed + made.error());
  shell::GtkApp& app = **made;

  auto commands = desktop::make_command_entry(app, app.shell_command_server());
  if (!commands) fatal(failed + commands.error());
  app.set_command_entry((*commands)->entry(), (*commands)->binary_rooms());
  second_starts.attach(app);
  end_on_signals(app);

#ifdef CUTLOOM_TEST_OVERRIDES
  // Builds made for the tests point SITE at the local test site from the environment.
  net::load_test_overrides_from_environment();
#endif
  desktop::register_installation(app);
  auto steps = desktop::program_steps(*context, shell::embedded_asset_table());
  if (auto set_up = desktop::setup_app(app, steps, arguments); !set_up)
    fatal(failed + set_up.error());

  int code = app.run([&steps](shell::App& handle, bool) {
    desktop::handle_run_event(handle, steps, desktop::RunEvent::kExit);
  });
  end_process(code);
}
