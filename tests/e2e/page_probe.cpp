// The pages in WebKitGTK under a real X server, two ways; prints one line per check and
// exits with the number of failed checks.
//
//   cutloom-page-probe pages <pages origin> <test bundles folder> <screenshots folder>
//     A plain WebKitGTK web view loads the built pages from a local server with the mock
//     bridge (mock.js) injected at document start: the table of format cases (formats.js)
//     on a test-only page, the Modal's Esc with real key presses (modal.js), and each
//     palette loaded, empty, failed and long, drawn to webkit-*.png; then the main window at
//     940 x 620 (home, history with a dialog and a toast, settings), measured and drawn.
//   cutloom-page-probe grab <X window id> <png>
//     Draws a window of another program (the running program's palette) to a PNG.
//   cutloom-page-probe shell <screenshots folder>
//     The program's own shell and pages: open_launcher shows the launcher, text typed with
//     xdotool lands in its search field, Esc hides it; the window is drawn to a PNG.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "desktop/command_entry.h"
#include "platform/linux/shell_open_linux.h"
#include "shell/gtk/gtk_app.h"

// Last: Xlib defines Status as a macro.
#include <gdk/gdkx.h>  // NOLINT

namespace {

// Raised by report for each failed check and returned by probe_pages and probe_shell, so main
// exits with 0 only when every check of the mode passed. Set-up trouble uses fixed codes from 94
// to 99 instead.
int failures = 0;

// The detail is printed for passing checks too, so the log shows the values a check saw. Flushing
// after each line keeps earlier results if the process dies later.
void report(bool good, const std::string& name, const std::string& detail = "") {
  if (!good) ++failures;
  std::printf("%s %s%s%s\n", good ? "ok  " : "FAIL", name.c_str(), detail.empty() ? "" : ": ",
              detail.c_str());
  std::fflush(stdout);
}

// A file that cannot be opened reads as an empty string, with no error raised here.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the main loop until `done` is true or `seconds` pass.
bool spin_until(const std::function<bool()>& done, double seconds) {
  // The monotonic clock counts microseconds, so 0.5 seconds adds 500000, and changes to the wall
  // clock do not move the deadline.
  gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  // The condition is tested before the deadline, so one that already holds succeeds even with no
  // time left. The condition may itself run the loop, as the page calls in probe_shell do, and
  // then the wait can outlast its limit by one such call.
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    // A blocking iteration could sleep past the deadline when no event arrives. The short sleep
    // below keeps the polling from using a whole core.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// Waits with the main loop running, unlike a plain sleep, so key events, script answers and
// drawing go on meanwhile.
void pause_for(double seconds) {
  spin_until([] { return false; }, seconds);
}

// Blocks the main loop until xdotool ends, so GTK handles the sent keys only once a caller runs
// the loop again. The result is dropped: a failed run shows up only in the check that follows.
void xdotool(const std::string& arguments) {
  std::string command = "xdotool " + arguments;
  g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, nullptr, nullptr);
}

// ---- a plain web view with the test bundles ----------------------------------------------

struct View {
  // The window holds the web view as its child. Both live until the process ends.
  GtkWidget* window = nullptr;
  WebKitWebView* web = nullptr;
  bool loaded = false;
};

// WebKitGTK also emits the finished event after a failed load, so the flag means that loading
// ended, not that the page is the wanted one.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<View*>(data)->loaded = true;
}

// The mock script belongs to the content manager, so it runs again at the start of every document
// this view loads, before the page's own scripts. That lets one view serve all the pages.
View make_view(const std::string& mock, int width, int height) {
  View view;
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(mock.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  view.web = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(manager));
  g_object_unref(manager);
  view.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(view.window), "cutloom page probe");
  gtk_window_set_default_size(GTK_WINDOW(view.window), width, height);
  gtk_container_add(GTK_CONTAINER(view.window), GTK_WIDGET(view.web));
  gtk_widget_show_all(view.window);
  return view;
}

