// The main window's forms and the shell's GTK file dialogs against the real commands, as
// a user drives them: the program's own setup under a real X server, the main window
// shown, fields typed with real key presses (xdotool) and the GTK save dialog answered by
// typing a path and Enter. Each step is checked in the store or the written file.
//
// Usage: cutloom-main-window-dialogs-probe <screenshot dir> <output dir> <program to add>
//   on a store that has onboarding done, a finished Blender session and the project
//   "year-report" with a year of sessions (the desktop suite prepares it):
//   - the settings form saves the weekly goal typed into it, and 0 once it is emptied;
//   - the history page's editor trims the seconds typed into it off the Blender session;
//   - "Сохранить копию" writes a copy through the GTK save dialog; the same name chosen
//     again is answered in the dialog, with no offer to replace it;
//   - the client PDF of the project is saved through the GTK save dialog (the suite reads
//     it with pdfinfo), no content-policy violation reported meanwhile;
//   - the library's add and edit dialogs and the worksets page's dialog, filled by keyboard;
//   - the draw-time figures in WebKitGTK: the year's PDF with programs built by the page's
//     own generator, a history page of 50 rows drawn after its answer, and the first
//     `overview` answer to home drawn (medians printed).
// Prints one line per check; the exit code is the number of failed checks.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <webkit2/webkit2.h>

#include "page_steps.h"
#include "shell/assets.h"

