// The shell the end-to-end probes drive: the program's configuration, embedded pages and
// command entry under the X server of $DISPLAY, built as the program builds it. Main
// thread only, before gtk_main.
#pragma once

#include <gtk/gtk.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "desktop/command_entry.h"
#include "desktop/program_steps.h"
#include "desktop/setup.h"
#include "desktop/update_state.h"
#include "desktop/window_rules.h"
#include "platform/linux/shell_open_linux.h"
#include "shell/gtk/gtk_app.h"

namespace cutloom::e2e {

struct ProbeApp {
  std::unique_ptr<shell::GtkApp> app;
  std::unique_ptr<desktop::ProgramCommandEntry> entry;
  int failure = 0;  // the exit code when the shell could not be built
  std::optional<config::Context> context;
};

// The shell and its command entry; `window_rules` adds the program's own window rules.
// The entry is not yet the shell's: a probe may wrap it first.
inline ProbeApp make_probe_app(int& argc, char**& argv, bool window_rules = false) {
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
  probe.context = *context;
  shell::GtkShellOptions options;
  options.context = *context;
  options.assets = &shell::embedded_asset_table();
  options.opener = platform::linux_host::make_shell_opener();
  if (window_rules) options.window_event_rule = desktop::handle_window_event;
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

// The program's whole setup around the shell (store, tracker thread, Linux host), as the
// program runs it; for probes linked with cutloom_program. `store` names its database.
struct ProgramProbe {
  ProbeApp shell;
  desktop::SetupSteps steps;  // kept for the program's life, as the program keeps them
  std::string store;
  int failure = 0;  // the exit code when the setup failed
};

inline ProgramProbe make_program_probe(int& argc, char**& argv) {
  ProgramProbe probe;
  probe.shell = make_probe_app(argc, argv, true);
  probe.failure = probe.shell.failure;
  if (probe.shell.app == nullptr) return probe;
  shell::GtkApp& app = *probe.shell.app;
  app.set_command_entry(probe.shell.entry->entry(), probe.shell.entry->binary_rooms());
  // As the program does before its setup: the update state the update commands need.
  desktop::register_installation(app);
  probe.steps = desktop::program_steps(*probe.shell.context, shell::embedded_asset_table());
  if (auto set_up = desktop::setup_app(app, probe.steps, {"cutloom-desktop", "--background"});
      !set_up) {
    std::fprintf(stderr, "setup: %s\n", set_up.error().c_str());
    probe.failure = 95;
    return probe;
  }
  const char* data_home = std::getenv("XDG_DATA_HOME");
  probe.store = std::string(data_home ? data_home : "") + "/" +
                probe.shell.context->config.identifier + "/cutloom.sqlite3";
  return probe;
}

// Prints one check's line; a check that did not hold counts in `failed`.
inline void report(int& failed, bool good, const std::string& name, const std::string& detail) {
  if (!good) ++failed;
  std::printf("%s %s: %s\n", good ? "ok  " : "FAIL", name.c_str(), detail.c_str());
  std::fflush(stdout);
}

// A page script that posts `command` through the bridge and returns its raw answer.
inline std::string post(const std::string& command, const nlohmann::json& args) {
  nlohmann::json message{{"cmd", command}, {"args", args}};
  return "return await window.webkit.messageHandlers.cutloom.postMessage(" +
         nlohmann::json(message.dump()).dump() + ");";
}

// The first row's first column of a query on a read-only connection of its own.
inline std::string query(const std::string& store, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string value;
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
      value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return value;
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
