#include "shell/gtk/gtk_window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <atomic>

#include <fmt/format.h>

#include "common/error_line.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/gtk_support.h"
#include "shell/page_bridge.h"

// Last: Xlib defines macros (Status, Bool) that clash with ordinary names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#undef Status

namespace cutloom::shell {

using gtk::GObjectPtr;
using gtk::GString_;
using gtk::post_to_loop;

GdkFilterReturn ShellWindow::on_x_event(GdkXEvent* native, GdkEvent*, gpointer self) {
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

Status ShellWindow::build() {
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

  g_signal_connect(widget_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(widget_, "focus-in-event", G_CALLBACK(on_focus), this);
  g_signal_connect(widget_, "focus-out-event", G_CALLBACK(on_focus), this);

  return ok();
}

// The native window comes with the web view, after the tray: realising the four windows
// is a good part of what the shell costs at start. Still hidden until code shows it.
void ShellWindow::realize() {
  gtk_widget_realize(widget_);
  if (GdkWindow* native = gtk_widget_get_window(widget_); native && GDK_IS_X11_WINDOW(native)) {
    gdk_window_add_filter(nullptr, on_x_event, this);
  }
}

// The compositor's buffers and layers would hold a good part of the shared web process's
// memory for pages this small; they paint the same (videos included) in software. No
// page draws 3D or plays sound through scripts, and the engine keeps memory ready for
// either while they are on.
void ShellWindow::apply_page_settings(WebKitSettings* settings, bool developer) {
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, developer);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
}

Status ShellWindow::attach_view(WebKitWebContext* context, WebKitWebView* related) {
  if (widget_ == nullptr || view_ != nullptr) return ok();
  realize();
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, "cutloom",
                                                                              nullptr)) {
    g_object_unref(manager);
    return fail("the page bridge could not be registered");
  }
  g_signal_connect(manager, "script-message-with-reply-received::cutloom", G_CALLBACK(on_message),
                   this);
  // Views related to the first share its web process (one process for all pages instead
  // of one per window); each keeps its own content manager, so its own message channel.
  view_ = related != nullptr
              ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                             "user-content-manager", manager, nullptr))
              : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", manager, nullptr));
  g_object_unref(manager);  // the view keeps it
  GdkRGBA background{config_.background.red / 255.0, config_.background.green / 255.0,
                     config_.background.blue / 255.0, config_.background.alpha / 255.0};
  webkit_web_view_set_background_color(view_, &background);
  apply_page_settings(webkit_web_view_get_settings(view_),
                      !app_.options().development_origin.empty());
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_ended), this);
  gtk_container_add(GTK_CONTAINER(widget_), GTK_WIDGET(view_));
  if (gtk_widget_get_visible(widget_)) gtk_widget_show(GTK_WIDGET(view_));
  // The page starts loading while the window may still be hidden.
  load_page();

  return ok();
}

void ShellWindow::load_page() {
  std::string origin = app_.options().development_origin.empty()
                           ? std::string(kPageOrigin) + "/"
                           : app_.options().development_origin;
  if (!origin.ends_with('/')) origin += '/';
  webkit_web_view_load_uri(view_, (origin + config_.url).c_str());
}

// The shared web process ended (a crash, the system reclaiming memory, a kill): every
// page went with it. Each window loads its page again in a new process; the tray, the
// tracker and the shell's loop never depended on it.
void ShellWindow::on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                       gpointer self) {
  auto* window = static_cast<ShellWindow*>(self);
  if (window->view_ == nullptr) return;
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory"
                                                                         : "was ended";
  write_error_line("Web view: ", "the page process of " + window->config_.label + " " + why +
                                     "; loading the page again");
  window->app_.subscriptions().forget(window->config_.label);
  window->load_page();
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
  window->app_.on_page_message(*window, text.get() ? std::string(text.get()) : std::string(),
                               std::move(answer));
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
    (void)window->app_.open_with_default(target);
  }
  return TRUE;
}

}  // namespace cutloom::shell