namespace {

using namespace cutloom;
using e2e::click;
using e2e::has_text;
using e2e::keys_to;
using e2e::ok_of;
using e2e::open_route;
using e2e::page;
using e2e::post;
using e2e::query;
using e2e::report;
using e2e::screenshot;
using e2e::wait_page;
using e2e::wait_probe;
namespace fs = std::filesystem;

struct Run {
  std::string store, out, program;
  std::string added_id;
};

const std::string kSaveTitle = "Сохранить файл";

std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

// A field of the open page dialog (or of the page) by its label's own text.
const char* const kFieldPrelude =
    "const field = (label) => { const scope = document.querySelector('dialog[open]') ?? "
    "document; const by = scope.querySelector(`[aria-label=\"${label}\"]`); if (by) return by;"
    "const l = [...scope.querySelectorAll('label')].find((x) => (x.querySelector('.field-label')"
    " ?? x).textContent.trim() === label); return l?.querySelector('input, textarea, select'); };";

std::string focus_field(const std::string& label) {
  return std::string(kFieldPrelude) + "const f = field(" + quoted(label) +
         "); if (!f) return 'no field'; f.focus(); return document.activeElement === f ? 'yes' : "
         "'not focused';";
}

std::string field_is(const std::string& label, const std::string& value) {
  return std::string(kFieldPrelude) + "const f = field(" + quoted(label) +
         "); if (!f) return 'no field'; return f.value === " + quoted(value) +
         " ? 'yes' : 'value ' + JSON.stringify(f.value);";
}

// Focuses the field by script, replaces its text with `text` typed key by key, checks
// the field holds it, then goes on. The texts typed are Latin: xdotool types other
// letters by changing the keyboard map for each one, and under load a press is then read
// under the next letter's map.
void type_into(const std::string& label, const std::string& text, std::function<void()> next) {
  wait_page("the field \"" + label + "\" takes the focus", focus_field(label), 5,
            [label, text, next] {
              std::vector<std::string> keys{"key", "ctrl+a", "BackSpace"};
              if (!text.empty()) keys.insert(keys.end(), {"type", "--delay", "40", text});
              keys_to(e2e::main_gtk_window(), keys, [label, text, next](bool) {
                wait_page("typed text lands in \"" + label + "\"", field_is(label, text), 5, next);
              });
            });
}

void press(const std::string& key, std::function<void()> next) {
  keys_to(e2e::main_gtk_window(), {"key", key}, [next](bool) { next(); });
}

// The GTK save dialog: waits for it, then types `path` into its name field (drawn then),
// waits for the field's completion to settle and presses Enter.
void answer_save_dialog(const std::string& shot, const std::string& path,
                        std::function<void()> next) {
  wait_probe(
      "the GTK save dialog opens",
      [] { return e2e::shown_window(kSaveTitle) != nullptr ? "yes" : "not shown"; }, 15,
      [shot, path, next] {
        keys_to(e2e::shown_window(kSaveTitle), {"key", "ctrl+a", "type", "--delay", "20", path},
                [shot, next](bool typed) {
                  e2e::spin(700);
                  screenshot(shot);
                  keys_to(e2e::shown_window(kSaveTitle), {"key", "Return"},
                          [typed, next](bool pressed) {
                            report(typed && pressed,
                                   "the path and Enter are typed into the save dialog", "");
                            next();
                          });
                });
      });
}

// A save dialog still open after a failed step is cancelled, so the next step can run.
void close_save_dialog(std::function<void()> next) {
  if (e2e::shown_window(kSaveTitle) == nullptr) return next();
  keys_to(e2e::shown_window(kSaveTitle), {"key", "Escape"}, [next](bool) { next(); });
}

std::string setting(const std::string& store, const std::string& name) {
  return query(store, "SELECT json_extract(value, '$." + name +
                          "') FROM settings WHERE key = 'preferences'");
}

// Types `typed` as the weekly goal, presses Enter in the form and waits for the store.
void save_goal(std::shared_ptr<Run> run, const std::string& name, const std::string& typed,
               const std::string& stored, std::function<void()> next) {
  type_into("Часов активной работы в неделю", typed, [=] {
    press("Return", [=] {
      wait_probe(
          name,
          [=] {
            auto value = setting(run->store, "weeklyGoalHours");
            return value == stored ? "yes" : "weeklyGoalHours " + value;
          },
          10, next);
    });
  });
}

void settings_step(std::shared_ptr<Run> run, std::function<void()> next) {
  wait_page("the settings page opens", open_route("Настройки"), 5, [=] {
    wait_page("the settings form shows", has_text("Часов активной работы в неделю"), 10, [=] {
      save_goal(run, "Enter in the settings form saves the typed weekly goal", "12", "12", [=] {
        screenshot("webkit-real-settings-saved.png");
        // An emptied goal counts as 0 and turns the goal off.
        save_goal(run, "an emptied weekly goal saves as 0", "", "0", next);
      });
    });
  });
}

void history_step(std::shared_ptr<Run> run, std::function<void()> next) {
  const std::string id = query(run->store,
                               "SELECT id FROM sessions WHERE application_id = 'blender' AND "
                               "ended_at IS NOT NULL ORDER BY id DESC LIMIT 1");
  const std::string end = query(run->store, "SELECT ended_at FROM sessions WHERE id = " + id);
  const std::string length =
      query(run->store, "SELECT ended_at - started_at FROM sessions WHERE id = " + id);
  report(!id.empty() && std::atoll(length.c_str()) >= 2,
         "the Blender session of the earlier run is finished", "id " + id + ", " + length + " s");
  if (id.empty() || std::atoll(length.c_str()) < 2) return next();
  // Half the session, at most 30 s: the new end stays after the start.
  const long long cut = std::min(30LL, std::atoll(length.c_str()) / 2);
  const std::string edit_button =
      "document.querySelector('[aria-label=\"Правка сессии Blender\"]')";
  wait_page("the history page opens", open_route("История"), 5, [=] {
    wait_page(
        "the history page lists the Blender session",
        "return " + edit_button + " ? 'yes' : text();", 15, [=] {
          wait_page(
              "its edit button is pressed",
              "const b = " + edit_button + "; b.click(); return 'yes';", 5, [=] {
                wait_page("the session editor opens", has_text("Правка сессии · Blender"), 5, [=] {
                  type_into("Минут", "0", [=] {
                    type_into("Секунд", std::to_string(cut), [=] {
                      screenshot("webkit-real-history-trim.png");
                      press("Return", [=] {
                        wait_probe(
                            "Enter in the editor trims the typed seconds off the session's "
                            "end in the store",
                            [=] {
                              auto trim = query(run->store,
                                                "SELECT trim_end FROM session_edits WHERE "
                                                "session_id = " +
                                                    id + " ORDER BY id DESC LIMIT 1");
                              return !trim.empty() && std::stoll(trim) == std::stoll(end) - cut
                                         ? "yes"
                                         : "trim_end '" + trim + "', ended_at " + end;
                            },
                            10, next);
                      });
                    });
                  });
                });
              });
        });
  });
}

void backup_step(std::shared_ptr<Run> run, std::function<void()> next) {
  const std::string path = run->out + "/copy-of-store.sqlite3";
  wait_page("the settings page opens", open_route("Настройки"), 5, [=] {
    wait_page("\"Сохранить копию\" is pressed", click("Сохранить копию"), 10, [=] {
      answer_save_dialog("gtk-real-backup-dialog.png", path, [=] {
        wait_probe(
            "the copy is written where the dialog was told, a store with the sessions",
            [path] {
              auto count = fs::exists(path) ? query(path, "SELECT count(*) FROM sessions") : "";
              return !count.empty() && count != "0" ? "yes" : "sessions '" + count + "'";
            },
            15,
            [=] {
              close_save_dialog([=] {
                wait_page("the page confirms the copy", has_text("Резервная копия сохранена"), 5,
                          [=] {
                            screenshot("webkit-real-backup-saved.png");
                            next();
                          });
              });
            });
      });
    });
  });
}

// The probe's shown message dialog (the save dialog's answer to a chosen name), or null.
GtkMessageDialog* shown_message() {
  GtkMessageDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) {
      found = GTK_MESSAGE_DIALOG(item->data);
    }
  }
  g_list_free(windows);
  return found;
}

