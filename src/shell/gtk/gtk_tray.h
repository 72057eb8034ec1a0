// The GTK shell's tray: menu items and submenus (GtkMenuItem, released on the loop) and
// the tray icon with its menu. Where a StatusNotifierWatcher owns its name on the session
// bus (the panels of today's desktops) the icon is a StatusNotifierItem over D-Bus
// (gtk_status_notifier.h), which publishes the same GtkMenu; elsewhere it is a
// GtkStatusIcon, which XEmbed trays show, until a watcher appears. Without either,
// start-up says so in one line.
//
// Made by GtkApp's create_menu_item, create_submenu and create_tray; menu changes from
// other threads are carried onto the event loop and waited for. ShellMenuItem has a mutex
// of its own for its list of children.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/error_line.h"
#include "shell/app.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/gtk_status_notifier.h"
#include "shell/gtk/gtk_support.h"

namespace cutloom::shell {

// Gives the tray icon's own X window the class `name` (WM_CLASS, which trays sort by and
// tests find it by). gtk_status_icon_set_name would instead hide, unrealise and show the
// already realised icon again, and a tray that embeds it meanwhile leaves GDK thawing
// updates it never froze (a Gdk-CRITICAL at most starts).
void name_tray_icon(GtkStatusIcon* icon, const std::string& name);

namespace gtk {
// Whether an XEmbed tray manages the default screen of the display (an X display only).
bool xembed_tray_present();
}  // namespace gtk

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
    return app_.run_on_loop([&] {
      gtk_menu_item_set_label(GTK_MENU_ITEM(widget_), gtk::gtk_label_text(text).c_str());
      app_.on_tray_menu_changed();
    });
  }
  Status set_enabled(bool enabled) override {
    return app_.run_on_loop([&] {
      gtk_widget_set_sensitive(widget_, enabled);
      app_.on_tray_menu_changed();
    });
  }
  Result<std::vector<std::shared_ptr<MenuItem>>> items() override {
    if (!menu_) return fail("the menu item " + id_ + " has no submenu");
    std::lock_guard lock(mutex_);
    return children_;
  }
  Status remove(const std::shared_ptr<MenuItem>& item) override {
    auto* child = dynamic_cast<ShellMenuItem*>(item.get());
    if (!menu_ || !child) return fail("not a menu item of this submenu");
    CUTLOOM_TRY(app_.run_on_loop([&] {
      gtk_container_remove(GTK_CONTAINER(menu_), child->widget_);
      app_.on_tray_menu_changed();
    }));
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
      app_.on_tray_menu_changed();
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
  // Shared ownership keeps the child handles alive for as long as they are listed here.
  std::vector<std::shared_ptr<MenuItem>> children_;
};

class ShellTray {
 public:
  ShellTray(GtkApp& app, TrayIconSpec spec) : app_(app), spec_(std::move(spec)) {}
  ~ShellTray() {
    if (watcher_watch_) g_bus_unwatch_name(watcher_watch_);
    notifier_.reset();
    if (bus_) g_object_unref(bus_);
    if (image_) g_object_unref(image_);
    if (icon_) g_object_unref(icon_);
    if (menu_) g_object_unref(menu_);
  }

  Status build() {
    // Trays draw it at a few dozen pixels; the status icon keeps what it is given.
    auto decoded = gtk::decode_png(spec_.icon_png.data(), spec_.icon_png.size(), kTrayIconSide);
    if (!decoded) return fail("the tray icon could not be decoded: " + decoded.error());
    gtk::GObjectPtr<GdkPixbuf> owned(*decoded);
    GdkPixbuf* image = owned.get();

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

    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      gtk::GObjectPtr<GDBusConnection> session(bus);
      if (gtk::status_notifier_watcher_present(bus)) {
        auto built = build_status_notifier(bus, image);
        if (built) return built;
        write_error_line("Tray: ", built.error() + "; the icon is offered to XEmbed trays instead");
      } else {
        // A panel started after the program (a login that starts it before the panel,
        // a panel restarted) brings its watcher later: the icon moves there then.
        bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
        image_ = GDK_PIXBUF(g_object_ref(image));
        watcher_watch_ = gtk::watch_status_notifier_watcher(bus, on_watcher_appeared, this);
      }
    }
    if (!gtk::xembed_tray_present()) {
      write_error_line("Tray: ",
                       "no tray host is running (no StatusNotifierWatcher on the session bus, "
                       "no XEmbed tray on the display); the icon shows once one starts");
    }
    icon_ = gtk_status_icon_new_from_pixbuf(image);
    name_tray_icon(icon_, spec_.id);
    gtk_status_icon_set_title(icon_, spec_.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(icon_, spec_.tooltip.c_str());
    g_signal_connect(icon_, "notify::embedded", G_CALLBACK(on_embedded), this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(on_popup), this);
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_button), this);
    gtk_status_icon_set_visible(icon_, TRUE);
    return ok();
  }

  void on_menu(const std::string& id) {
    if (spec_.on_menu) spec_.on_menu(app_, id);
  }
  // A text, an entry's state or the entries changed: D-Bus hosts are told (XEmbed shows
  // the GtkMenu itself).
  void menu_changed() {
    if (notifier_) notifier_->menu_changed();
  }

 private:
  Status build_status_notifier(GDBusConnection* bus, GdkPixbuf* image) {
    gtk::StatusNotifierSpec item;
    item.id = spec_.id;
    item.title = spec_.tooltip;
    item.icon = image;
    item.menu = menu_;
    item.item_is_menu = spec_.menu_on_left_click;
    item.on_icon = [this](const TrayEvent& event) {
      if (spec_.on_icon) spec_.on_icon(app_, event);
    };
    // Hosts that do not read the menu over D-Bus ask the program to show it.
    item.on_context_menu = [this] {
      gtk_menu_popup(GTK_MENU(menu_), nullptr, nullptr, nullptr, nullptr, 0,
                     gtk_get_current_event_time());
    };
    item.on_registered = [this] { app_.attach_views(); };
    auto made = gtk::StatusNotifierItem::create(bus, std::move(item));
    if (!made) return fail(made.error());
    notifier_ = std::move(*made);
    return ok();
  }

  // The XEmbed icon gives way to the D-Bus one, which then follows the watcher itself.
  static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
    auto* tray = static_cast<ShellTray*>(self);
    if (tray->notifier_) return;
    if (auto built = tray->build_status_notifier(tray->bus_, tray->image_); !built) {
      write_error_line("Tray: ", built.error() + "; the icon stays on XEmbed trays");
      return;
    }
    if (tray->icon_) gtk_status_icon_set_visible(tray->icon_, FALSE);
  }

  static void on_embedded(GtkStatusIcon* icon, GParamSpec*, gpointer self) {
    if (!gtk_status_icon_is_embedded(icon)) return;
    auto* tray = static_cast<ShellTray*>(self);
    // A tray of another visual makes GTK realise the icon anew, as a window without it.
    name_tray_icon(icon, tray->spec_.id);
    tray->app_.attach_views();
  }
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

  // Upper limit for the longer side in pixels: a 512x512 icon is decoded to 128x128, while a 64x64
  // one keeps its size.
  static constexpr int kTrayIconSide = 128;

  GtkApp& app_;
  TrayIconSpec spec_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::unique_ptr<gtk::StatusNotifierItem> notifier_;
  // Kept while the icon is on XEmbed, for a watcher that comes later.
  GDBusConnection* bus_ = nullptr;
  GdkPixbuf* image_ = nullptr;
  unsigned watcher_watch_ = 0;
};

}  // namespace cutloom::shell
