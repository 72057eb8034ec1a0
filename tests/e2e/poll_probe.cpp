// The main window's polling through the real WebKitGTK shell: with the program's pages
// and command entry under an X server, it counts the main page's `overview` calls at the
// command entry while the window is shown, hidden (as in the tray) and shown again. A
// hidden window must send none. Prints one line per check; the exit code is the number
// of failed checks.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "probe_app.h"

namespace {

using namespace cutloom;

struct Step {
  std::string name;
  std::function<void()> before;  // runs on the loop, then the counter starts from 0
  unsigned seconds;              // how long the calls are counted
  std::function<bool(int)> expect;
};

int polls = 0;
int failed = 0;

// The whole X screen as a PNG, when the suite asks for one (CUTLOOM_SCREENSHOT names it).
void save_screenshot() {
  const char* path = std::getenv("CUTLOOM_SCREENSHOT");
  if (path == nullptr) return;
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                               gdk_window_get_height(root));
  if (shot == nullptr) return;
  gdk_pixbuf_save(shot, path, "png", nullptr, nullptr);
  g_object_unref(shot);
}

gboolean call_once(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  delete fn;
  return G_SOURCE_REMOVE;
}

void after(unsigned milliseconds, std::function<void()> fn) {
  g_timeout_add(milliseconds, call_once, new std::function<void()>(std::move(fn)));
}

}  // namespace

int main(int argc, char** argv) {
  e2e::ProbeApp probe = e2e::make_probe_app(argc, argv);
  if (probe.app == nullptr) return probe.failure;
  shell::GtkApp& app = *probe.app;
  shell::CommandEntry program = probe.entry->entry();
  app.set_command_entry([program](const std::string& window, const std::string& command,
                                  std::shared_ptr<const nlohmann::json> arguments,
                                  shell::PageAnswerFn answer) {
    if (window == "main" && command == "overview") ++polls;
    program(window, command, arguments, std::move(answer));
  });
  auto main_window = app.window("main");
  if (main_window == nullptr) return 96;

  std::vector<Step> steps = {
      {"a shown main window polls overview", [&] { (void)main_window->show(); }, 6,
       [](int count) { return count >= 2; }},
      {"hidden in the tray, it sends no overview for 10 s", [&] { (void)main_window->hide(); }, 10,
       [](int count) { return count == 0; }},
      {"shown again, it polls at once", [&] { (void)main_window->show(); }, 2,
       [](int count) { return count >= 1; }},
  };

  std::size_t next = 0;
  // The style sheets are served with nosniff: they apply only with their own type.
  auto check_styles = [&] {
    app.run_page_script(
        "main", "return getComputedStyle(document.querySelector('.app-frame')).display;",
        [&](Result<std::string> display) {
          bool good = display && *display == "grid";
          if (!good) ++failed;
          std::printf("%s the main page's style sheets apply: %s\n", good ? "ok  " : "FAIL",
                      display ? display->c_str() : display.error().c_str());
          std::fflush(stdout);
          gtk_main_quit();
        });
  };
  std::function<void()> run_next = [&] {
    if (next == steps.size()) {
      check_styles();
      return;
    }
    Step& step = steps[next++];
    step.before();
    // A call already on its way when the window changed is not this step's.
    after(300, [&] {
      polls = 0;
      after(step.seconds * 1000, [&] {
        int count = polls;
        app.run_page_script(
            "main", "return document.visibilityState;", [&, count](Result<std::string> state) {
              if (next == 1) save_screenshot();
              bool good = step.expect(count);
              if (!good) ++failed;
              std::printf("%s %s: %d calls, document %s\n", good ? "ok  " : "FAIL",
                          step.name.c_str(), count, state ? state->c_str() : state.error().c_str());
              std::fflush(stdout);
              run_next();
            });
      });
    });
  };
  std::function<void()> wait_ready = [&] {
    app.run_page_script("main", "return document.readyState;", [&](Result<std::string> state) {
      if (state && *state == "complete") return run_next();
      after(100, wait_ready);
    });
  };
  wait_ready();
  e2e::run_checks(60, failed);
}
