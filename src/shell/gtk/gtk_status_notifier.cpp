#include "shell/gtk/gtk_status_notifier.h"

#include <unistd.h>

#include <set>
#include <string_view>
#include <vector>

#include "common/error_line.h"

namespace cutloom::shell::gtk {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// Where a menu item keeps the number the menu's clients know it by.
constexpr const char* kMenuIdKey = "cutloom-dbusmenu-id";
// The sizes offered to the panels, which pick the nearest to what they draw.
constexpr int kPixmapSides[] = {22, 32, 48, 128};

constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

// The number a menu's clients know an item by, given on first sight and kept with the
// widget, so that it stays the same while the item lives. The menu itself is 0.
int menu_id(GtkWidget* item) {
  static int next = 1;
  if (gpointer stored = g_object_get_data(G_OBJECT(item), kMenuIdKey)) {
    return GPOINTER_TO_INT(stored);
  }
  int id = next++;
  g_object_set_data(G_OBJECT(item), kMenuIdKey, GINT_TO_POINTER(id));
  return id;
}

std::vector<GtkWidget*> children_of(GtkWidget* menu) {
  std::vector<GtkWidget*> children;
  if (!menu) return children;
  GList* list = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* at = list; at; at = at->next) children.push_back(GTK_WIDGET(at->data));
  g_list_free(list);
  return children;
}

GtkWidget* submenu_of(GtkWidget* item) {
  return GTK_IS_MENU_ITEM(item) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) : nullptr;
}

// The item with that number under a menu (the menu itself for 0), or null. The tray's
// menu holds a few dozen items, so it is searched rather than indexed: an index would
// have to follow every removal.
GtkWidget* find_item(GtkWidget* menu, int id) {
  if (id == 0) return menu;
  for (GtkWidget* child : children_of(menu)) {
    if (menu_id(child) == id) return child;
    if (GtkWidget* found = find_item(submenu_of(child), id)) return found;
  }
  return nullptr;
}

// dbusmenu labels take "_" as the mnemonic mark; the GTK labels are plain text.
std::string menu_label(const char* text) {
  std::string label;
  for (const char* at = text ? text : ""; *at; ++at) {
    label += *at;
    if (*at == '_') label += '_';
  }
  return label;
}

using Wanted = std::set<std::string>;

Wanted wanted_names(GVariant* names) {
  Wanted wanted;
  GVariantIter iter;
  const char* name = nullptr;
  g_variant_iter_init(&iter, names);
  while (g_variant_iter_next(&iter, "&s", &name)) wanted.insert(name);
  return wanted;
}

GVariant* item_properties(GtkWidget* item, bool root, const Wanted& wanted) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  auto add = [&](const char* name, GVariant* value) {
    g_variant_ref_sink(value);
    if (wanted.empty() || wanted.contains(name))
      g_variant_builder_add(&builder, "{sv}", name, value);
    g_variant_unref(value);
  };
  if (root) {
    add("children-display", g_variant_new_string("submenu"));
  } else if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
    add("type", g_variant_new_string("separator"));
    add("visible", g_variant_new_boolean(gtk_widget_get_visible(item)));
  } else {
    add("label",
        g_variant_new_string(menu_label(gtk_menu_item_get_label(GTK_MENU_ITEM(item))).c_str()));
    add("enabled", g_variant_new_boolean(gtk_widget_get_sensitive(item)));
    add("visible", g_variant_new_boolean(gtk_widget_get_visible(item)));
    if (submenu_of(item)) add("children-display", g_variant_new_string("submenu"));
  }
  return g_variant_builder_end(&builder);
}

// An item and, to the given depth (-1: all), what is under it: (ia{sv}av).
GVariant* layout_of(GtkWidget* item, bool root, int depth, const Wanted& wanted) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  GtkWidget* menu = root ? item : submenu_of(item);
  if (depth != 0) {
    for (GtkWidget* child : children_of(menu)) {
      g_variant_builder_add(&children, "v",
                            layout_of(child, false, depth < 0 ? -1 : depth - 1, wanted));
    }
  }
  return g_variant_new("(i@a{sv}av)", root ? 0 : menu_id(item), item_properties(item, root, wanted),
                       &children);
}

// A click activates the GtkMenuItem, as a click in the XEmbed menu does; after the
// answer, so that what it does (a window shown, the program ended) never delays it.
bool click_item(GtkWidget* menu, int id) {
  GtkWidget* item = find_item(menu, id);
  if (!item || id == 0) return false;
  if (GTK_IS_SEPARATOR_MENU_ITEM(item) || submenu_of(item) || !gtk_widget_get_sensitive(item)) {
    return true;
  }
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        gtk_menu_item_activate(GTK_MENU_ITEM(data));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(item), g_object_unref);
  return true;
}