// The copy's name chosen again: the program never writes over a file, so the dialog
// says the name is taken and stays open, offering no replacing; the copy stays as it was.
void existing_file_step(std::shared_ptr<Run> run, std::function<void()> next) {
  const std::string path = run->out + "/copy-of-store.sqlite3";
  const auto size = fs::exists(path) ? fs::file_size(path) : 0;
  wait_page("\"Сохранить копию\" is pressed again", click("Сохранить копию"), 10, [=] {
    answer_save_dialog("gtk-real-existing-dialog.png", path, [=] {
      wait_probe(
          "a taken name is answered in the dialog, without an offer to replace it",
          [] {
            GtkMessageDialog* message = shown_message();
            if (message == nullptr) return std::string("no message");
            gchar* text = nullptr;
            g_object_get(message, "text", &text, nullptr);
            std::string shown = text != nullptr ? text : "";
            g_free(text);
            return shown == shell::kExistingFileText ? std::string("yes") : shown;
          },
          10,
          [=] {
            screenshot("gtk-real-existing-message.png");
            GtkWindow* message = shown_message() ? GTK_WINDOW(shown_message()) : nullptr;
            keys_to(message, {"key", "Return"}, [=](bool) {
              wait_probe(
                  "the save dialog stays open for another name",
                  [] {
                    return shown_message() == nullptr && e2e::shown_window(kSaveTitle) != nullptr
                               ? "yes"
                               : "closed";
                  },
                  5,
                  [=] {
                    close_save_dialog([=] {
                      report(fs::exists(path) && fs::file_size(path) == size,
                             "the copy chosen again is left as it was", path);
                      next();
                    });
                  });
            });
          });
    });
  });
}

// Violations of the page's content policy, collected from here on.
const char* const kWatchPolicy =
    "window.__violations = []; document.addEventListener('securitypolicyviolation', (e) => "
    "window.__violations.push(e.violatedDirective + ' ' + e.blockedURI)); return 'yes';";

