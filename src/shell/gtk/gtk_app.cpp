#include "shell/gtk/gtk_app.h"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <libnotify/notify.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>

#include <fmt/format.h>

#include "shell/gtk/single_instance.h"
#include "shell/shortcut.h"

// Last: Xlib defines macros (Status, Bool) that clash with ordinary names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#undef Status

namespace cutloom::shell {
namespace {

// Owns one GObject reference.
template <class T>
struct GObjectPtr {
  T* ptr = nullptr;
  GObjectPtr() = default;
  explicit GObjectPtr(T* adopted) : ptr(adopted) {}
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() {
    if (ptr) g_object_unref(ptr);
  }
  T* get() const { return ptr; }
};

struct GErrorPtr {
  GError* error = nullptr;
  ~GErrorPtr() {
    if (error) g_error_free(error);
  }
  std::string text() const { return error ? error->message : "unknown error"; }
};

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree>;

// Windows' menus take "&&" for a literal "&"; GTK shows labels as they are.
std::string gtk_label_text(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') ++i;
    out += text[i];
  }
  return out;
}

void invoke_function(gpointer data) { (*static_cast<std::function<void()>*>(data))(); }

gboolean invoke_once(gpointer data) {
  invoke_function(data);
  return G_SOURCE_REMOVE;
}

void delete_function(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void post_to_loop(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, invoke_once,
                             new std::function<void()>(std::move(fn)), delete_function);
}

}  // namespace

// ---------------------------------------------------------------- windows

class ShellWindow final : public Window, public std::enable_shared_from_this<ShellWindow> {
 public:
  ShellWindow(GtkApp& app, const config::WindowConfig& config) : app_(app), config_(config) {}
  ~ShellWindow() override = default;

  Status build(WebKitWebContext* context);

