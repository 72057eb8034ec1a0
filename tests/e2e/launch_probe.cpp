// The launcher's start of an editor end to end: runs the program's own setup (store,
// tracker thread, Linux host, process start) under a real X server, adds an editor to
// the library from the main window's page, then starts it from the launcher window's page
// through the WebKitGTK bridge and checks what the rest of the system sees: the open
// session and its launch row in the store, the process's arguments and folder, and, once
// its window shows, a second call that brings that window to the front.
//
// Usage: cutloom-launch-probe <editor executable>. Prints one line per check; the exit
// code is the number of failed checks.
#include <gtk/gtk.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "desktop/command_entry.h"
#include "desktop/program_steps.h"
#include "desktop/setup.h"
#include "desktop/window_rules.h"
#include "platform/linux/shell_open_linux.h"
#include "probe_app.h"
#include "shell/gtk/gtk_app.h"

namespace {

using namespace cutloom;
using e2e::post;
using e2e::query;
namespace fs = std::filesystem;

int failed = 0;

void report(bool good, const std::string& name, const std::string& detail) {
  e2e::report(failed, good, name, detail);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The process whose executable is `program`, 0 when none runs.
pid_t process_of(const fs::path& program) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::read_symlink(entry.path() / "exe", error) == program) return std::stoi(name);
  }
  return 0;
}

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

// The process id of the window in front, from _NET_ACTIVE_WINDOW and its _NET_WM_PID.
std::string active_window_pid() {
  const std::string active = command_output("xprop -root _NET_ACTIVE_WINDOW");
  const auto hash = active.find("# ");
  if (hash == std::string::npos) return "";
  const std::string window = active.substr(hash + 2, active.find_first_of(",\n", hash) - hash - 2);
  const std::string pid = command_output("xprop -id " + window + " _NET_WM_PID");
  const auto equals = pid.find("= ");
  return equals == std::string::npos ? "" : pid.substr(equals + 2, pid.find('\n') - equals - 2);
}

// Runs `step` every 200 ms on the loop until it answers true or `seconds` passed.
void poll(int seconds, std::function<bool()> step, std::function<void(bool)> done) {
  struct Poll {
    std::function<bool()> step;
    std::function<void(bool)> done;
    gint64 until;
  };
  auto* state =
      new Poll{std::move(step), std::move(done), g_get_monotonic_time() + seconds * 1'000'000LL};
  g_timeout_add(
      200,
      +[](gpointer data) -> gboolean {
        auto* p = static_cast<Poll*>(data);
        const bool good = p->step();
        if (!good && g_get_monotonic_time() < p->until) return G_SOURCE_CONTINUE;
        p->done(good);
        delete p;
        return G_SOURCE_REMOVE;
      },
      state);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 99;
  const fs::path editor = fs::canonical(argv[1]);
  e2e::ProgramProbe probe = e2e::make_program_probe(argc, argv);
  if (probe.failure != 0) return probe.failure;
  shell::GtkApp& app = *probe.shell.app;
  const std::string store = probe.store;

  std::string id;
  pid_t pid = 0;
  std::function<void()> second_call;

  auto check_process = [&] {
    pid = process_of(editor);
    const std::string proc = "/proc/" + std::to_string(pid);
    using namespace std::string_literals;
    report(read_file(proc + "/cmdline") == editor.string() + "\0--alpha\0two words\0"s,
           "its command line holds the two stored arguments", proc);
    std::error_code error;
    report(fs::read_symlink(proc + "/cwd", error) == editor.parent_path(),
           "it runs in the executable's folder", fs::read_symlink(proc + "/cwd", error).string());
    poll(
        30,
        [&] {
          return query(
                     store,
                     "SELECT COUNT(*) FROM sessions s JOIN launch_history h ON h.session_id = s.id "
                     "WHERE s.application_id = '" +
                         id + "' AND s.ended_at IS NULL AND h.source = 'launcher'") == "1";
        },
        [&](bool good) {
          report(good, "the store holds its open session started from the launcher", store);
          second_call();
        });
  };

  second_call = [&] {
    auto answer = std::make_shared<std::string>();
    poll(
        30,
        [&, answer] {
          // Asked again until the window shows: meanwhile the answer says it has none.
          if (*answer == R"({"ok":"focused"})") return true;
          app.run_page_script(
              "launcher", post("activate_application", {{"id", id}}),
              [answer](Result<std::string> value) { *answer = value ? *value : value.error(); });
          return false;
        },
        [&, answer](bool good) {
          report(good, "a second call answers focused", *answer);
          poll(
              10, [&] { return active_window_pid() == std::to_string(pid); },
              [&](bool front) {
                report(front, "its window is _NET_ACTIVE_WINDOW", active_window_pid());
                kill(pid, SIGTERM);
                gtk_main_quit();
              });
        });
  };

  auto launch = [&] {
    app.run_page_script("launcher", post("activate_application", {{"id", id}}),
                        [&](Result<std::string> value) {
                          const bool good = value && *value == R"({"ok":"started"})";
                          report(good, "activate_application from the launcher answers started",
                                 value ? *value : value.error());
                          if (!good) return gtk_main_quit();
                          check_process();
                        });
  };

  auto add = [&] {
    nlohmann::json input{{"name", "Reaper"},
                         {"developer", "Cockos"},
                         {"categoryId", "audio"},
                         {"executablePath", editor.string()},
                         {"args", {"--alpha", "two words"}},
                         {"tracking", true}};
    app.run_page_script(
        "main", post("save_application", {{"input", input}}), [&](Result<std::string> value) {
          auto reply = nlohmann::json::parse(value.value_or(""), nullptr, false);
          const bool good = reply.is_object() && reply.contains("ok") && reply["ok"].is_string();
          report(good, "save_application from the main window answers the id",
                 value ? *value : value.error());
          if (!good) return gtk_main_quit();
          id = reply["ok"].get<std::string>();
          launch();
        });
  };

  poll(
      20,
      [&] {
        static int ready = 0;
        static bool asked = false;
        if (ready == 2) return true;
        if (!asked) {
          asked = true;
          app.run_page_script(ready == 0 ? "main" : "launcher", "return document.readyState;",
                              [&](Result<std::string> state) {
                                if (state && *state == "complete") ++ready;
                                asked = false;
                              });
        }
        return false;
      },
      [&](bool good) {
        if (!good) {
          report(false, "the pages load", "timeout");
          return gtk_main_quit();
        }
        add();
      });
  g_timeout_add_seconds(
      90,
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
