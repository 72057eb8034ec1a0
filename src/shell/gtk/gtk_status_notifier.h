// The tray icon over D-Bus, for panels that show StatusNotifierItems rather than XEmbed
// icons (GNOME has no XEmbed tray at all): an org.kde.StatusNotifierItem with the icon,
// the tooltip and the clicks, and its menu as com.canonical.dbusmenu. The menu is read
// from the tray's own GtkMenu each time a host asks for it, so a host always gets the
// current texts; a change of the menu is announced with LayoutUpdated, and a host's
// click on an entry activates that GtkMenuItem, which reports it as the XEmbed menu does.
//
// Made by ShellTray (gtk_tray.h) when a StatusNotifierWatcher owns its name on the
// session bus; it registers with the watcher again whenever the watcher (re)appears.
// Loop thread only: GDBus calls its handlers on the default main context.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "shell/app.h"

namespace cutloom::shell::gtk {

// Whether a StatusNotifierWatcher owns its name on the bus (asked once, bounded wait).
bool status_notifier_watcher_present(GDBusConnection* bus);

// Calls `appeared` on the loop each time a StatusNotifierWatcher takes its name on the
// bus (at once when one holds it already). Returns the watch, for g_bus_unwatch_name.
unsigned watch_status_notifier_watcher(GDBusConnection* bus, GBusNameAppearedCallback appeared,
                                       gpointer data);

struct StatusNotifierSpec {
  std::string id;
  std::string title;          // the title and the tooltip
  GdkPixbuf* icon = nullptr;  // referenced while the item lives
  GtkWidget* menu = nullptr;  // the GtkMenu shown, referenced while the item lives
  bool item_is_menu = false;  // a left click shows the menu rather than activating
  std::function<void(const TrayEvent&)> on_icon;
  std::function<void()> on_context_menu;  // the host asks the program to show the menu
  std::function<void()> on_registered;    // the watcher accepted the item
};

class StatusNotifierItem {
 public:
  // Exports the item and its menu on the bus, owns a name of its own for it, and
  // registers it with the watcher. Fails when an object cannot be exported.
  static Result<std::unique_ptr<StatusNotifierItem>> create(GDBusConnection* bus,
                                                            StatusNotifierSpec spec);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // The menu changed (a text, an entry enabled, entries added or removed): hosts are
  // told once the loop is idle, a burst of changes in one announcement.
  void menu_changed();

 private:
  StatusNotifierItem(GDBusConnection* bus, StatusNotifierSpec spec);
  void register_with_watcher();
  void announce_layout();

  static void on_item_call(GDBusConnection*, const char* sender, const char* path,
                           const char* interface, const char* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_item_property(GDBusConnection*, const char* sender, const char* path,
                                    const char* interface, const char* property, GError** error,
                                    gpointer self);
  static void on_menu_call(GDBusConnection*, const char* sender, const char* path,
                           const char* interface, const char* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_menu_property(GDBusConnection*, const char* sender, const char* path,
                                    const char* interface, const char* property, GError** error,
                                    gpointer self);

  GDBusConnection* bus_;
  StatusNotifierSpec spec_;
  std::string bus_name_;
  GVariant* pixmaps_;  // IconPixmap, made once
  unsigned item_object_ = 0;
  unsigned menu_object_ = 0;
  unsigned name_owner_ = 0;
  unsigned watcher_watch_ = 0;
  unsigned announce_source_ = 0;
  unsigned revision_ = 1;
  bool name_acquired_ = false;
  bool watcher_present_ = false;
  GCancellable* cancellable_ = nullptr;
};

}  // namespace cutloom::shell::gtk
