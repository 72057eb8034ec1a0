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
#include "desktop/program_steps.h"
#include "desktop/setup.h"
#include "desktop/window_rules.h"
#include "shell/gtk/command_entry.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/single_instance.h"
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

  auto commands = shell::make_command_entry(app);
  app.set_command_entry(commands->entry());
  if (guarded) {
    app.watch_single_instance(instance, [](shell::App& handle, const shell::HandOver& second) {
      desktop::on_second_instance(handle, second.arguments, second.working_directory);
    });
  }

  auto steps = desktop::program_steps(*context, shell::embedded_asset_table());
  if (auto set_up = desktop::setup_app(app, steps, arguments); !set_up)
    fatal(failed + set_up.error());

  int code = app.run([&steps](shell::App& handle, bool) {
    desktop::handle_run_event(handle, steps, desktop::RunEvent::kExit);
  });
  end_process(code);
}
