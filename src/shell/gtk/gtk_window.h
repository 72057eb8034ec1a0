// ShellWindow: one window of the configuration with its web view, as the GTK shell
// builds it (hidden, dark until the page paints), and its page's half of the bridge:
// script messages from its own pages only, navigation kept on them, events delivered.
//
// Made and driven by GtkApp (src/shell/gtk/gtk_app.h); its Window calls from other threads
// are carried onto the event loop and waited for.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "config/app_config.h"
#include "shell/app.h"
#include "shell/gtk/gtk_app.h"
#include "shell/page_view.h"

namespace cutloom::shell {

class ShellWindow final : public Window,
                          public PageView,
                          public std::enable_shared_from_this<ShellWindow> {
 public:
  ShellWindow(GtkApp& app, const config::WindowConfig& config) : app_(app), config_(config) {}
  ~ShellWindow() override = default;

  // The window itself, hidden, without its native window or web view.
  Status build();
  // Realises the window and creates the web view, which starts loading the page.
  // `related`: the view whose web process this one shares; null for the first.
  Status attach_view(WebKitWebContext* context, WebKitWebView* related);

  const std::string& label() const override { return config_.label; }
  Status show() override {
    return on_loop([&]() -> Status {
      app_.attach_views();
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
  Status emit(std::string_view event, const Payload& payload) override {
    std::string target = config_.label;
    std::string name(event);
    return app_.run_on_loop([this, target, name, payload] {
      for (const auto& message : app_.subscriptions().event_messages(target, name, payload)) {
        deliver(message);
      }
    });
  }

  // Loop thread: evaluates the dispatch call of one message in the page.
  void deliver(const Payload& message) override {
    if (view_ == nullptr) return;
    auto script = dispatch_script(message);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Loop thread: loads the window's own page in its web view.
  void load_page() override;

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
  static GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent*, gpointer self);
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
  static void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                   gpointer self);
  void realize();
  static void apply_page_settings(WebKitSettings* settings, bool developer);
  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    // A new document has none of the old one's listeners.
    if (event == WEBKIT_LOAD_STARTED) window->app_.subscriptions().forget(window->config_.label);
    if (event == WEBKIT_LOAD_FINISHED) window->app_.on_page_loaded();
  }

  GtkApp& app_;
  config::WindowConfig config_;
  GtkWidget* widget_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool focus_held_by_grab_ = false;
};

}  // namespace cutloom::shell
