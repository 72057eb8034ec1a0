// Steps the main-window probes drive the main page with: page scripts through the real
// WebKitGTK bridge, waits on what the page shows or on a condition of the probe's own,
// screenshots of the X screen, and xdotool runs that send real key presses. Included by
// the probes under tests/e2e; main thread only, on the GTK loop the probe runs.
#pragma once

#include <gtk/gtk.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "probe_app.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/gtk_window.h"

// Last: Xlib defines Status as a macro.
#include <gdk/gdkx.h>  // NOLINT

namespace cutloom::e2e {

// The probe's shell, its screenshot folder and its count of failed checks: set by its main.
inline shell::GtkApp* driven_app = nullptr;
inline std::string screenshot_dir;
inline int failed_checks = 0;

inline void report(bool good, const std::string& name, const std::string& detail) {
  report(failed_checks, good, name, detail);
}

// Small helpers every page script starts with: the visible text of the page and a button
// found by its own text.
inline const char* const kPagePrelude =
    "const text = () => document.body.innerText;"
    "const button = (t) => [...document.querySelectorAll('button')]"
    "  .find((b) => b.textContent.trim() === t);";

inline void page(const std::string& body, std::function<void(std::string)> done) {
  driven_app->run_page_script("main", std::string(kPagePrelude) + body,
                              [done = std::move(done)](Result<std::string> value) {
                                done(value ? *value : "error: " + value.error());
                              });
}

// Calls `step` again after `ms` on the loop (also inside a dialog's nested loop).
inline void later(unsigned ms, std::function<void()> step) {
  g_timeout_add(
      ms,
      +[](gpointer data) -> gboolean {
        std::unique_ptr<std::function<void()>> held(static_cast<std::function<void()>*>(data));
        (*held)();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(step)));
}

// Asks `ask` every 250 ms until it answers "yes" or `seconds` passed, then reports the
// last answer under `name` and goes on with `next`. (The asking function holds itself for
// the probe's short life.)
inline void wait_answer(const std::string& name,
                        std::function<void(std::function<void(std::string)>)> ask, int seconds,
                        std::function<void()> next) {
  const gint64 until = g_get_monotonic_time() + seconds * 1'000'000LL;
  auto again = std::make_shared<std::function<void()>>();
  *again = [=] {
    ask([=](std::string answer) {
      if (answer != "yes" && g_get_monotonic_time() < until) return later(250, *again);
      report(answer == "yes", name, answer);
      next();
    });
  };
  (*again)();
}

// Waits on a page script that answers "yes" once what it looks for shows.
inline void wait_page(const std::string& name, const std::string& body, int seconds,
                      std::function<void()> next) {
  wait_answer(
      name, [body](std::function<void(std::string)> done) { page(body, std::move(done)); }, seconds,
      std::move(next));
}

// Waits on a check of the probe's own (a file, a store row, a dialog) that answers "yes".
inline void wait_probe(const std::string& name, std::function<std::string()> ask, int seconds,
                       std::function<void()> next) {
  wait_answer(
      name, [ask](std::function<void(std::string)> done) { done(ask()); }, seconds,
      std::move(next));
}

// Runs the loop for `ms` without blocking it (a frame or two to draw, a key press to land).
inline void spin(unsigned ms) {
  const gint64 until = g_get_monotonic_time() + ms * 1000LL;
  while (g_get_monotonic_time() < until) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5'000);
  }
}

// The whole X screen as a PNG in the screenshot folder (the main window shows in front).
inline void screenshot(const std::string& name) {
  // The page's last change is drawn a frame or two later: let the loop run a little first.
  spin(700);
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                               gdk_window_get_height(root));
  if (shot == nullptr) return;
  const std::string path = screenshot_dir + "/" + name;
  gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
}

inline std::string has_text(const std::string& wanted) {
  return "return text().includes(" + nlohmann::json(wanted).dump() + ") ? 'yes' : text();";
}

inline std::string lacks_text(const std::string& unwanted) {
  return "return text().includes(" + nlohmann::json(unwanted).dump() + ") ? text() : 'yes';";
}

inline std::string click(const std::string& label) {
  return "const b = button(" + nlohmann::json(label).dump() +
         "); if (!b) return 'no button'; b.click(); return 'yes';";
}

// The sidebar entry whose text starts with `title`.
inline std::string open_route(const std::string& title) {
  return "const b = [...document.querySelectorAll('.nav-entry')].find((e) => "
         "e.textContent.trim().startsWith(" +
         nlohmann::json(title).dump() + ")); if (!b) return 'no entry'; b.click(); return 'yes';";
}

// The bridge answer's "ok" value, or an empty string with the answer reported.
inline std::string ok_of(const std::string& answer) {
  auto reply = nlohmann::json::parse(answer, nullptr, false);
  if (!reply.is_object() || !reply.contains("ok")) return "";
  return reply["ok"].is_string() ? reply["ok"].get<std::string>() : reply["ok"].dump();
}

// The probe's shown top-level whose title is `title`, or null.
inline GtkWindow* shown_window(const std::string& title) {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    const char* name = gtk_window_get_title(window);
    if (name != nullptr && title == name && gtk_widget_get_mapped(GTK_WIDGET(window))) {
      found = window;
    }
  }
  g_list_free(windows);
  return found;
}

// Runs xdotool with `arguments` (real key presses through the X server's test extension)
// without blocking the loop: the key presses are read while it runs, under the keyboard
// map xdotool sets for them. `done` gets whether it ended with code 0 within 15 s.
inline void xdotool(std::vector<std::string> arguments, std::function<void(bool)> done) {
  std::vector<char*> argv;
  std::string program = "timeout", limit = "15", tool = "xdotool";
  argv.push_back(program.data());
  argv.push_back(limit.data());
  argv.push_back(tool.data());
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                     nullptr, nullptr, &pid, &error)) {
    std::fprintf(stderr, "xdotool: %s\n", error->message);
    g_error_free(error);
    done(false);
    return;
  }
  g_child_watch_add(
      pid,
      +[](GPid child, gint status, gpointer data) {
        std::unique_ptr<std::function<void(bool)>> held(
            static_cast<std::function<void(bool)>*>(data));
        g_spawn_close_pid(child);
        (*held)(g_spawn_check_wait_status(status, nullptr) != FALSE);
      },
      new std::function<void(bool)>(std::move(done)));
}

// The main window's own GTK window and web view (null before the shell made them).
inline shell::ShellWindow* main_shell_window() {
  return dynamic_cast<shell::ShellWindow*>(driven_app->window("main").get());
}
inline GtkWindow* main_gtk_window() {
  auto* window = main_shell_window();
  return window != nullptr ? GTK_WINDOW(window->widget()) : nullptr;
}

// Gives `window` the keyboard focus (activated through the window manager, then the X
// input focus set on it, which a closed modal dialog may have left elsewhere) and sends
// `keys` (xdotool's own commands, such as "key ctrl+a type --delay 30 text") to it; the
// loop runs a moment afterwards, so the presses are handled before `next`, which gets
// whether xdotool ended well.
inline void keys_to(GtkWindow* window, std::vector<std::string> keys,
                    std::function<void(bool)> next) {
  GdkWindow* native = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (native == nullptr || !GDK_IS_X11_WINDOW(native)) return next(false);
  const std::string id = std::to_string(gdk_x11_window_get_xid(native));
  std::vector<std::string> arguments{"windowactivate", "--sync", id, "windowfocus", "--sync", id};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  xdotool(std::move(arguments),
          [next = std::move(next)](bool good) { later(300, [next, good] { next(good); }); });
}

}  // namespace cutloom::e2e