void pdf_step(std::shared_ptr<Run> run, std::function<void()> next) {
  const std::string path = run->out + "/client-report.pdf";
  wait_page("the projects page opens", open_route("Проекты"), 5, [=] {
    wait_page("the year's project shows with its PDF button", has_text("PDF для клиента"), 15, [=] {
      wait_page("the policy's violations are watched", kWatchPolicy, 5, [=] {
        wait_page("\"PDF для клиента\" is pressed", click("PDF для клиента"), 5, [=] {
          wait_page("the PDF dialog's save is pressed", click("Сохранить PDF"), 5, [=] {
            answer_save_dialog("gtk-real-pdf-dialog.png", path, [=] {
              wait_page("the page confirms the PDF", has_text("PDF-отчёт сохранён"), 30, [=] {
                close_save_dialog([=] {
                  report(fs::exists(path) && fs::file_size(path) > 1000,
                         "the PDF is written where the dialog was told", path);
                  screenshot("webkit-real-pdf-saved.png");
                  wait_page("no content-policy violation was reported",
                            "return window.__violations.length === 0 ? 'yes' : "
                            "window.__violations.join('; ');",
                            5, next);
                });
              });
            });
          });
        });
      });
    });
  });
}

// A text as an SQL string literal.
std::string sql_text(const std::string& text) {
  std::string literal = "'";
  for (char c : text) literal += c == '\'' ? std::string("''") : std::string(1, c);
  return literal + "'";
}

void workset_step(std::shared_ptr<Run> run, std::function<void()> next) {
  const std::string name = "Keyed set";
  wait_page("the worksets page opens", open_route("Наборы"), 5, [=] {
    wait_page("\"Создать набор\" is pressed", click("Создать набор"), 10, [=] {
      wait_page("the workset dialog opens", has_text("Новый набор"), 5, [=] {
        type_into("Название", name, [=] {
          // The member's box by keyboard: focused, then Space.
          wait_page("the new entry's box takes the focus",
                    "const l = [...document.querySelectorAll('dialog[open] label.app-choice')]"
                    ".find((x) => x.textContent.includes('Keyed Render 2')); const box = "
                    "l?.querySelector('input'); if (!box) return 'no box'; box.focus(); return "
                    "'yes';",
                    5, [=] {
                      press("space", [=] {
                        wait_page("Space ticks it",
                                  "const box = document.activeElement; return box?.checked ? "
                                  "'yes' : 'not ticked';",
                                  5, [=] {
                                    screenshot("webkit-real-workset-dialog.png");
                                    wait_page("the name field takes the focus again",
                                              focus_field("Название"), 5, [=] {
                                                press("Return", [=] {
                                                  wait_probe(
                                                      "Enter in the workset dialog stores the set "
                                                      "with the ticked member",
                                                      [=] {
                                                        auto member = query(
                                                            run->store,
                                                            "SELECT i.application_id FROM "
                                                            "worksets w JOIN workset_items i ON "
                                                            "i.workset_id = w.id WHERE w.name = " +
                                                                sql_text(name));
                                                        return member == run->added_id
                                                                   ? "yes"
                                                                   : "member '" + member + "'";
                                                      },
                                                      10,
                                                      [=] {
                                                        screenshot("webkit-real-worksets.png");
                                                        next();
                                                      });
                                                });
                                              });
                                  });
                      });
                    });
        });
      });
    });
  });
}

void edit_step(std::shared_ptr<Run> run, std::function<void()> next) {
  const std::string renamed = "Keyed Render 2";
  wait_page("\"Редактировать\" is pressed", click("Редактировать"), 10, [=] {
    wait_page("the edit dialog opens", has_text("Редактировать программу"), 5, [=] {
      type_into("Название", renamed, [=] {
        press("Return", [=] {
          wait_probe(
              "Enter in the edit dialog renames the entry in the store, same id",
              [=] {
                auto name = query(run->store, "SELECT name FROM applications WHERE id = " +
                                                  sql_text(run->added_id));
                return name == renamed ? "yes" : "name '" + name + "'";
              },
              10,
              [=] {
                screenshot("webkit-real-library-edited.png");
                workset_step(run, next);
              });
        });
      });
    });
  });
}