  const std::string& label() const override { return config_.label; }
  Status show() override {
    return on_loop([&]() -> Status {
      gtk_widget_show_all(widget_);
      return ok();
    });
  }
  Status hide() override {
    return on_loop([&]() -> Status {
      gtk_widget_hide(widget_);
      return ok();
    });
  }
  Status unminimize() override {
    return on_loop([&]() -> Status {
      gtk_window_deiconify(GTK_WINDOW(widget_));
      return ok();
    });
  }
  Status set_focus() override {
    return on_loop([&]() -> Status {
      gtk_window_present_with_time(GTK_WINDOW(widget_), GDK_CURRENT_TIME);
      gtk_widget_grab_focus(GTK_WIDGET(view_));
      return ok();
    });
  }
  Result<bool> is_visible() override {
    return value_on_loop<bool>([&] { return gtk_widget_get_visible(widget_) != FALSE; });
  }
  Result<bool> is_focused() override {
    return value_on_loop<bool>(
        [&] { return gtk_window_is_active(GTK_WINDOW(widget_)) != FALSE || focus_held_by_grab_; });
  }
  Result<PhysicalSize> outer_size() override {
    return value_on_loop<PhysicalSize>([&] {
      int scale = gtk_widget_get_scale_factor(widget_);
      GdkWindow* native = gtk_widget_get_window(widget_);
      int width = 0, height = 0;
      if (native != nullptr && gtk_widget_get_realized(widget_)) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(native, &frame);
        width = frame.width;
        height = frame.height;
      } else {
        gtk_window_get_size(GTK_WINDOW(widget_), &width, &height);
      }
      return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale)),
                          static_cast<std::uint32_t>(std::max(0, height * scale))};
    });
  }
  Result<double> scale_factor() override {
    return value_on_loop<double>(
        [&] { return static_cast<double>(gtk_widget_get_scale_factor(widget_)); });
  }
  Status set_outer_position(PhysicalPosition position) override {
    return on_loop([&]() -> Status {
      int scale = std::max(1, gtk_widget_get_scale_factor(widget_));
      gtk_window_move(GTK_WINDOW(widget_), position.x / scale, position.y / scale);
      return ok();
    });
  }
  Status destroy() override;
  Status emit(std::string_view event, const nlohmann::json& payload) override {
    std::string target = config_.label;
    std::string name(event);
    return app_.run_on_loop([this, target, name, payload] {
      for (const auto& message : app_.subscriptions().event_messages(target, name, payload)) {
        deliver(message);
      }
    });
  }

  // Loop thread: evaluates the dispatch call of one message in the page.
  void deliver(const nlohmann::json& message) {
    if (view_ == nullptr) return;
    auto script = dispatch_script(message);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  GtkWidget* widget() const { return widget_; }
  WebKitWebView* view() const { return view_; }
  bool own_page_loaded() const {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return uri != nullptr && is_own_page_uri(uri, app_.options().development_origin);
  }

 private:
  Status on_loop(const std::function<Status()>& fn) {
    Status result = ok();
    auto ran = app_.run_on_loop([&] {
      if (widget_ == nullptr) {
        result = fail("the window " + config_.label + " was destroyed");
        return;
      }
      result = fn();
    });
    if (!ran) return ran;
    return result;
  }
  template <class T>
  Result<T> value_on_loop(const std::function<T()>& fn) {
    T value{};
    auto ran = on_loop([&]() -> Status {
      value = fn();
      return ok();
    });
    if (!ran) return fail(ran.error());
    return value;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    WindowEvent event{WindowEvent::Kind::kCloseRequested};
    window->app_.on_window_event(*window, event);
    return event.close_prevented ? TRUE : FALSE;
  }
  // A key grab (a global shortcut being pressed) takes the focus away for the length of
  // the press: X reports it as a focus change of mode NotifyGrab. That is no real loss
  // of focus, and the window still counts as focused. GDK reads focus through XInput 2,
  // so the raw events are watched with a filter over all windows.
  static GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent*, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    auto* event = static_cast<XEvent*>(native);
    GdkWindow* own = window->widget_ ? gtk_widget_get_window(window->widget_) : nullptr;
    if (own == nullptr) return GDK_FILTER_CONTINUE;
    const ::Window xid = GDK_WINDOW_XID(own);
    if (event->type == GenericEvent && event->xcookie.data != nullptr &&
        (event->xcookie.evtype == XI_FocusOut || event->xcookie.evtype == XI_FocusIn)) {
      auto* focus = static_cast<XIFocusOutEvent*>(event->xcookie.data);
      if (focus->event == xid) {
        window->focus_held_by_grab_ = focus->evtype == XI_FocusOut && focus->mode == XINotifyGrab;
      }
    } else if ((event->type == FocusOut || event->type == FocusIn) && event->xfocus.window == xid) {
      window->focus_held_by_grab_ = event->type == FocusOut && event->xfocus.mode == NotifyGrab;
    }
    return GDK_FILTER_CONTINUE;
  }
  static gboolean on_focus(GtkWidget*, GdkEventFocus* focus, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    if (focus->in == 0 && window->focus_held_by_grab_) return FALSE;
    WindowEvent event{WindowEvent::Kind::kFocused, focus->in != 0};
    window->app_.on_window_event(*window, event);
    return FALSE;
  }
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, gpointer self);
  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    // A new document has none of the old one's listeners.
    if (event == WEBKIT_LOAD_STARTED) window->app_.subscriptions().forget(window->config_.label);
  }

  GtkApp& app_;
  config::WindowConfig config_;
  GtkWidget* widget_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool focus_held_by_grab_ = false;
};

Status ShellWindow::build(WebKitWebContext* context) {
  widget_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget_);
  gtk_window_set_title(window, config_.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(config_.width),
                              static_cast<int>(config_.height));
  if (config_.min_width || config_.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config_.min_width.value_or(0));
    hints.min_height = static_cast<int>(config_.min_height.value_or(0));
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, config_.resizable);
  gtk_window_set_decorated(window, config_.decorations);
  gtk_window_set_focus_on_map(window, config_.focus);
  gtk_window_set_keep_above(window, config_.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, config_.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, config_.skip_taskbar);
  if (config_.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_role(window, config_.label.c_str());

  // The dark background shows until the page paints.
  auto css = fmt::format("window {{ background-color: rgba({},{},{},{}); }}",
                         config_.background.red, config_.background.green, config_.background.blue,
                         config_.background.alpha / 255.0);
  GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget_),
                                 GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, "cutloom",
                                                                              nullptr)) {
    g_object_unref(manager);
    return fail("the page bridge could not be registered");
  }
  g_signal_connect(manager, "script-message-with-reply-received::cutloom", G_CALLBACK(on_message),
                   this);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", manager, nullptr));
  g_object_unref(manager);  // the view keeps it
  GdkRGBA background{config_.background.red / 255.0, config_.background.green / 255.0,
                     config_.background.blue / 255.0, config_.background.alpha / 255.0};
  webkit_web_view_set_background_color(view_, &background);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, !app_.options().development_origin.empty());
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load), this);
  gtk_container_add(GTK_CONTAINER(widget_), GTK_WIDGET(view_));

  g_signal_connect(widget_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(widget_, "focus-in-event", G_CALLBACK(on_focus), this);
  g_signal_connect(widget_, "focus-out-event", G_CALLBACK(on_focus), this);

  std::string origin = app_.options().development_origin.empty()
                           ? std::string(kPageOrigin) + "/"
                           : app_.options().development_origin;
  if (!origin.ends_with('/')) origin += '/';
  webkit_web_view_load_uri(view_, (origin + config_.url).c_str());
  // Realised but not mapped: the web view starts loading while nothing is shown.
  gtk_widget_realize(widget_);
  if (GdkWindow* native = gtk_widget_get_window(widget_); native && GDK_IS_X11_WINDOW(native)) {
    gdk_window_add_filter(nullptr, on_x_event, this);
  }
  return ok();
}