// Returns false when loading has not ended within 20 seconds. The flag is cleared first, or the
// previous page's finish would end the wait at once.
bool load(View& view, const std::string& url) {
  view.loaded = false;
  // Connected for each load because the handler keeps the address of the caller's View, while
  // make_view hands its View back by value. Disconnecting afterwards stops a late signal from
  // marking the next load as finished.
  gulong handler = g_signal_connect(view.web, "load-changed", G_CALLBACK(on_load_changed), &view);
  webkit_web_view_load_uri(view.web, url.c_str());
  bool done = spin_until([&] { return view.loaded; }, 20);
  g_signal_handler_disconnect(view.web, handler);
  return done;
}

// The value of an async function body, as text (JSON for anything but a string).
std::string run(View& view, const std::string& body) {
  struct Outcome {
    bool done = false;
    std::string text;
  } outcome;
  // The body may use await and return, since WebKit runs it as an async function and waits for its
  // promise. The null world name selects the page's own script world, so globals such as
  // window.__modal are visible.
  webkit_web_view_call_async_javascript_function(
      view.web, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        // A script that throws gives no value. The text then starts with "error: ", which does not
        // parse as JSON, so callers that expect an object fail their check.
        if (value == nullptr) {
          out->text = std::string("error: ") + (error ? error->message : "?");
          if (error) g_error_free(error);
        } else {
          // A string comes back without added quotes, so JSON built by the script needs parsing
          // only once. Other values become JSON: 1 gives "1", while a script that returns nothing
          // has no JSON form and gives "undefined".
          char* text =
              jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
          out->text = text ? text : "undefined";
          g_free(text);
          g_object_unref(value);
        }
        out->done = true;
      },
      &outcome);
  if (!spin_until([&] { return outcome.done; }, 20)) return "error: no answer";
  return outcome.text;
}

// Draws the visible part of the web view itself, not the X screen. False means that WebKit gave no
// surface, the PNG could not be written or 20 seconds passed.
bool snapshot(View& view, const std::string& path) {
  struct Outcome {
    bool done = false;
    bool written = false;
    std::string path;
  } outcome{false, false, path};
  webkit_web_view_get_snapshot(
      view.web, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (surface != nullptr) {
          out->written =
              cairo_surface_write_to_png(surface, out->path.c_str()) == CAIRO_STATUS_SUCCESS;
          cairo_surface_destroy(surface);
        }
        out->done = true;
      },
      &outcome);
  spin_until([&] { return outcome.done; }, 20);
  return outcome.written;
}

// Shows a main window section by its sidebar entry and waits for its page to settle.
void open_section(View& view, const std::string& title) {
  run(view,
      "const entry = [...document.querySelectorAll('.nav-entry')]"
      "  .find((b) => b.textContent.trim() === '" +
          title +
          "');"
          "entry.click();"
          "await new Promise(r => setTimeout(r, 400));"
          "return 1;");
}

// Script text that waits up to 5 s for an element of the selector.
std::string waiting_for(const std::string& selector) {
  return "for (let i = 0; i < 100 && !document.querySelector('" + selector +
         "'); i++) await new Promise(r => setTimeout(r, 50));";
}

// Runs a script that returns JSON text, draws the view to `png`, and gives the parsed facts.
nlohmann::json measure(View& view, const std::string& body, const std::string& png,
                       std::string& text) {
  text = run(view, body);
  snapshot(view, png);
  return nlohmann::json::parse(text, nullptr, false);
}

