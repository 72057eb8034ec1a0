// The page bridge end to end: builds the shell with the program's configuration, pages
// and command entry under a real X server, waits for the pages and calls the back end
// from inside them through window.webkit.messageHandlers, as the pages' bridge module
// does. With CUTLOOM_PROBE_STORE naming a folder it also keeps a tracker over a fresh store
// there (ticked on the loop) and follows a project chosen in the switcher's page through
// the sessions of a running stand-in editor. Prints one line per check; the exit code is
// the number of failed checks.
//
// With CUTLOOM_PROBE_ACCOUNT=pair the probe runs the program's account step over the
// Secret Service and pairs with the test site (cutloom-test-site, reached through the
// test overrides in its environment), confirming the pairing on the site between two
// account_status calls; with CUTLOOM_PROBE_ACCOUNT=again it finds the account still
// linked and signs out, then leaves the revocation worker a moment to run; with
// CUTLOOM_PROBE_ACCOUNT=locked (the keyring locked) account_connection fails with the
// credential store's message.
#include <gtk/gtk.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.h"
#include "database/store.h"
#include "desktop/account_step.h"
#include "net/http_client.h"
#include "platform/linux/linux_host.h"
#include "platform/linux/secret_credentials.h"
#include "probe_app.h"
#include "tracker/tick.h"
#include "tracker/tracker.h"

namespace {

using namespace cutloom;

struct Check {
  std::string window;
  std::string name;
  std::string body;  // an async function body; its value is compared
  std::function<bool(const std::string&)> expect;
  std::function<void()> before = nullptr;  // runs in the probe before the script
};

std::string post(const std::string& command, const nlohmann::json& args);

// The site confirms every pending pairing, as a user would in the browser.
void confirm_on_site() {
  auto client = net::HttpClient::build({"probe", std::chrono::seconds(5), std::chrono::seconds(5)});
  if (!client) return;
  net::Request request;
  request.method = net::Method::kPost;
  request.url = std::string(config::kSite) + "/test/confirm";
  (void)(*client)->send(request);
}

bool answers(const std::string& text, const nlohmann::json& expected) {
  return nlohmann::json::parse(text, nullptr, false) == nlohmann::json{{"ok", expected}};
}

std::vector<Check> account_checks(const std::string& mode) {
  const auto linked_as = [](const std::string& text) {
    auto reply = nlohmann::json::parse(text, nullptr, false);
    return reply.is_object() && reply.contains("ok") && reply["ok"]["status"] == "linked" &&
           reply["ok"]["profile"]["username"] == "suite-user";
  };
  const nlohmann::json none = nlohmann::json::object();
  const nlohmann::json linked = {{"status", "linked"}, {"username", "suite-user"}};
  const nlohmann::json signed_out = {{"status", "signedOut"}};
  if (mode == "pair") {
    return {
        {"main", "account_connection: signed out", post("account_connection", none),
         [=](const std::string& t) { return answers(t, signed_out); }},
        {"main", "account_begin gives the site's code", post("account_begin", none),
         [](const std::string& t) {
           return answers(t, {{"code", "SUITE-42"}, {"expiresIn", 300}});
         }},
        {"main", "account_status: pending until the site confirms", post("account_status", none),
         [](const std::string& t) {
           return answers(t, {{"status", "pending"}});
         }},
        {"main", "account_status: linked once the site confirmed", post("account_status", none),
         linked_as, confirm_on_site},
        {"main", "account_connection: linked with the profile's name",
         post("account_connection", none),
         [=](const std::string& t) { return answers(t, linked); }},
    };
  }
  if (mode == "locked") {
    return {{"main", "a locked keyring: account_connection answers the credential store's message",
             post("account_connection", none), [](const std::string& t) {
               auto reply = nlohmann::json::parse(t, nullptr, false);
               return reply.is_object() && reply.contains("error") && reply["error"].is_string() &&
                      reply["error"].get<std::string>().starts_with(
                          "Не удалось обратиться к диспетчеру учётных данных Windows. ");
             }}};
  }
  return {
      {"main", "a second run is still linked", post("account_connection", none),
       [=](const std::string& t) { return answers(t, linked); }},
      {"main", "account_sign_out answers null", post("account_sign_out", none),
       [](const std::string& t) { return answers(t, nullptr); }},
      {"main", "account_connection: signed out (then the worker has a moment)",
       "await new Promise(ok => setTimeout(ok, 1500));" + post("account_connection", none),
       [=](const std::string& t) { return answers(t, signed_out); }},
  };
}

std::string post(const std::string& command, const nlohmann::json& args) {
  nlohmann::json message{{"cmd", command}, {"args", args}};
  return "return await window.webkit.messageHandlers.cutloom.postMessage(" +
         nlohmann::json(message.dump()).dump() + ");";
}

nlohmann::json reply_of(const std::string& text) {
  return nlohmann::json::parse(text, nullptr, false);
}

// The web processes this program started (their names are cut at 15 bytes in comm).
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  const pid_t self = getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    auto open = line.find('(');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == self && comm.starts_with("WebKitWebProces")) found.push_back(std::stoi(name));
  }
  return found;
}