Status ShellWindow::destroy() {
  auto self = shared_from_this();  // the app drops its reference below
  return app_.run_on_loop([this, self] {
    if (widget_ == nullptr) return;
    GtkWidget* widget = std::exchange(widget_, nullptr);
    view_ = nullptr;
    app_.subscriptions().forget(config_.label);
    gtk_widget_destroy(widget);
  });
}

gboolean ShellWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                                 WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<ShellWindow*>(self);
  // Only the program's own pages may talk to the back end; anything else gets nothing.
  if (!window->own_page_loaded()) return FALSE;
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "the message is not a JSON text");
    return TRUE;
  }
  GString_ text(jsc_value_to_string(value));
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  struct Pending {
    JSCContext* context;
    WebKitScriptMessageReply* reply;
    std::atomic<bool> answered{false};
  };
  auto pending = std::make_shared<Pending>(context, reply);
  PageAnswerFn answer = [pending](bool resolved, std::string json) {
    if (pending->answered.exchange(true)) return;
    post_to_loop([pending, text = reply_text(resolved, json)] {
      JSCValue* result = jsc_value_new_string(pending->context, text.c_str());
      webkit_script_message_reply_return_value(pending->reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(pending->reply);
      g_object_unref(pending->context);
    });
  };
  window->app_.on_page_message(*window, text.get() ? text.get() : "", std::move(answer));
  return TRUE;
}

gboolean ShellWindow::on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer self) {
  auto* window = static_cast<ShellWindow*>(self);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  bool own = is_own_page_uri(target, window->app_.options().development_origin);
  if (own && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // Web links leave the program: the user's browser opens them.
  if (!own && (target.starts_with("https://") || target.starts_with("http://") ||
               target.starts_with("mailto:"))) {
    (void)open_with_gio(target);
  }
  return TRUE;
}

// ---------------------------------------------------------------- menus and tray

namespace {

class ShellMenuItem : public Submenu {
 public:
  ShellMenuItem(GtkApp& app, std::string id, GtkWidget* widget, GtkWidget* menu)
      : app_(app), id_(std::move(id)), widget_(widget), menu_(menu) {
    g_object_ref_sink(widget_);
    if (menu_) g_object_ref_sink(menu_);
  }
  ~ShellMenuItem() override {
    // Released on the loop (or never, once it has ended: the process is going).
    GtkWidget* widget = widget_;
    GtkWidget* menu = menu_;
    (void)app_.run_on_loop([widget, menu] {
      g_object_unref(widget);
      if (menu) g_object_unref(menu);
    });
  }
  const std::string& id() const override { return id_; }
  Status set_text(std::string text) override {
    return app_.run_on_loop(
        [&] { gtk_menu_item_set_label(GTK_MENU_ITEM(widget_), gtk_label_text(text).c_str()); });
  }
  Status set_enabled(bool enabled) override {
    return app_.run_on_loop([&] { gtk_widget_set_sensitive(widget_, enabled); });
  }
  Result<std::vector<std::shared_ptr<MenuItem>>> items() override {
    if (!menu_) return fail("the menu item " + id_ + " has no submenu");
    std::lock_guard lock(mutex_);
    return children_;
  }
  Status remove(const std::shared_ptr<MenuItem>& item) override {
    auto* child = dynamic_cast<ShellMenuItem*>(item.get());
    if (!menu_ || !child) return fail("not a menu item of this submenu");
    CUTLOOM_TRY(
        app_.run_on_loop([&] { gtk_container_remove(GTK_CONTAINER(menu_), child->widget_); }));
    std::lock_guard lock(mutex_);
    std::erase(children_, item);
    return ok();
  }
  Status append(const std::shared_ptr<MenuItem>& item) override {
    auto* child = dynamic_cast<ShellMenuItem*>(item.get());
    if (!menu_ || !child) return fail("not a menu item of this shell");
    CUTLOOM_TRY(app_.run_on_loop([&] {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), child->widget_);
      gtk_widget_show(child->widget_);
    }));
    std::lock_guard lock(mutex_);
    children_.push_back(item);
    return ok();
  }
  GtkWidget* widget() const { return widget_; }

 private:
  GtkApp& app_;
  std::string id_;
  GtkWidget* widget_;
  GtkWidget* menu_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<MenuItem>> children_;
};

}  // namespace

