// The shell the end-to-end probes drive: the program's configuration, embedded pages and
// command entry under the X server of $DISPLAY, built as the program builds it. Main
// thread only, before gtk_main.
#pragma once

#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "config/app_config.h"
#include "desktop/command_entry.h"
#include "platform/linux/shell_open_linux.h"
#include "shell/gtk/gtk_app.h"

namespace cutloom::e2e {

struct ProbeApp {
  std::unique_ptr<shell::GtkApp> app;
  std::unique_ptr<desktop::ProgramCommandEntry> entry;
  int failure = 0;  // the exit code when the shell could not be built
};

inline ProbeApp make_probe_app(int& argc, char**& argv) {
  ProbeApp probe;
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    probe.failure = 99;
    return probe;
  }
  auto context = config::build_app_context();
  if (!context) {
    probe.failure = 98;
    return probe;
  }
  shell::GtkShellOptions options;
  options.context = *context;
  options.assets = &shell::embedded_asset_table();
  options.opener = platform::linux_host::make_shell_opener();
  auto made = shell::GtkApp::create(std::move(options));
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().c_str());
    probe.failure = 97;
    return probe;
  }
  probe.app = std::move(*made);
  auto entry = desktop::make_command_entry(*probe.app, probe.app->shell_command_server());
  if (!entry) {
    std::fprintf(stderr, "%s\n", entry.error().c_str());
    probe.app.reset();
    probe.failure = 96;
    return probe;
  }
  probe.entry = std::move(*entry);
  return probe;
}

// Runs the loop until the checks quit it, then ends the process with the number of failed
// checks; checks still running after `seconds` end it with code 90.
[[noreturn]] inline void run_checks(unsigned seconds, const int& failed) {
  g_timeout_add_seconds(
      seconds,
      +[](gpointer) -> gboolean {
        std::printf("FAIL the checks did not finish in time\n");
        std::fflush(stdout);
        _exit(90);
      },
      nullptr);
  gtk_main();
  std::fflush(stdout);
  _exit(failed);
}

}  // namespace cutloom::e2e
