#include "shell/gtk/gtk_app.h"

#include <gtk/gtk.h>
#include <keybinder.h>
#include <libnotify/notify.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include "common/error_line.h"
#include "platform/window_icon.h"
#include "shell/gtk/gtk_scheme.h"
#include "shell/gtk/gtk_support.h"
#include "shell/gtk/gtk_tray.h"
#include "shell/gtk/gtk_window.h"

namespace cutloom::shell {

using gtk::GErrorPtr;
using gtk::GString_;

namespace {

// The largest image of the Windows build's icon group: the icon file's own 512 pixels a
// side would hold a mebibyte for as long as the program runs.
constexpr int kWindowIconSide = 256;

// Every window takes the program's icon as its default, as the Windows build's windows
// take the icon group of the executable. Without it start-up goes on, with one line.
void set_default_window_icon(const EmbeddedAssetTable& assets) {
  auto png = program_icon_png(assets);
  auto decoded = png ? gtk::decode_png(png->data(), png->size(), kWindowIconSide)
                     : Result<GdkPixbuf*>(fail(png.error()));
  if (!decoded) {
    write_error_line("", platform::default_icon_warning(decoded.error()));
    return;
  }
  gtk::GObjectPtr<GdkPixbuf> icon(*decoded);
  gtk_window_set_default_icon(icon.get());
}

// How often the web process measures its own memory against the engine's limit. Each
// measurement reads its whole /proc/self/smaps, about half of what the web process does
// while the program idles in the tray; the limit is far above what these pages use, and
// a shortage of the system's memory still reaches it at once through the engine's own
// monitor in this process.
constexpr double kWebMemoryPollSeconds = 300;

// The pages' web context: the engine's defaults but for the memory poll, which can only
// be set when the context is made. It lives as long as the program, as the default one
// would.
WebKitWebContext* make_page_context() {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kWebMemoryPollSeconds);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  return context;
}

}  // namespace

GtkApp::GtkApp(GtkShellOptions options)
    : options_(std::move(options)),
      dispatcher_([](std::function<void()> fn) { gtk::post_to_loop(std::move(fn)); }),
      road_(nullptr, [this](std::function<void()> fn) { post_to_loop(std::move(fn)); }) {
  dispatcher_.attach_current_thread();
}

GtkApp::~GtkApp() {
  if (release_source_ != 0) g_source_remove(release_source_);
  unregister_page_server(*options_.assets);
}

Result<std::unique_ptr<GtkApp>> GtkApp::create(GtkShellOptions options) {
  if (options.assets == nullptr) return fail("no page files");
  if (options.opener == nullptr) return fail("no opener for the default handlers");
  std::unique_ptr<GtkApp> app(new GtkApp(std::move(options)));
  set_default_window_icon(*app->options_.assets);
  for (const auto& config : app->options_.context.config.windows) {
    auto window = std::make_shared<ShellWindow>(*app, config);
    CUTLOOM_TRY(window->build());
    app->windows_.emplace(config.label, std::move(window));
  }
  // The web engine's context, and making the first web view, are most of what the shell
  // costs at start. Both come once the tray icon is embedded, when a window is first
  // shown, or after two seconds without a tray host, whichever is first, so the tray is
  // not kept waiting for them.
  g_timeout_add_full(
      G_PRIORITY_LOW, 2000,
      +[](gpointer data) -> gboolean {
        static_cast<GtkApp*>(data)->attach_views();
        return G_SOURCE_REMOVE;
      },
      app.get(), nullptr);
  keybinder_init();
  notify_init(app->options_.context.config.product_name.c_str());
  return app;
}

void GtkApp::on_page_message(ShellWindow& window, std::string text, PageAnswerFn answer) {
  road_.deliver(window.label(), std::move(text), std::move(answer));
}

void GtkApp::serve_shell_command(const std::string& window, const std::string& command,
                                 const nlohmann::json& arguments, PageAnswerFn answer) {
  answer_shell_command(*this, subscriptions_, window, command, arguments, std::move(answer));
}

void GtkApp::on_window_event(ShellWindow& window, WindowEvent& event) {
  if (options_.window_event_rule) options_.window_event_rule(window, event);
}

std::shared_ptr<Window> GtkApp::window(std::string_view label) {
  std::shared_ptr<Window> found;
  (void)run_on_loop([&] {
    auto it = windows_.find(label);
    if (it != windows_.end() && it->second->widget() != nullptr) found = it->second;
  });
  return found;
}

Status GtkApp::emit_on_loop(const std::string* only_window, std::string_view event,
                            const Payload& payload) {
  std::string name(event);
  return run_on_loop([&] {
    for (auto& [label, window] : windows_) {
      if (only_window && *only_window != label) continue;
      for (const auto& message : subscriptions_.event_messages(label, name, payload))
        window->deliver(message);
    }
  });
}

Status GtkApp::emit(std::string_view event, const Payload& payload) {
  return emit_on_loop(nullptr, event, payload);
}