class ShellTray {
 public:
  ShellTray(GtkApp& app, TrayIconSpec spec) : app_(app), spec_(std::move(spec)) {}
  ~ShellTray() {
    if (icon_) g_object_unref(icon_);
    if (menu_) g_object_unref(menu_);
  }

  Status build() {
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    GErrorPtr error;
    if (!loader.get() ||
        !gdk_pixbuf_loader_write(loader.get(), spec_.icon_png.data(), spec_.icon_png.size(),
                                 &error.error) ||
        !gdk_pixbuf_loader_close(loader.get(), &error.error)) {
      return fail("the tray icon could not be decoded: " + error.text());
    }
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (image == nullptr) return fail("the tray icon could not be decoded");

    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    for (const auto& entry : spec_.menu) {
      GtkWidget* widget = nullptr;
      if (!entry) {
        widget = gtk_separator_menu_item_new();
      } else if (auto* item = dynamic_cast<ShellMenuItem*>(entry.get())) {
        widget = item->widget();
      } else {
        return fail("the tray menu holds an entry of another shell");
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
    }
    gtk_widget_show_all(menu_);

    icon_ = gtk_status_icon_new_from_pixbuf(image);
    gtk_status_icon_set_name(icon_, spec_.id.c_str());
    gtk_status_icon_set_title(icon_, spec_.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(icon_, spec_.tooltip.c_str());
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(on_popup), this);
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_button), this);
    gtk_status_icon_set_visible(icon_, TRUE);
    return ok();
  }

  void on_menu(const std::string& id) {
    if (spec_.on_menu) spec_.on_menu(app_, id);
  }

 private:
  static void on_popup(GtkStatusIcon* icon, guint button, guint time, gpointer self) {
    auto* tray = static_cast<ShellTray*>(self);
    gtk_menu_popup(GTK_MENU(tray->menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon,
                   button, time);
  }
  static gboolean on_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer self) {
    auto* tray = static_cast<ShellTray*>(self);
    TrayEvent tray_event;
    tray_event.kind =
        event->type == GDK_2BUTTON_PRESS ? TrayEvent::Kind::kDoubleClick : TrayEvent::Kind::kClick;
    tray_event.button = event->button == 1   ? MouseButton::kLeft
                        : event->button == 3 ? MouseButton::kRight
                                             : MouseButton::kMiddle;
    tray_event.state = event->type == GDK_BUTTON_RELEASE ? ButtonState::kUp : ButtonState::kDown;
    if (tray->spec_.menu_on_left_click && tray_event.button == MouseButton::kLeft &&
        tray_event.state == ButtonState::kUp) {
      on_popup(icon, event->button, event->time, self);
      return TRUE;
    }
    if (tray->spec_.on_icon) tray->spec_.on_icon(tray->app_, tray_event);
    return FALSE;
  }

  GtkApp& app_;
  TrayIconSpec spec_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
};

// ---------------------------------------------------------------- the application