void after(unsigned milliseconds, std::function<void()>* then) {
  g_timeout_add(
      milliseconds,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      then);
}

void report(int& failed, bool good, const std::string& name, const std::string& detail) {
  if (!good) ++failed;
  std::printf("%s %s: %s\n", good ? "ok  " : "FAIL", name.c_str(), detail.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  e2e::ProbeApp probe = e2e::make_probe_app(argc, argv);
  if (probe.app == nullptr) return probe.failure;
  shell::GtkApp& app = *probe.app;
  app.set_command_entry(probe.entry->entry(), probe.entry->binary_rooms());

  // With a store folder given, a tracker over a fresh store ticks every second on the loop,
  // as the tracker thread would, so that a page's project switch can be followed.
  const char* store_folder = std::getenv("CUTLOOM_PROBE_STORE");
  std::unique_ptr<platform::HostPort> host;
  tracker::TrackerMutex* tracked = nullptr;
  if (store_folder != nullptr) {
    auto db = database::open_store(std::string(store_folder) + "/probe.sqlite3", system_clock());
    if (!db || !db->exec("INSERT INTO projects (id, name) VALUES ('p1', 'Клип')")) return 95;
    host = platform::linux_host::make_host_port();
    auto opened = tracker::open_tracker(std::move(*db), *host, system_clock());
    if (!opened) return 94;
    app.state().emplace<tracker::TrackerMutex>(std::move(*opened));
    tracked = app.state().try_get<tracker::TrackerMutex>();
    g_timeout_add(
        1000,
        +[](gpointer data) -> gboolean {
          auto guard = static_cast<tracker::TrackerMutex*>(data)->lock();
          if (guard) (void)tracker::run_tracker_tick(**guard);
          return G_SOURCE_CONTINUE;
        },
        tracked);
  }
  // The stand-in editor's sessions as "reason source project" rows, newest last.
  auto editor_sessions = [&]() -> std::string {
    auto guard = tracked->lock();
    if (!guard) return "poisoned";
    auto statement = (*guard)->connection.prepare(
        "SELECT COALESCE(close_reason, 'open') || ' ' || launch_source || ' ' || "
        "COALESCE(project_id, '-') FROM sessions WHERE application_id = 'embergen' ORDER BY id");
    if (!statement) return statement.error();
    std::string out;
    while (true) {
      auto row = statement->step();
      if (!row || !*row) break;
      out += (out.empty() ? "" : "; ") + statement->column_text(0);
    }
    return out;
  };

  const char* account_mode = std::getenv("CUTLOOM_PROBE_ACCOUNT");
  if (account_mode != nullptr) {
    desktop::set_up_account(app, platform::linux_host::make_secret_credentials());
  }
  std::vector<Check> checks = {
      {"main", "plugin:app|version answers the version",
       post("plugin:app|version", nlohmann::json::object()),
       [](const std::string& text) {
         return reply_of(text) == nlohmann::json{{"ok", "0.8.5"}};
       }},
      {"main", "categories answers the seven categories",
       post("categories", nlohmann::json::object()),
       [](const std::string& text) {
         auto reply = reply_of(text);
         return reply.is_object() && reply.contains("ok") && reply["ok"].is_array() &&
                reply["ok"].size() == 7;
       }},
      {"launcher", "a command not granted to the launcher is refused",
       post("account_begin", nlohmann::json::object()),
       [](const std::string& text) {
         return reply_of(text) ==
                nlohmann::json{{"error", "Command account_begin not allowed by ACL"}};
       }},
      {"main", "an unreadable message is answered with an error",
       "try { await window.webkit.messageHandlers.cutloom.postMessage('{'); return 'answered'; }"
       " catch (e) { return 'rejected'; }",
       [](const std::string& text) { return text == "answered"; }},
      {"switcher", "the switcher page subscribes to switcher-opened",
       "window.__seen = []; const page = window.__cutloomDispatch;"
       " window.__cutloomDispatch = (m) => { window.__seen.push(JSON.parse(m)); if (page) page(m); "
       "};" +
           post("plugin:event|listen", {{"event", "switcher-opened"}, {"handler", 99}}),
       [](const std::string& text) {
         auto reply = reply_of(text);
         return reply.is_object() && reply.contains("ok") && reply["ok"].is_number_unsigned();
       }},
      {"main", "open_switcher from the main window answers null",
       post("open_switcher", nlohmann::json::object()),
       [](const std::string& text) {
         return reply_of(text) == nlohmann::json{{"ok", nullptr}};
       }},
      {"switcher", "the opened event reaches the switcher page as JSON",
       "await new Promise(r => setTimeout(r, 300));"
       " return JSON.stringify(window.__seen.filter(m => m.kind === 'event' && m.event === "
       "'switcher-opened'"
       " && m.handler === 99).map(m => [m.handler, m.payload]));",
       [](const std::string& text) { return text == "[[99,null]]"; }},
      {"switcher", "navigation away from the program's pages is refused",
       "location.href = 'https://example.com/'; await new Promise(r => setTimeout(r, 500));"
       " return location.protocol;",
       [](const std::string& text) { return text == "cutloom:"; }},
  };

  if (account_mode != nullptr) checks = account_checks(account_mode);

  int failed = 0;
  std::size_t next = 0;
  std::function<void()> run_next;

  // One web process serves the four windows. Killed, it takes every page with it: the
  // pages load again in a new one and answer commands as before.
  std::function<void()> poll_reloaded;
  int polls = 0;
  auto kill_web_process = [&] {
    auto processes = web_processes();
    report(failed, processes.size() == 1, "the four windows share one web process",
           std::to_string(processes.size()) + " web processes");
    if (processes.empty()) return gtk_main_quit();
    ::kill(processes[0], SIGKILL);
    after(500, &poll_reloaded);
  };
  poll_reloaded = [&] {
    app.run_page_script(
        "main", post("categories", nlohmann::json::object()), [&](Result<std::string> value) {
          auto reply = value ? reply_of(*value) : nlohmann::json();
          bool good = reply.is_object() && reply.contains("ok") && reply["ok"].is_array() &&
                      reply["ok"].size() == 7;
          if (good || ++polls > 100) {
            report(failed, good, "after the web process was killed the main page answers again",
                   value ? value->substr(0, 60) : value.error());
            return gtk_main_quit();
          }
          after(100, &poll_reloaded);
        });
  };
  // A project chosen in the switcher's page closes the editor's open session as "project";
  // the next tick opens a "resumed" one under the project.
  int waits = 0;
  std::function<void()> wait_open_session;
  std::function<void()> wait_resumed;
  wait_resumed = [&] {
    const std::string rows = editor_sessions();
    const bool good = rows.ends_with("project external -; open resumed p1");
    if (good || ++waits > 100) {
      report(failed, good, "the next tick opens a resumed session under the project", rows);
      return kill_web_process();
    }
    after(100, &wait_resumed);
  };
  auto select_from_switcher = [&] {
    app.run_page_script(
        "switcher", post("select_project", {{"id", "p1"}}), [&](Result<std::string> value) {
          const bool answered = value && reply_of(*value) == nlohmann::json{{"ok", nullptr}};
          report(failed, answered, "select_project from the switcher page answers null",
                 value ? *value : value.error());
          const std::string rows = editor_sessions();
          report(failed, rows.starts_with("project external -"),
                 "the switch closes the editor's session as project", rows);
          waits = 0;
          after(100, &wait_resumed);
        });
  };
  wait_open_session = [&] {
    const std::string rows = editor_sessions();
    if (rows == "open external -") return select_from_switcher();
    if (++waits > 150) {
      report(failed, false, "the stand-in editor gets an open session", rows);
      return kill_web_process();
    }
    after(100, &wait_open_session);
  };
  auto finish = [&] {
    if (tracked == nullptr) return kill_web_process();
    wait_open_session();
  };
  run_next = [&] {
    if (next == checks.size()) return finish();
    const Check& check = checks[next++];
    if (check.before) check.before();
    app.run_page_script(check.window, check.body, [&](Result<std::string> value) {
      bool good = value && check.expect(*value);
      if (!good) ++failed;
      std::printf("%s %s: %s\n", good ? "ok  " : "FAIL", check.name.c_str(),
                  value ? value->c_str() : value.error().c_str());
      std::fflush(stdout);
      run_next();
    });
  };
  // The pages load while the windows stay hidden; wait until each reports complete.
  std::size_t ready = 0;
  std::function<void()> wait_ready = [&] {
    static const char* labels[] = {"main", "launcher", "switcher"};
    if (ready == 3) return run_next();
    app.run_page_script(labels[ready], "return document.readyState;",
                        [&](Result<std::string> state) {
                          if (state && *state == "complete") ++ready;
                          g_timeout_add(
                              100,
                              +[](gpointer data) -> gboolean {
                                (*static_cast<std::function<void()>*>(data))();
                                return G_SOURCE_REMOVE;
                              },
                              &wait_ready);
                        });
  };
  wait_ready();
  e2e::run_checks(60, failed);
}