// A host's event on an entry: a click acts, the rest (hovered, opened, closed) needs
// nothing. False when there is no such entry.
bool menu_event(GtkWidget* menu, int id, const char* event) {
  if (std::string_view(event) == "clicked") return click_item(menu, id);
  return find_item(menu, id) != nullptr;
}

// ARGB32 in network byte order, at each offered size.
GVariant* icon_pixmaps(GdkPixbuf* icon) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (int side : kPixmapSides) {
    if (!icon) break;
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(icon, side, side, GDK_INTERP_BILINEAR);
    if (!scaled) continue;
    int channels = gdk_pixbuf_get_n_channels(scaled);
    bool alpha = gdk_pixbuf_get_has_alpha(scaled);
    int stride = gdk_pixbuf_get_rowstride(scaled);
    const guint8* pixels = gdk_pixbuf_read_pixels(scaled);
    std::vector<guint8> argb;
    argb.reserve(static_cast<std::size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y) {
      const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 0; x < side; ++x) {
        const guint8* pixel = row + x * channels;
        argb.push_back(alpha ? pixel[3] : 0xff);
        argb.push_back(pixel[0]);
        argb.push_back(pixel[1]);
        argb.push_back(pixel[2]);
      }
    }
    g_variant_builder_add(
        &builder, "(ii@ay)", side, side,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    g_object_unref(scaled);
  }
  return g_variant_builder_end(&builder);
}

GDBusNodeInfo* introspection() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

}  // namespace

bool status_notifier_watcher_present(GDBusConnection* bus) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, &error);
  if (!reply) {
    g_error_free(error);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

unsigned watch_status_notifier_watcher(GDBusConnection* bus, GBusNameAppearedCallback appeared,
                                       gpointer data) {
  return g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, appeared,
                                        nullptr, data, nullptr);
}

StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, StatusNotifierSpec spec)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      spec_(std::move(spec)),
      bus_name_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1"),
      pixmaps_(g_variant_ref_sink(icon_pixmaps(spec_.icon))),
      cancellable_(g_cancellable_new()) {
  if (spec_.icon) g_object_ref(spec_.icon);
  if (spec_.menu) g_object_ref(spec_.menu);
}

StatusNotifierItem::~StatusNotifierItem() {
  g_cancellable_cancel(cancellable_);
  if (announce_source_) g_source_remove(announce_source_);
  if (watcher_watch_) g_bus_unwatch_name(watcher_watch_);
  if (name_owner_) g_bus_unown_name(name_owner_);
  if (item_object_) g_dbus_connection_unregister_object(bus_, item_object_);
  if (menu_object_) g_dbus_connection_unregister_object(bus_, menu_object_);
  g_object_unref(cancellable_);
  g_variant_unref(pixmaps_);
  if (spec_.menu) g_object_unref(spec_.menu);
  if (spec_.icon) g_object_unref(spec_.icon);
  g_object_unref(bus_);
}

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(GDBusConnection* bus,
                                                                       StatusNotifierSpec spec) {
  GDBusNodeInfo* info = introspection();
  if (!info) return fail("the tray's D-Bus interfaces could not be described");
  std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(bus, std::move(spec)));
  static const GDBusInterfaceVTable item_vtable = {&on_item_call, &on_item_property, nullptr, {}};
  static const GDBusInterfaceVTable menu_vtable = {&on_menu_call, &on_menu_property, nullptr, {}};
  GError* error = nullptr;
  item->item_object_ = g_dbus_connection_register_object(
      bus, kItemPath, g_dbus_node_info_lookup_interface(info, kItemInterface), &item_vtable,
      item.get(), nullptr, &error);
  if (item->item_object_ != 0) {
    item->menu_object_ = g_dbus_connection_register_object(
        bus, kMenuPath, g_dbus_node_info_lookup_interface(info, kMenuInterface), &menu_vtable,
        item.get(), nullptr, &error);
  }
  if (item->menu_object_ == 0) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail("the tray icon could not be put on the session bus: " + message);
  }

  // Registered once both hold: the name is ours and a watcher is there; again each time
  // the watcher comes back (a panel restarted).
  item->name_owner_ = g_bus_own_name_on_connection(
      bus, item->bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const char*, gpointer self) {
        auto* item = static_cast<StatusNotifierItem*>(self);
        item->name_acquired_ = true;
        if (item->watcher_present_) item->register_with_watcher();
      },
      +[](GDBusConnection*, const char*, gpointer self) {
        static_cast<StatusNotifierItem*>(self)->name_acquired_ = false;
      },
      item.get(), nullptr);
  item->watcher_watch_ = g_bus_watch_name_on_connection(
      bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const char*, const char*, gpointer self) {
        auto* item = static_cast<StatusNotifierItem*>(self);
        item->watcher_present_ = true;
        if (item->name_acquired_) item->register_with_watcher();
      },
      +[](GDBusConnection*, const char*, gpointer self) {
        static_cast<StatusNotifierItem*>(self)->watcher_present_ = false;
      },
      item.get(), nullptr);
  return item;
}