namespace {

GtkApp* g_scheme_owner = nullptr;  // the one page server of the process

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto fail_request = [&](int code, const char* text) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, text);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  };
  if (g_scheme_owner == nullptr || uri == nullptr || !is_own_page_uri(uri)) {
    fail_request(G_IO_ERROR_NOT_FOUND, "not found");
    return;
  }
  const auto& table = *g_scheme_owner->options().assets;
  std::string path = page_path_of(uri);
  if (path == "/") path = "/index.html";
  auto served = serve_asset(table, path);
  if (!served) {
    fail_request(G_IO_ERROR_FAILED, served.error().c_str());
    return;
  }
  GBytes* bytes = nullptr;
  int status = 200;
  std::string content_type = "text/plain";
  if (*served) {
    bytes = g_bytes_new((*served)->bytes.data(), (*served)->bytes.size());
    content_type = (*served)->content_type;
  } else {
    bytes = g_bytes_new(nullptr, 0);
    status = 404;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  // WebKit compares the response's type with "text/css" as given, so a charset parameter
  // there makes it drop every style sheet (scripts still run); the charset goes into the
  // header instead.
  std::string mime_type = content_type.substr(0, content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (*served && (*served)->is_page) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                page_security_policy(table, path).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

struct ShortcutBinding {
  GtkApp* app;
  std::string canonical;
};

void on_keybinding(const char*, void* data) {
  auto* binding = static_cast<ShortcutBinding*>(data);
  binding->app->on_shortcut(binding->canonical);
}

void free_binding(void* data) { delete static_cast<ShortcutBinding*>(data); }

struct NotificationData {
  GtkApp* app;
  nlohmann::json extra;
};

void notification_clicked(NotifyNotification*, char* action, gpointer data) {
  auto* notification = static_cast<NotificationData*>(data);
  notification->app->on_notification_action(
      {action != nullptr && std::string_view(action) == "default" ? "tap" : (action ? action : ""),
       notification->extra});
}

void free_notification_data(gpointer data) { delete static_cast<NotificationData*>(data); }

void on_notification_closed(NotifyNotification* notification, gpointer) {
  g_object_unref(notification);
}

Result<std::optional<std::string>> run_file_dialog(GtkFileChooserAction action, const char* title,
                                                   const std::vector<FileFilter>& filters,
                                                   const std::string& default_name) {
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(title, nullptr, action, "Отмена", GTK_RESPONSE_CANCEL,
                                  action == GTK_FILE_CHOOSER_ACTION_SAVE ? "Сохранить" : "Открыть",
                                  GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!default_name.empty()) gtk_file_chooser_set_current_name(chooser, default_name.c_str());
  }
  for (const auto& filter : filters) {
    GtkFileFilter* made = gtk_file_filter_new();
    gtk_file_filter_set_name(made, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(made, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, made);
  }
  std::optional<std::string> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GString_ name(gtk_file_chooser_get_filename(chooser));
    if (name) chosen = name.get();
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

}  // namespace

Status open_with_gio(std::string_view path_or_uri) {
  std::string target(path_or_uri);
  if (target.empty() || target.find('\0') != std::string::npos) return fail("nothing to open");
  std::string uri;
  if (target.starts_with("https://") || target.starts_with("http://") ||
      target.starts_with("mailto:")) {
    uri = target;
  } else {
    std::error_code error;
    if (!std::filesystem::exists(target, error)) return fail("the path does not exist: " + target);
    GErrorPtr conversion;
    GString_ made(
        g_filename_to_uri(std::filesystem::absolute(target).c_str(), nullptr, &conversion.error));
    if (!made) return fail(conversion.text());
    uri = made.get();
  }
  GErrorPtr error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error.error))
    return fail(error.text());
  return ok();
}

GtkApp::GtkApp(GtkShellOptions options)
    : options_(std::move(options)),
      dispatcher_([](std::function<void()> fn) { post_to_loop(std::move(fn)); }) {
  dispatcher_.attach_current_thread();
}

GtkApp::~GtkApp() {
  if (g_scheme_owner == this) g_scheme_owner = nullptr;
}

Result<std::unique_ptr<GtkApp>> GtkApp::create(GtkShellOptions options) {
  if (options.assets == nullptr) return fail("no page files");
  std::unique_ptr<GtkApp> app(new GtkApp(std::move(options)));
  if (g_scheme_owner != nullptr) return fail("a shell already serves the pages in this process");
  g_scheme_owner = app.get();

  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), serve_page,
                                         nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kPageScheme).c_str());

  for (const auto& config : app->options_.context.config.windows) {
    auto window = std::make_shared<ShellWindow>(*app, config);
    CUTLOOM_TRY(window->build(context));
    app->windows_.emplace(config.label, std::move(window));
  }
  keybinder_init();
  notify_init(app->options_.context.config.product_name.c_str());
  return app;
}