// The main window at its narrowest size: what WebKitGTK draws differently from Chromium
// (native selects and checkboxes, the top layer of a modal dialog) is measured and drawn.
void probe_main_window(View& view, const std::string& origin, const std::string& shots) {
  gtk_window_resize(GTK_WINDOW(view.window), 940, 620);
  load(view, origin + "/index.html");
  std::string ready;
  auto home =
      measure(view,
              "await document.fonts.ready;" + waiting_for(".app-frame .page") +
                  "const title = [...document.querySelectorAll('.panel-head h2')]"
                  "  .find((h) => h.textContent === 'Активность за неделю');"
                  "return JSON.stringify({title: title ? title.getBoundingClientRect().height /"
                  "  parseFloat(getComputedStyle(title).fontSize) : -1});",
              shots + "/webkit-main-home-940x620.png", ready);
  report(home.is_object() && home["title"].get<double>() > 0 && home["title"].get<double>() < 1.8,
         "WebKitGTK keeps the week panel's title on one line at 940 x 620", ready);

  open_section(view, "История");
  std::string history;
  auto table = measure(
      view,
      waiting_for(".history-table tbody tr") +
          "const box = document.querySelector('.table-scroll').getBoundingClientRect();"
          "const cells = [...document.querySelectorAll('.history-table td.row-actions')];"
          "return JSON.stringify({cells: cells.length,"
          " outside: cells.filter((c) => c.getBoundingClientRect().right > box.right + 0.5).length,"
          " selects: [...new Set([...document.querySelectorAll('select')]"
          "   .map((s) => getComputedStyle(s).appearance + ' ' + "
          "getComputedStyle(s).backgroundColor))]});",
      shots + "/webkit-main-history-940x620.png", history);
  report(table.is_object() && table["cells"].get<int>() > 0 && table["outside"].get<int>() == 0,
         "WebKitGTK keeps the history rows' buttons in the table's box at 940 x 620", history);
  report(table.is_object() && table["selects"].size() == 1 &&
             table["selects"][0].get<std::string>().starts_with("none "),
         "WebKitGTK draws the selects the page's way", history);

  // A red toast while a dialog is open: it must be the topmost thing at its close button.
  std::string toast =
      run(view,
          "document.querySelector('.history-table .row-actions button:last-child').click();"
          "await new Promise(r => setTimeout(r, 300));"
          "window.__mock.emit('account-revoke-failed', null);"
          "await new Promise(r => setTimeout(r, 300));"
          "const close = document.querySelector('.toast button');"
          "if (!close || !document.querySelector('dialog[open]')) return 'no toast or no dialog';"
          "const b = close.getBoundingClientRect();"
          "return close.contains(document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2))"
          "  ? 'topmost' : 'covered';");
  snapshot(view, shots + "/webkit-main-toast-over-dialog-940x620.png");
  report(toast == "topmost", "WebKitGTK draws the toast above an open dialog", toast);
  run(view,
      "document.querySelector('.toast button')?.click();"
      "[...document.querySelectorAll('dialog[open] button')]"
      "  .find((b) => b.textContent.trim() === 'Отмена')?.click();"
      "await new Promise(r => setTimeout(r, 200)); return 1;");

  open_section(view, "Настройки");
  std::string settings = run(view,
                             "return JSON.stringify([...document.querySelectorAll('input.switch')]"
                             "  .map((s) => s.offsetWidth + 'x' + s.offsetHeight + ' ' + "
                             "getComputedStyle(s).appearance));");
  snapshot(view, shots + "/webkit-main-settings-940x620.png");
  report(settings == R"(["36x20 none","36x20 none","36x20 none","36x20 none"])",
         "WebKitGTK draws the settings switches as switches", settings);
}

