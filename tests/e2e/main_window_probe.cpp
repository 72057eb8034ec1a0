// The main window's pages against the real commands: runs the program's own setup
// (store, tracker thread, Linux host) under a real X server, shows the main window and
// drives its page through WebKitGTK as a user would, reading what the page shows.
//
// Usage: cutloom-main-window-probe first <screenshot dir>
//          a fresh store: the first-run dialog opens and "Позже" records onboarding.
//        cutloom-main-window-probe again <screenshot dir> <running editor> <other program>
//          the same store after a restart: no first-run dialog; the running catalog
//          editor joins the library and shows as running on home, in the library and on
//          its page; the other program is added, renamed, made part of a workset with the
//          editor that runs, and removed.
//        cutloom-main-window-probe update <screenshot dir>
//          a release offered by the test site: the settings page's update dialog installs
//          it and shows the download's percentages as the page's channel delivers them;
//          the installer's start ends the process with code 0 (the suite reads what the
//          recorded start got).
// Prints one line per check; the exit code is the number of failed checks.
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "net/test_overrides.h"
#include "page_steps.h"
#include "probe_app.h"
#include "shell/gtk/gtk_app.h"

namespace {

using namespace cutloom;
using e2e::post;
using e2e::query;
namespace fs = std::filesystem;

using e2e::click;
using e2e::has_text;
using e2e::lacks_text;
using e2e::ok_of;
using e2e::open_route;
using e2e::page;
using e2e::report;
using e2e::screenshot;
using e2e::wait_page;

void first_run(const std::string& store) {
  wait_page("a fresh store opens the first-run dialog", "return button('Позже') ? 'yes' : text();",
            30, [store] {
              screenshot("webkit-main-first-run.png");
              wait_page("\"Позже\" is pressed", click("Позже"), 5, [store] {
                wait_page("after \"Позже\" the dialog closes",
                          "return button('Позже') ? 'still open' : 'yes';", 10, [store] {
                            const std::string done = query(
                                store,
                                "SELECT value FROM settings WHERE key = 'onboarding_complete'");
                            report(done == "1", "\"Позже\" records onboarding in the store",
                                   "onboarding_complete = '" + done + "'");
                            screenshot("webkit-main-home-empty.png");
                            gtk_main_quit();
                          });
              });
            });
}

struct Again {
  std::string editor, tool;  // the running catalog editor, a program of the user's own
  std::string id, tool_id;
};

void remove_step(std::shared_ptr<Again> run) {
  page(post("remove_application", {{"id", run->tool_id}}), [run](std::string answer) {
    report(answer.find("\"ok\"") != std::string::npos, "remove_application answers", answer);
    wait_page("the library page opens", open_route("Библиотека"), 5, [] {
      wait_page("the removed entry leaves the library page", lacks_text("Мой инструмент 2"), 15,
                [] { gtk_main_quit(); });
    });
  });
}

void workset_step(std::shared_ptr<Again> run) {
  nlohmann::json input{{"name", "Сцена и рендер"},
                       {"projectId", nullptr},
                       {"applicationIds", {run->id, run->tool_id}}};
  page(post("save_workset", {{"input", input}}), [run](std::string answer) {
    report(answer.find("\"ok\"") != std::string::npos, "save_workset answers", answer);
    wait_page("the worksets page opens", open_route("Наборы"), 5, [run] {
      wait_page("the saved workset shows on its page", has_text("Сцена и рендер"), 15, [run] {
        wait_page("its run button is pressed", click("Запустить набор"), 5, [run] {
          // Each member's line: the running editor is brought forward, the other started.
          wait_page("the run shows each member's result",
                    "return text().includes('Результат запуска') && "
                    "text().includes('Мой инструмент 2 · ') && text().includes('Blender · ') ? "
                    "'yes' : text();",
                    20, [run] {
                      screenshot("webkit-main-worksets.png");
                      remove_step(run);
                    });
        });
      });
    });
  });
}

void edit_step(std::shared_ptr<Again> run) {
  nlohmann::json input{
      {"id", run->tool_id}, {"name", "Мой инструмент 2"},  {"developer", ""},
      {"categoryId", "3d"}, {"executablePath", run->tool}, {"args", nlohmann::json::array()},
      {"tracking", true}};
  page(post("save_application", {{"input", input}}), [run](std::string answer) {
    report(ok_of(answer) == run->tool_id, "renaming through save_application keeps the id", answer);
    wait_page("the library page opens", open_route("Библиотека"), 5, [run] {
      wait_page("the new name shows in the library", has_text("Мой инструмент 2"), 15,
                [run] { workset_step(run); });
    });
  });
}

void running_step(std::shared_ptr<Again> run) {
  // Home names the editor in front, else counts the open ones.
  wait_page("home shows the running editor",
            "const t = text(); return /Открыто программ: [1-9]/.test(t) || "
            "(t.includes('Blender') && !t.includes('Нет активного редактора')) ? 'yes' : t;",
            40, [run] {
              screenshot("webkit-main-home-running.png");
              wait_page("the library page opens", open_route("Библиотека"), 5, [run] {
                wait_page(
                    "the library shows the running editor as \"Запущено\" and the added entry",
                    "return text().includes('Запущено') && text().includes('Мой инструмент') ? "
                    "'yes' : text();",
                    15, [run] {
                      screenshot("webkit-main-library.png");
                      wait_page("its page opens", click("Blender"), 5, [run] {
                        wait_page(
                            "its page says the editor runs",
                            "return /Редактор в (фоне|фокусе)/.test(text()) ? 'yes' : text();", 15,
                            [run] {
                              screenshot("webkit-main-application.png");
                              edit_step(run);
                            });
                      });
                    });
              });
            });
}

void after_restart(std::shared_ptr<Again> run) {
  // The home page's own heading shows once the first answer is drawn.
  wait_page(
      "after a restart the home page is drawn",
      "return text().includes('Главная') && !text().includes('Открываем рабочее') ? 'yes' "
      ": text();",
      30, [run] {
        g_timeout_add_seconds(
            3,
            +[](gpointer data) -> gboolean {
              auto* held = static_cast<std::shared_ptr<Again>*>(data);
              auto run = *held;
              delete held;
              page("return button('Позже') ? text() : 'yes';", [run](std::string answer) {
                report(answer == "yes", "after a restart the first-run dialog stays away", answer);
                // A running catalog editor joins the library by itself.
                const std::string library =
                    "const a = " + post("library", nlohmann::json::object()).substr(7) +
                    "return a.includes('\"id\":\"blender\"') ? 'yes' : a.slice(0, 400);";
                wait_page("the running editor joins the library", library, 30, [run] {
                  run->id = "blender";
                  nlohmann::json input{{"name", "Мой инструмент"},
                                       {"developer", ""},
                                       {"categoryId", "3d"},
                                       {"executablePath", run->tool},
                                       {"args", nlohmann::json::array()},
                                       {"tracking", true}};
                  page(post("save_application", {{"input", input}}), [run](std::string answer) {
                    run->tool_id = ok_of(answer);
                    report(!run->tool_id.empty(), "save_application adds an entry", answer);
                    if (run->tool_id.empty()) return gtk_main_quit();
                    wait_page("the home page opens", open_route("Главная"), 5,
                              [run] { running_step(run); });
                  });
                });
              });
              return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<Again>(run));
      });
}

}  // namespace

// Keeps every percentage the dialog's status line shows, as each report is drawn.
const char* const kWatchPercents =
    "window.__percents = [];"
    "new MutationObserver(() => {"
    "  const m = text().match(/Загружаем обновление · (\\d+)%/);"
    "  const seen = window.__percents;"
    "  if (m && seen[seen.length - 1] !== Number(m[1])) seen.push(Number(m[1]));"
    "}).observe(document.body, {subtree: true, childList: true, characterData: true});"
    "return 'yes';";

const char* const kPercentsRose =
    "const p = window.__percents;"
    "return p.length >= 3 && p.some((v) => v > 0 && v < 100) &&"
    "  p.every((v, i) => i === 0 || v >= p[i - 1]) ? 'yes' : JSON.stringify(p) + ' ' + text();";

void install_from_settings() {
  wait_page("the settings page opens", open_route("Настройки"), 10, [] {
    wait_page("\"Проверить\" is pressed", click("Проверить"), 10, [] {
      wait_page("the offer shows on the settings page", has_text("Доступна версия 0.9.0"), 20, [] {
        wait_page("\"Обновить\" opens the update dialog", click("Обновить"), 5, [] {
          wait_page("the page watches the dialog", kWatchPercents, 5, [] {
            wait_page("the install is pressed", click("Установить и перезапустить"), 10, [] {
              screenshot("webkit-main-update-dialog.png");
              wait_page(
                  "the dialog shows the download's percentages rising", kPercentsRose, 30, [] {
                    // The installer's start ends the process at once.
                    wait_page("the program ends once the installer started",
                              "return 'still running: ' + text();", 30, [] { gtk_main_quit(); });
                  });
            });
          });
        });
      });
    });
  });
}

int main(int argc, char** argv) {
  if (argc < 3) return 99;
  const std::string mode = argv[1];
  e2e::screenshot_dir = argv[2];
  if (mode == "again" && argc != 5) return 99;
#ifdef CUTLOOM_TEST_OVERRIDES
  // The test site stands in for SITE before the setup builds its clients.
  if (mode == "update") net::load_test_overrides_from_environment();
#endif
  e2e::ProgramProbe probe = e2e::make_program_probe(argc, argv);
  if (probe.failure != 0) return probe.failure;
  e2e::driven_app = probe.shell.app.get();
  const std::string store = probe.store;
  auto main_window = e2e::driven_app->window("main");
  if (main_window == nullptr) return 93;
  (void)main_window->show();
  // The shell asks for the dark theme with the web views, after the tray: a window shown
  // before then must have it all the same.
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  report(dark == TRUE, "the main window is shown in the dark theme", dark ? "dark" : "light");

  if (mode == "first") {
    first_run(store);
  } else if (mode == "update") {
    install_from_settings();
  } else {
    auto run = std::make_shared<Again>();
    run->editor = fs::canonical(argv[3]).string();
    run->tool = fs::canonical(argv[4]).string();
    after_restart(run);
  }
  e2e::run_checks(150, e2e::failed_checks);
}