void GtkApp::on_page_message(ShellWindow& window, const std::string& text, PageAnswerFn answer) {
  auto message = parse_page_message(text);
  if (!message) {
    answer(false, nlohmann::json(message.error()).dump());
    return;
  }
  if (!entry_) {
    answer(false, nlohmann::json("Command " + message->command + " not found").dump());
    return;
  }
  entry_(window.label(), message->command, message->arguments, std::move(answer));
}

void GtkApp::serve_shell_command(const std::string& window, const std::string& command,
                                 const nlohmann::json& arguments, PageAnswerFn answer) {
  // The dialogs are modal and need the loop; the rest is quick either way.
  auto served = std::make_shared<Result<nlohmann::json>>(fail("unanswered"));
  auto ran = run_on_loop([&] {
    *served = shell::serve_shell_command(*this, subscriptions_, window, command, arguments);
  });
  if (!ran) {
    answer(false, nlohmann::json(ran.error()).dump());
  } else if (*served) {
    answer(true, (*served)->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } else {
    answer(false, nlohmann::json(served->error())
                      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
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
                            const nlohmann::json& payload) {
  std::string name(event);
  return run_on_loop([&] {
    for (auto& [label, window] : windows_) {
      if (only_window && *only_window != label) continue;
      for (const auto& message : subscriptions_.event_messages(label, name, payload))
        window->deliver(message);
    }
  });
}

Status GtkApp::emit(std::string_view event, const nlohmann::json& payload) {
  return emit_on_loop(nullptr, event, payload);
}

Status GtkApp::send_channel_message(const std::string& window, const nlohmann::json& message) {
  Status delivered = ok();
  CUTLOOM_TRY(run_on_loop([&] {
    auto it = windows_.find(window);
    if (it == windows_.end() || it->second->widget() == nullptr) {
      delivered = fail("the window " + window + " is gone");
      return;
    }
    it->second->deliver(message);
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

Result<std::shared_ptr<MenuItem>> GtkApp::create_menu_item(std::string id, std::string text,
                                                           bool enabled) {
  std::shared_ptr<MenuItem> made;
  CUTLOOM_TRY(run_on_loop([&] {
    GtkWidget* widget = gtk_menu_item_new_with_label(gtk_label_text(text).c_str());
    gtk_widget_set_sensitive(widget, enabled);
    auto item = std::make_shared<ShellMenuItem>(*this, id, widget, nullptr);
    // The id, not the handle, goes to the handler: the handle may be gone by then.
    auto* key = new std::string(id);
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
          if (g_scheme_owner && g_scheme_owner->tray_)
            g_scheme_owner->tray_->on_menu(*static_cast<std::string*>(data));
        }),
        key, +[](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
        GConnectFlags(0));
    made = item;
  }));
  return made;
}

Result<std::shared_ptr<Submenu>> GtkApp::create_submenu(
    std::string id, std::string text, bool enabled, std::vector<std::shared_ptr<MenuItem>> items) {
  std::shared_ptr<Submenu> made;
  Status children = ok();
  CUTLOOM_TRY(run_on_loop([&] {
    GtkWidget* widget = gtk_menu_item_new_with_label(gtk_label_text(text).c_str());
    gtk_widget_set_sensitive(widget, enabled);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
    auto submenu = std::make_shared<ShellMenuItem>(*this, id, widget, menu);
    for (const auto& item : items) {
      if (auto added = submenu->append(item); !added) children = added;
    }
    made = submenu;
  }));
  CUTLOOM_TRY(children);
  return made;
}

Status GtkApp::create_tray(TrayIconSpec spec) {
  Status built = ok();
  CUTLOOM_TRY(run_on_loop([&] {
    auto tray = std::make_unique<ShellTray>(*this, std::move(spec));
    built = tray->build();
    if (built) tray_ = std::move(tray);
  }));
  return built;
}

bool GtkApp::is_shortcut_registered(std::string_view shortcut) {
  auto parsed = parse_shortcut(shortcut);
  if (!parsed) return false;
  bool found = false;
  (void)run_on_loop([&] { found = shortcuts_.contains(canonical_text(*parsed)); });
  return found;
}

Status GtkApp::register_shortcut(std::string_view shortcut, ShortcutHandler handler) {
  auto parsed = parse_shortcut(shortcut);
  if (!parsed) return fail(parsed.error());
  Status result = ok();
  CUTLOOM_TRY(run_on_loop([&] {
    auto canonical = canonical_text(*parsed);
    if (shortcuts_.contains(canonical)) {
      result = fail(canonical + " is already registered");
      return;
    }
    auto accelerator = accelerator_text(*parsed);
    if (!keybinder_bind_full(accelerator.c_str(), on_keybinding,
                             new ShortcutBinding{this, canonical}, free_binding)) {
      result = fail("the key combination " + canonical + " is grabbed by another client");
      return;
    }
    shortcuts_.emplace(canonical, std::move(handler));
  }));
  return result;
}

Status GtkApp::unregister_shortcut(std::string_view shortcut) {
  auto parsed = parse_shortcut(shortcut);
  if (!parsed) return fail(parsed.error());
  return run_on_loop([&] {
    auto canonical = canonical_text(*parsed);
    if (shortcuts_.erase(canonical) > 0) keybinder_unbind_all(accelerator_text(*parsed).c_str());
  });
}

void GtkApp::on_shortcut(const std::string& canonical) {
  auto found = shortcuts_.find(canonical);
  if (found == shortcuts_.end()) return;
  auto handler = found->second;  // the handler may replace its own registration
  // keybinder reports presses only.
  if (handler) handler(*this, canonical, ShortcutState::kPressed);
}

Status GtkApp::notify(const Notification& notification) {
  Status shown = ok();
  CUTLOOM_TRY(run_on_loop([&] {
    NotifyNotification* made = notify_notification_new(
        notification.title.c_str(), notification.body.c_str(), "dialog-information");
    notify_notification_set_app_name(made, options_.context.config.product_name.c_str());
    notify_notification_add_action(made, "default", "Открыть", notification_clicked,
                                   new NotificationData{this, notification.extra},
                                   free_notification_data);
    g_signal_connect(made, "closed", G_CALLBACK(on_notification_closed), nullptr);
    GErrorPtr error;
    if (!notify_notification_show(made, &error.error)) {
      shown = fail(error.text());
      g_object_unref(made);
    }
  }));
  return shown;
}

void GtkApp::set_notification_action_listener(NotificationActionListener listener) {
  (void)run_on_loop([&] { action_listener_ = std::move(listener); });
}

void GtkApp::on_notification_action(const NotificationAction& action) {
  if (action_listener_) action_listener_(*this, action);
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

Result<std::optional<std::string>> GtkApp::open_dialog(const OpenDialogOptions& options) {
  Result<std::optional<std::string>> chosen = std::optional<std::string>();
  CUTLOOM_TRY(run_on_loop([&] {
    chosen = run_file_dialog(
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        options.directory ? "Выберите папку" : "Выберите файл", options.filters, "");
  }));
  return chosen;
}

Result<std::optional<std::string>> GtkApp::save_dialog(const SaveDialogOptions& options) {
  Result<std::optional<std::string>> chosen = std::optional<std::string>();
  CUTLOOM_TRY(run_on_loop([&] {
    chosen = run_file_dialog(GTK_FILE_CHOOSER_ACTION_SAVE, "Сохранить файл", options.filters,
                             std::filesystem::path(options.default_path).filename().string());
  }));
  return chosen;
}

Status GtkApp::open_with_default(std::string_view path_or_uri) {
  return open_with_gio(path_or_uri);
}

Status GtkApp::run_on_loop(std::function<void()> fn) { return dispatcher_.run(std::move(fn)); }

void GtkApp::watch_single_instance(SingleInstance& instance,
                                   std::function<void(App&, const HandOver&)> on_hand_over) {
  on_hand_over_ = std::move(on_hand_over);
  struct Watch {
    GtkApp* app;
    SingleInstance* instance;
  };
  instance_watch_ = g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, instance.listen_fd(), G_IO_IN,
      +[](int, GIOCondition, gpointer data) -> gboolean {
        auto* watch = static_cast<Watch*>(data);
        if (auto hand_over = watch->instance->accept_hand_over();
            hand_over && watch->app->on_hand_over_) {
          watch->app->on_hand_over_(*watch->app, *hand_over);
        }
        return G_SOURCE_CONTINUE;
      },
      new Watch{this, &instance}, +[](gpointer data) { delete static_cast<Watch*>(data); });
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
    post_to_loop(finish);
  }
}

}  // namespace cutloom::shell
