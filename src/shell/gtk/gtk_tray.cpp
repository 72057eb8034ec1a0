#include "shell/gtk/gtk_tray.h"

#include "shell/gtk/gtk_app.h"
#include "shell/gtk/gtk_support.h"

namespace cutloom::shell {

using gtk::gtk_label_text;

namespace {

// What a menu item's activation reports: the shell and the item's id.
struct MenuTarget {
  GtkApp* app;
  std::string id;
};

}  // namespace

Result<std::shared_ptr<MenuItem>> GtkApp::create_menu_item(std::string id, std::string text,
                                                           bool enabled) {
  std::shared_ptr<MenuItem> made;
  CUTLOOM_TRY(run_on_loop([&] {
    GtkWidget* widget = gtk_menu_item_new_with_label(gtk_label_text(text).c_str());
    gtk_widget_set_sensitive(widget, enabled);
    // The null menu marks a plain item; its submenu operations then fail.
    auto item = std::make_shared<ShellMenuItem>(*this, id, widget, nullptr);
    // The id, not the handle, goes to the handler: the handle may be gone by then.
    auto* key = new MenuTarget{this, id};
    // The connection owns the target: its destroy callback deletes it when the handler is
    // disconnected or the widget goes.
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
          auto* target = static_cast<MenuTarget*>(data);
          target->app->on_tray_menu(target->id);
        }),
        key, +[](gpointer data, GClosure*) { delete static_cast<MenuTarget*>(data); },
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
      // A refused child does not stop the loop. The last failure is kept and fails the whole call
      // afterwards, so the caller gets no half-filled submenu.
      if (auto added = submenu->append(item); !added) children = added;
    }
    made = submenu;
  }));
  CUTLOOM_TRY(children);
  return made;
}

void GtkApp::on_tray_menu_changed() {
  if (tray_) tray_->menu_changed();
}

Status GtkApp::create_tray(TrayIconSpec spec) {
  Status built = ok();
  CUTLOOM_TRY(run_on_loop([&] {
    auto tray = std::make_unique<ShellTray>(*this, std::move(spec));
    built = tray->build();
    // Replaced only after a successful build, so a failed one leaves the earlier tray in place.
    if (built) tray_ = std::move(tray);
  }));
  return built;
}

}  // namespace cutloom::shell

// Last in the file: Xlib's macros (Status among them) stay out of the code above.
#include <gdk/gdkx.h>

namespace cutloom::shell::gtk {

bool xembed_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
  std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

}  // namespace cutloom::shell::gtk