void library_step(std::shared_ptr<Run> run, std::function<void()> next) {
  const std::string name = "Keyed Render";
  wait_page("the library page opens", open_route("Библиотека"), 5, [=] {
    wait_page("\"Добавить\" is pressed", click("Добавить"), 5, [=] {
      wait_page("the add dialog opens", has_text("Добавить программу"), 5, [=] {
        type_into("Файл программы", run->program, [=] {
          type_into("Название", name, [=] {
            type_into("Разработчик", "Keyed Studio", [=] {
              screenshot("webkit-real-library-add.png");
              press("Return", [=] {
                wait_probe(
                    "Enter in the add dialog stores the typed entry",
                    [=] {
                      run->added_id = query(
                          run->store,
                          "SELECT id FROM applications WHERE in_library = 1 AND deleted = 0 "
                          "AND name = " +
                              sql_text(name) + " AND executable_path = " + sql_text(run->program) +
                              " AND developer = 'Keyed Studio'");
                      return run->added_id.empty() ? "no row" : "yes";
                    },
                    10,
                    [=] {
                      // Saving opens the entry's page.
                      wait_page("the saved entry's page opens",
                                "return button('Редактировать') ? 'yes' : text();", 10,
                                [=] { edit_step(run, next); });
                    });
              });
            });
          });
        });
      });
    });
  });
}

// The median of a page script's figures (a JSON array of milliseconds).
double median_of(const std::string& figures) {
  auto values = nlohmann::json::parse(figures, nullptr, false);
  if (!values.is_array() || values.empty()) return -1;
  std::vector<double> sorted = values.get<std::vector<double>>();
  std::sort(sorted.begin(), sorted.end());
  const size_t middle = sorted.size() / 2;
  return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// The page's own PDF file (loaded on demand, so named by the build's hash).
std::string pdf_module_path() {
  for (const auto& asset : shell::embedded_asset_table().assets) {
    if (asset.path.find("clientReportPdf") != std::string_view::npos &&
        asset.path.ends_with(".js")) {
      return std::string(asset.path);
    }
  }
  return "";
}

// The year's PDF with programs, built five times by the page's generator in WebKitGTK
// under the real policy, over the real `project_report` answer for the seeded year.
void pdf_timing_step(std::shared_ptr<Run> run, std::function<void()> next) {
  const std::string module = pdf_module_path();
  report(!module.empty(), "the page's PDF file is among the embedded assets", module);
  if (module.empty()) return next();
  const std::string script =
      "const ask = async (cmd, args) => JSON.parse(await "
      "window.webkit.messageHandlers.cutloom.postMessage(JSON.stringify({cmd, args}))).ok;"
      "const m = await import(" +
      quoted(module) +
      ");"
      "const overview = await ask('overview', {});"
      "const project = overview.projects.find((p) => p.id === 'year-report');"
      "const to = Math.floor(Date.now() / 1000) + 86400; const from = to - 400 * 86400;"
      "const day = (s) => new Date(s * 1000).toISOString().slice(0, 10);"
      "const selection = {project, fromDay: day(from), toDay: day(to), from, to};"
      "const report = await ask('project_report', {id: project.id, from, to});"
      "const options = {programs: true, technicalTime: false};"
      "const rows = m.buildReportRows(report.days, options).length; const times = []; let size = 0;"
      "for (let i = 0; i < 5; i += 1) { const start = performance.now();"
      "  const bytes = await m.createClientReport(selection, report, options);"
      "  times.push(performance.now() - start); size = bytes.length; }"
      "return JSON.stringify({rows, size, times});";
  page(script, [run, next](std::string answer) {
    auto figures = nlohmann::json::parse(answer, nullptr, false);
    const bool good = figures.is_object() && figures.contains("times");
    report(good, "the year's PDF is built in WebKitGTK", good ? "" : answer);
    if (good) {
      const double median = median_of(figures["times"].dump());
      std::printf(
          "     the year's PDF with programs (%d rows, %d bytes) built in WebKitGTK: "
          "median %.0f ms of 5 (target 3000 ms)\n",
          figures["rows"].get<int>(), figures["size"].get<int>(), median);
    }
    next();
  });
}

// Set at the document's start of each load: the time the first `overview` answer came
// back through the bridge, and the time from it to the frame after home's first figures.
const char* const kFirstDrawWatch = R"js(
(() => {
  const handler = window.webkit.messageHandlers.cutloom;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = async (text) => {
    const answer = await post(text);
    if (window.__answerAt === undefined && text.includes('"cmd":"overview"')) {
      window.__answerAt = performance.now();
    }
    return answer;
  };
  const observer = new MutationObserver(() => {
    if (window.__answerAt === undefined || !document.querySelector('.home-page .stat-card')) return;
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => {
      window.__firstDraw = performance.now() - window.__answerAt;
    }, 0));
  });
  observer.observe(document, { childList: true, subtree: true });
})();
)js";