int probe_pages(const std::string& origin, const std::string& bundles, const std::string& shots) {
  std::string mock = read_text(bundles + "/mock.js");
  View view = make_view(mock, 585, 365);

  // The format table on a page of its own, outside the program's file table.
  if (!load(view, origin + "/__format-cases.html")) report(false, "the format page loads");
  std::string formats = run(view, read_text(bundles + "/formats.js") +
                                      "; return JSON.stringify(window.__formatOutcomes);");
  auto table = nlohmann::json::parse(formats, nullptr, false);
  if (!table.is_object()) {
    report(false, "the format table runs in WebKitGTK", formats);
  } else {
    std::string wrong;
    for (const auto& outcome : table["outcomes"]) {
      if (!outcome["ok"].get<bool>()) {
        wrong += outcome["name"].get<std::string>() + " gave " + outcome["actual"].dump() + "; ";
      }
    }
    report(table["timeZone"] == table["expectedTimeZone"],
           "WebKitGTK runs in the table's time zone", table["timeZone"].dump());
    report(wrong.empty(),
           "the format table gives its texts in WebKitGTK (" +
               std::to_string(table["outcomes"].size()) + " cases)",
           wrong);
  }

  // Esc in a Modal, pressed for real on the focused window.
  gtk_window_present(GTK_WINDOW(view.window));
  gtk_widget_grab_focus(GTK_WIDGET(view.web));
  run(view, read_text(bundles + "/modal.js") +
                "; document.querySelector('dialog input').focus(); return 1;");
  pause_for(0.5);
  for (int i = 0; i < 3; ++i) {
    xdotool("key Escape");
    pause_for(0.2);
  }
  std::string idle =
      run(view, "return JSON.stringify([window.__modal.closes, window.__modal.open()]);");
  run(view, "window.__modal.setBusy(true); return 1;");
  pause_for(0.2);
  xdotool("key Escape");
  pause_for(0.3);
  std::string busy =
      run(view, "return JSON.stringify([window.__modal.closes, window.__modal.open()]);");
  report(idle == "[3,true]", "a Modal in WebKitGTK: Esc asks to close and never closes it", idle);
  report(busy == "[3,true]", "a Modal in WebKitGTK: Esc does nothing while busy", busy);

  struct Palette {
    const char* name;
    int width, height;
  };
  for (Palette palette : {Palette{"launcher", 585, 365}, Palette{"switcher", 540, 448}}) {
    gtk_window_resize(GTK_WINDOW(view.window), palette.width, palette.height);
    for (const char* scenario : {"loaded", "empty", "failed", "long"}) {
      std::string name = std::string(palette.name) + "-" + scenario;
      load(view, origin + "/" + palette.name + ".html?scenario=" + scenario);
      std::string state =
          run(view,
              "await document.fonts.ready;"
              "for (let i = 0; i < 100 && document.body.textContent.includes('Загрузка…'); i++)"
              "  await new Promise(r => setTimeout(r, 50));"
              "await new Promise(r => requestAnimationFrame(() => setTimeout(r, 50)));"
              "return JSON.stringify({focus: document.activeElement?.getAttribute('aria-label'),"
              " alert: document.querySelector('[role=alert]')?.textContent ?? '',"
              " width: document.documentElement.scrollWidth,"
              " height: document.documentElement.scrollHeight});");
      auto facts = nlohmann::json::parse(state, nullptr, false);
      bool good = facts.is_object() && facts["focus"].is_string() &&
                  facts["width"].get<int>() <= palette.width &&
                  facts["height"].get<int>() <= palette.height &&
                  (std::string(scenario) != "failed" ||
                   facts["alert"] == "Хранилище трекера временно недоступно.");
      bool drawn = snapshot(view, shots + "/webkit-" + name + ".png");
      report(good && drawn, "WebKitGTK draws the " + name + " palette", state);
    }
  }
  probe_main_window(view, origin, shots);
  return failures;
}

// ---- the program's own shell ----------------------------------------------------------------

using namespace cutloom;

// Gives the first visible window with exactly this title, or an empty string, so probe_shell also
// uses it to tell shown from hidden. GLib splits the command line itself, honouring the quotes,
// and no shell runs.
std::string window_id(const std::string& title) {
  char* out = nullptr;
  std::string command = "xdotool search --onlyvisible --name '^" + title + "$'";
  g_spawn_command_line_sync(command.c_str(), &out, nullptr, nullptr, nullptr);
  std::string id = out ? out : "";
  g_free(out);
  // xdotool prints one id per line, so "123\n456\n" becomes "123".
  if (auto end = id.find('\n'); end != std::string::npos) id.resize(end);
  return id;
}

// The id must be decimal, as xdotool prints it, and std::stoul throws on text that is not a
// number. Wrapping the X window as a foreign one allows reading windows of other programs; a
// window that no longer exists gives false.
bool grab_window(const std::string& id, const std::string& path) {
  if (id.empty()) return false;
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, std::stoul(id));
  if (foreign == nullptr) return false;
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(foreign, 0, 0, gdk_window_get_width(foreign),
                                                 gdk_window_get_height(foreign));
  bool saved = pixels && gdk_pixbuf_save(pixels, path.c_str(), "png", nullptr, nullptr);
  if (pixels) g_object_unref(pixels);
  g_object_unref(foreign);
  return saved;
}