Status GtkApp::send_channel_message(std::string_view window, std::uint64_t channel,
                                    std::uint64_t index, const Payload* message) {
  Status delivered = ok();
  CUTLOOM_TRY(run_on_loop([&] {
    auto it = windows_.find(window);
    if (it == windows_.end() || it->second->widget() == nullptr) {
      delivered = fail("the window " + std::string(window) + " is gone");
      return;
    }
    it->second->deliver(message ? channel_message(channel, index, *message)
                                : channel_end(channel, index));
  }));
  return delivered;
}

void GtkApp::run_page_script(const std::string& window, const std::string& body,
                             std::function<void(Result<std::string>)> done) {
  auto it = windows_.find(window);
  if (it == windows_.end() || it->second->view() == nullptr) {
    done(fail("no window " + window));
    return;
  }
  auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      it->second->view(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
      nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> finish(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        GErrorPtr error;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error.error);
        if (value == nullptr) {
          (*finish)(fail(error.text()));
          return;
        }
        GString_ text(jsc_value_is_string(value) ? jsc_value_to_string(value)
                                                 : jsc_value_to_json(value, 0));
        g_object_unref(value);
        (*finish)(std::string(text ? text.get() : "undefined"));
      },
      callback);
}

Result<PhysicalPosition> GtkApp::cursor_position() {
  Result<PhysicalPosition> position = fail("no pointer device");
  CUTLOOM_TRY(run_on_loop([&] {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    position = PhysicalPosition{x * scale, y * scale};
  }));
  return position;
}

Result<std::optional<Monitor>> GtkApp::monitor_at(PhysicalPosition point) {
  std::optional<Monitor> found;
  CUTLOOM_TRY(run_on_loop([&] {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
      GdkRectangle geometry{};
      gdk_monitor_get_geometry(monitor, &geometry);
      int x = point.x / scale, y = point.y / scale;
      if (x < geometry.x || y < geometry.y || x >= geometry.x + geometry.width ||
          y >= geometry.y + geometry.height) {
        continue;
      }
      GdkRectangle area{};
      gdk_monitor_get_workarea(monitor, &area);
      found = Monitor{{area.x * scale, area.y * scale},
                      {static_cast<std::uint32_t>(area.width * scale),
                       static_cast<std::uint32_t>(area.height * scale)},
                      static_cast<double>(scale)};
      return;
    }
  }));
  return found;
}

Status GtkApp::open_with_default(std::string_view path_or_uri) {
  return options_.opener->shell_open_path(path_or_uri);
}

Status GtkApp::run_on_loop(std::function<void()> fn) { return dispatcher_.run(std::move(fn)); }

void GtkApp::post_to_loop(std::function<void()> fn) {
  if (dispatcher_.ended()) return;
  gtk::post_to_loop([this, fn = std::move(fn)] {
    if (!dispatcher_.ended()) fn();
  });
}

void GtkApp::attach_views() {
  if (views_attached_) return;
  views_attached_ = true;
  // Before any window shows. Asked for here rather than at start, since it makes GTK load
  // its theme a second time, which the tray need not wait for.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  WebKitWebContext* context = make_page_context();
  if (auto served = register_page_server(context, *options_.assets); !served) {
    write_error_line("Web view: ", served.error());
    return;
  }
  WebKitWebView* first = nullptr;
  for (const auto& config : options_.context.config.windows) {
    auto found = windows_.find(config.label);
    if (found == windows_.end()) continue;
    if (auto attached = found->second->attach_view(context, first); !attached) {
      write_error_line("Web view: ", config.label + ": " + attached.error());
      continue;
    }
    if (first == nullptr) first = found->second->view();
  }
}

void GtkApp::on_page_loaded() {
  // Each load (the first ones, and reloads after the web process ended) moves the release
  // later, so it comes once the pages have settled.
  if (release_source_ != 0) g_source_remove(release_source_);
  release_source_ = g_timeout_add_full(
      G_PRIORITY_LOW, kReleaseDelayMs,
      +[](gpointer data) -> gboolean {
        auto* app = static_cast<GtkApp*>(data);
        app->release_source_ = 0;
        app->release_idle_memory();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// Serving the pages and starting up leave freed memory behind in malloc's arenas (page
// files, decoded images, start-up buffers) that it would otherwise keep for later.
void GtkApp::release_idle_memory() { malloc_trim(0); }

void GtkApp::on_tray_menu(const std::string& id) {
  if (tray_) tray_->on_menu(id);
}

int GtkApp::run(RunEventCallback on_exit) {
  on_exit_ = std::move(on_exit);
  gtk_main();
  return exit_code_;
}

void GtkApp::exit(int code) {
  auto finish = [this, code] {
    if (exiting_) return;
    exiting_ = true;
    exit_code_ = code;
    // Waiting callers are released first: the exit callback may wait for the tracker
    // lock, whose holder must not be left waiting for the loop.
    dispatcher_.mark_ended();
    if (on_exit_) on_exit_(*this, true);
    gtk_main_quit();
  };
  if (dispatcher_.on_loop_thread()) {
    finish();
  } else {
    gtk::post_to_loop(finish);
  }
}

}  // namespace cutloom::shell