// The GTK shell's notifications through libnotify; a click on one reaches the
// notification action listener as "tap" with the notification's extra data.
#include <libnotify/notify.h>

#include "shell/gtk/gtk_app.h"
#include "shell/gtk/gtk_support.h"

namespace cutloom::shell {
namespace {

// Travels with the notification's action as its user data; free_notification_data deletes it. It
// holds a copy of the extra data because notify() gets its argument by reference, while a click
// may come long after that call has returned.
struct NotificationData {
  GtkApp* app;
  nlohmann::json extra;
};

void notification_clicked(NotifyNotification*, char* action, gpointer data) {
  auto* notification = static_cast<NotificationData*>(data);
  // "default" is the name under which notify() adds its action, and it is reported as "tap".
  // Another action name passes through unchanged, and a null one becomes an empty string.
  notification->app->on_notification_action(
      {action != nullptr && std::string_view(action) == "default" ? "tap" : (action ? action : ""),
       notification->extra});
}

void free_notification_data(gpointer data) { delete static_cast<NotificationData*>(data); }

// Drops the reference that notify() leaves with a shown notification, which keeps the object and
// its click handler alive until the notification closes.
void on_notification_closed(NotifyNotification* notification, gpointer) {
  g_object_unref(notification);
}

}  // namespace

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
    gtk::GErrorPtr error;
    // A notification that was not shown cannot be counted on to emit "closed", so its reference is
    // dropped here instead.
    if (!notify_notification_show(made, &error.error)) {
      shown = fail(error.text());
      g_object_unref(made);
    }
  }));
  return shown;
}

// The listener is replaced on the loop thread, so the swap cannot fall in the middle of other work
// on the loop.
void GtkApp::set_notification_action_listener(NotificationActionListener listener) {
  (void)run_on_loop([&] { action_listener_ = std::move(listener); });
}

void GtkApp::on_notification_action(const NotificationAction& action) {
  if (action_listener_) action_listener_(*this, action);
}

}  // namespace cutloom::shell