// The first answer to home drawn, over the real `overview` of the seeded year: the main
// page loaded again `runs` times.
void first_draw_step(std::function<void()> next) {
  auto* window = e2e::main_shell_window();
  WebKitWebView* view = window != nullptr ? window->view() : nullptr;
  report(view != nullptr, "the main window's web view is found", "");
  if (view == nullptr) return next();
  WebKitUserScript* watch =
      webkit_user_script_new(kFirstDrawWatch, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), watch);
  auto figures = std::make_shared<std::vector<double>>();
  auto once = std::make_shared<std::function<void()>>();
  *once = [=] {
    if (figures->size() == 7) {
      webkit_user_content_manager_remove_script(webkit_web_view_get_user_content_manager(view),
                                                watch);
      webkit_user_script_unref(watch);
      std::sort(figures->begin(), figures->end());
      std::printf(
          "     the first answer to home drawn in WebKitGTK: median %.1f ms of 7 "
          "(target 150 ms)\n",
          (*figures)[3]);
      return next();
    }
    // Home is the page the main window opens on.
    page("window.__firstDraw = undefined; return 'yes';", [=](std::string) {
      webkit_web_view_reload(view);
      wait_page("the main page is loaded again and home is drawn",
                "return typeof window.__firstDraw === 'number' ? 'yes' : 'waiting';", 20, [=] {
                  page("return String(window.__firstDraw);", [=](std::string answer) {
                    figures->push_back(std::atof(answer.c_str()));
                    (*once)();
                  });
                });
    });
  };
  (*once)();
}

// Installed in the running page before each run (the handler's wrapper too: one made for an
// earlier run was found gone by the next): the time the `session_history` answer comes back
// through the bridge, and from it to the end of the frame that shows the history page (its
// rows reach past the window's bottom) and of the frame that has the whole page of rows.
const char* const kHistoryDrawWatch = R"js(
const handler = window.webkit.messageHandlers.cutloom;
window.__historyPost ??= handler.postMessage.bind(handler);
handler.postMessage = async (text) => {
  const answer = await window.__historyPost(text);
  if (text.includes('"cmd":"session_history"') && window.__historyDraw.at === undefined) {
    window.__historyDraw.at = performance.now();
  }
  return answer;
};
window.__historyDraw = {};
const draw = window.__historyDraw;
const rows = () => document.querySelectorAll('.history-table tbody tr');
const afterFrame = (then) => requestAnimationFrame(() => setTimeout(() => then(performance.now() - draw.at), 0));
const observer = new MutationObserver(() => {
  if (draw.at === undefined) return;
  const count = rows().length;
  if (count > 0 && draw.asked === undefined) {
    draw.asked = true;
    afterFrame((at) => {
      const mounted = rows();
      draw.covered = mounted.length >= 50 || mounted[mounted.length - 1].getBoundingClientRect().bottom >= window.innerHeight;
      draw.shown = at;
    });
  }
  if (count >= 50) {
    observer.disconnect();
    afterFrame((at) => (draw.whole = at));
  }
});
observer.observe(document, { childList: true, subtree: true });
return 'yes';
)js";