// Each set-up step has its own exit code, 98, 97 or 94, to tell where starting failed. After that
// the checks build on each other: the launcher must be shown before it can be typed into, drawn
// and hidden.
int probe_shell(const std::string& shots) {
  auto context = config::build_app_context();
  if (!context) return 98;
  shell::GtkShellOptions options;
  options.context = *context;
  options.assets = &shell::embedded_asset_table();
  options.opener = platform::linux_host::make_shell_opener();
  auto made = shell::GtkApp::create(std::move(options));
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().c_str());
    return 97;
  }
  shell::GtkApp& app = **made;
  auto entry = desktop::make_command_entry(app, app.shell_command_server());
  if (!entry) {
    std::fprintf(stderr, "%s\n", entry.error().c_str());
    return 94;
  }
  app.set_command_entry((*entry)->entry());

  // Turns the shell's callback into a plain return value by running the loop until the answer
  // comes. After 20 seconds without one the text is empty, which fails the comparisons below.
  auto page = [&](const std::string& window, const std::string& body) {
    struct Outcome {
      bool done = false;
      std::string text;
    } outcome;
    app.run_page_script(window, body, [&](Result<std::string> value) {
      outcome.text = value ? *value : "error: " + value.error();
      outcome.done = true;
    });
    spin_until([&] { return outcome.done; }, 20);
    return outcome.text;
  };
  bool ready = spin_until(
      [&] {
        // The launcher is asked only once the main page is complete, and it counts as ready when
        // its root element has children, since a loaded document may still be undrawn.
        return page("main", "return document.readyState;") == "complete" &&
               page("launcher",
                    "return String(document.querySelector('#root')?.childElementCount > 0);") ==
                   "true";
      },
      30);
  report(ready, "the shell's pages load");
  // The border colour comes first because the check compares only the start of the text. The list
  // of sheets with their rule counts is there for the report, and the catch keeps one unreadable
  // sheet from losing the whole answer.
  std::string style =
      page("launcher",
           "const shell = document.querySelector('.switcher-shell');"
           "return (shell ? getComputedStyle(shell).borderTopColor : 'no shell') + ' ' +"
           " JSON.stringify([...document.styleSheets].map(sheet => {"
           "  try { return [sheet.href, sheet.cssRules.length]; } catch (e) { return [sheet.href, "
           "String(e)]; }"
           "}));");
  report(style.starts_with("rgb(99, 46, 53)"), "the launcher's style sheet applies in the shell",
         style);

  std::string post =
      R"(return await window.webkit.messageHandlers.cutloom.postMessage('{"cmd":"open_launcher","args":{}}');)";
  // The answer is not looked at: the check below goes by the window appearing on the X display.
  page("main", post);
  const std::string title = "Быстрый запуск Cutloom";
  bool shown = spin_until([&] { return !window_id(title).empty(); }, 10);
  report(shown, "open_launcher shows the launcher");
  // No window is named to xdotool, so the letters go to whichever one has the keyboard focus, and
  // the launcher needs a moment to get it.
  pause_for(0.8);
  xdotool("type --delay 40 blen");
  pause_for(0.5);
  // Joins the focused element's label and value, so one comparison proves both where the text
  // landed and that all four letters arrived. With nothing labelled or typed into it reads like
  // "null|undefined".
  std::string focus = page("launcher",
                           "return document.activeElement?.getAttribute('aria-label') + '|' +"
                           " document.activeElement?.value;");
  report(focus == "Поиск программ, проектов и наборов|blen",
         "text typed with xdotool lands in the launcher's search field", focus);
  report(grab_window(window_id(title), shots + "/webkit-shell-launcher.png"),
         "the launcher window is drawn to a PNG");
  xdotool("key Escape");
  bool hidden = spin_until([&] { return window_id(title).empty(); }, 5);
  report(hidden, "Esc hides the launcher");
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  // Returns false without a display, where gtk_init would end the process itself. It also takes
  // GTK's own options out of argv before the arguments are counted.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 99;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  // Stays 99 when no mode matches. The sizes below count the mode word itself, so "pages" with its
  // three values makes 4.
  int failed = 99;
  if (args.size() == 4 && args[0] == "pages") failed = probe_pages(args[1], args[2], args[3]);
  if (args.size() == 2 && args[0] == "shell") failed = probe_shell(args[1]);
  if (args.size() == 3 && args[0] == "grab") failed = grab_window(args[1], args[2]) ? 0 : 1;
  std::fflush(stdout);
  // Leaves without running static destructors or exit handlers, so they cannot change the code. It
  // does not flush stdio either, hence the flush before it.
  _exit(failed);
}