void StatusNotifierItem::register_with_watcher() {
  g_dbus_connection_call(
      bus_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, cancellable_,
      +[](GObject* source, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) {
          // Cancelled: the item is gone, and self with it.
          if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            write_error_line("Tray: the StatusNotifierWatcher did not take the icon: ",
                             error->message);
          }
          g_error_free(error);
          return;
        }
        g_variant_unref(reply);
        auto* item = static_cast<StatusNotifierItem*>(self);
        if (item->spec_.on_registered) item->spec_.on_registered();
      },
      this);
}

void StatusNotifierItem::menu_changed() {
  if (announce_source_) return;
  announce_source_ = g_idle_add(
      +[](gpointer self) -> gboolean {
        auto* item = static_cast<StatusNotifierItem*>(self);
        item->announce_source_ = 0;
        item->announce_layout();
        return G_SOURCE_REMOVE;
      },
      this);
}

void StatusNotifierItem::announce_layout() {
  ++revision_;
  g_dbus_connection_emit_signal(bus_, nullptr, kMenuPath, kMenuInterface, "LayoutUpdated",
                                g_variant_new("(ui)", revision_, 0), nullptr);
}

void StatusNotifierItem::on_item_call(GDBusConnection*, const char*, const char*, const char*,
                                      const char* method, GVariant*,
                                      GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  std::string name = method;
  auto click = [&](MouseButton button) {
    if (!item->spec_.on_icon) return;
    for (ButtonState state : {ButtonState::kDown, ButtonState::kUp}) {
      item->spec_.on_icon(TrayEvent{TrayEvent::Kind::kClick, button, state});
    }
  };
  if (name == "Activate") {
    if (item->spec_.item_is_menu) {
      if (item->spec_.on_context_menu) item->spec_.on_context_menu();
    } else {
      click(MouseButton::kLeft);
    }
  } else if (name == "SecondaryActivate") {
    click(MouseButton::kMiddle);
  } else if (name == "ContextMenu") {
    if (item->spec_.on_context_menu) item->spec_.on_context_menu();
  }
}

GVariant* StatusNotifierItem::on_item_property(GDBusConnection*, const char*, const char*,
                                               const char*, const char* property, GError** error,
                                               gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  std::string name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(item->spec_.id.c_str());
  if (name == "Title") return g_variant_new_string(item->spec_.title.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return g_variant_ref(item->pixmaps_);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
  }
  if (name == "IconName" || name == "IconThemePath" || name == "OverlayIconName" ||
      name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (name == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "",
                         g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         item->spec_.title.c_str(), "");
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(item->spec_.item_is_menu);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

void StatusNotifierItem::on_menu_call(GDBusConnection*, const char*, const char*, const char*,
                                      const char* method, GVariant* parameters,
                                      GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  GtkWidget* menu = item->spec_.menu;
  std::string name = method;
  auto unknown_item = [&](int id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no menu item %d", id);
  };
  if (name == "GetLayout") {
    gint32 parent = 0;
    gint32 depth = -1;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    Wanted wanted = wanted_names(names);
    g_variant_unref(names);
    GtkWidget* found = find_item(menu, parent);
    if (!found) return unknown_item(parent);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u@(ia{sv}av))", item->revision_,
                                  layout_of(found, parent == 0, depth, wanted)));
  } else if (name == "GetGroupProperties") {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    Wanted wanted = wanted_names(names);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
    gsize count = 0;
    const gint32* values =
        static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
    for (gsize i = 0; i < count; ++i) {
      if (GtkWidget* found = find_item(menu, values[i])) {
        g_variant_builder_add(&builder, "(i@a{sv})", values[i],
                              item_properties(found, values[i] == 0, wanted));
      }
    }
    g_variant_unref(ids);
    g_variant_unref(names);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &builder));
  } else if (name == "GetProperty") {
    gint32 id = 0;
    const char* property = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &property);
    GtkWidget* found = find_item(menu, id);
    if (!found) return unknown_item(id);
    GVariant* properties = g_variant_ref_sink(item_properties(found, id == 0, Wanted{property}));
    GVariant* value = g_variant_lookup_value(properties, property, nullptr);
    g_variant_unref(properties);
    if (!value) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "menu item %d has no property %s", id, property);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (name == "Event") {
    gint32 id = 0;
    const char* event = nullptr;
    g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
    if (!menu_event(menu, id, event)) return unknown_item(id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const char* event = nullptr;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
      if (!menu_event(menu, id, event)) g_variant_builder_add(&errors, "i", id);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
  } else if (name == "AboutToShow") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method);
  }
}

GVariant* StatusNotifierItem::on_menu_property(GDBusConnection*, const char*, const char*,
                                               const char*, const char* property, GError** error,
                                               gpointer) {
  std::string name = property;
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace cutloom::shell::gtk