// A history page of 50 rows drawn after its answer in WebKitGTK, over the real
// `session_history` of the seeded year: the page opened from home `runs` times.
void history_draw_step(std::function<void()> next) {
  auto shown = std::make_shared<std::vector<double>>();
  auto whole = std::make_shared<std::vector<double>>();
  auto covered = std::make_shared<bool>(true);
  auto once = std::make_shared<std::function<void()>>();
  *once = [=] {
    if (shown->size() == 7) {
      report(*covered, "each first frame of the history page reaches the window's bottom", "");
      std::sort(shown->begin(), shown->end());
      std::sort(whole->begin(), whole->end());
      std::printf(
          "     a history page of 50 rows drawn in WebKitGTK: median %.1f ms of 7 (target 30 "
          "ms), all 50 rows mounted %.1f ms\n",
          (*shown)[3], (*whole)[3]);
      return next();
    }
    page(kHistoryDrawWatch, [=](std::string installed) {
      if (installed != "yes") std::printf("     the history watch: %s\n", installed.c_str());
      wait_page("the history page opens", open_route("История"), 5, [=] {
        wait_page("the history page has drawn 50 rows",
                  "const d = window.__historyDraw; return d.shown !== undefined && d.whole !== "
                  "undefined ? 'yes' : JSON.stringify({ d, rows: "
                  "document.querySelectorAll('.history-table tbody tr').length });",
                  15, [=] {
                    page("return JSON.stringify(window.__historyDraw);", [=](std::string answer) {
                      auto draw = nlohmann::json::parse(answer, nullptr, false);
                      const bool good = draw.is_object() && draw.contains("whole") &&
                                        draw.contains("shown") && draw.contains("covered");
                      shown->push_back(good ? draw["shown"].get<double>() : -1);
                      whole->push_back(good ? draw["whole"].get<double>() : -1);
                      *covered = *covered && good && draw["covered"] == true;
                      wait_page("home opens again", open_route("Главная"), 5, [=] {
                        wait_page("home is drawn",
                                  "return document.querySelector('.home-page') ? 'yes' : "
                                  "'waiting';",
                                  10, *once);
                      });
                    });
                  });
      });
    });
  };
  (*once)();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 99;
  e2e::screenshot_dir = argv[1];
  e2e::ProgramProbe probe = e2e::make_program_probe(argc, argv);
  if (probe.failure != 0) return probe.failure;
  e2e::driven_app = probe.shell.app.get();
  auto run = std::make_shared<Run>();
  run->store = probe.store;
  run->out = fs::canonical(argv[2]).string();
  run->program = fs::canonical(argv[3]).string();
  auto main_window = e2e::driven_app->window("main");
  if (main_window == nullptr) return 93;
  (void)main_window->show();

  wait_page("the home page is drawn",
            "return text().includes('Главная') && !text().includes('Открываем рабочее') ? 'yes' "
            ": text();",
            30, [run] {
              // Each step hands over to the next; the timing runs come last.
              settings_step(run, [run] {
                history_step(run, [run] {
                  backup_step(run, [run] {
                    existing_file_step(run, [run] {
                      pdf_step(run, [run] {
                        library_step(run, [run] {
                          pdf_timing_step(run, [run] {
                            history_draw_step([] { first_draw_step([] { gtk_main_quit(); }); });
                          });
                        });
                      });
                    });
                  });
                });
              });
            });
  e2e::run_checks(240, e2e::failed_checks);
}
