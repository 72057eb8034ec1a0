/* A StatusNotifierWatcher and a reader of the items' menus, for the desktop suite: what
 * a panel of KDE or GNOME's AppIndicator extension does, on a private session bus.
 *
 *   sni_watcher watch            owns org.kde.StatusNotifierWatcher and prints, one line
 *                                each: "ready", "registered NAME" for every item that
 *                                registers, "layout-updated NAME REVISION" for every
 *                                LayoutUpdated of a menu
 *   sni_watcher item NAME        prints the item's Id, Title, Status, ItemIsMenu, Menu
 *                                and the sides of its IconPixmap images
 *   sni_watcher menu NAME        prints the item's whole menu, one entry a line:
 *                                "<indent>label<TAB>enabled|disabled", "<indent>---" for
 *                                a separator; two spaces of indent per submenu level
 *   sni_watcher click NAME LABEL sends "clicked" to the first entry with that label
 *   sni_watcher activate NAME    calls Activate(0, 0), a panel's left click
 *
 * Every call waits at most five seconds; a failure is one line on stderr and status 1. */
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>

static const char *watcher_xml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' "
    "direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' "
    "direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "</interface></node>";

static GPtrArray *items;

static void watcher_call(GDBusConnection *bus, const char *sender, const char *path,
                         const char *interface, const char *method, GVariant *parameters,
                         GDBusMethodInvocation *invocation, gpointer data) {
  (void)path, (void)interface, (void)data;
  if (strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const char *service = NULL;
    g_variant_get(parameters, "(&s)", &service);
    /* An item may name itself by its bus name or by an object path on its connection. */
    const char *name = service[0] == '/' ? sender : service;
    g_ptr_array_add(items, g_strdup(name));
    g_dbus_method_invocation_return_value(invocation, NULL);
    g_dbus_connection_emit_signal(bus, NULL, "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", name), NULL);
    printf("registered %s\n", name);
  } else {
    g_dbus_method_invocation_return_value(invocation, NULL);
  }
}

static GVariant *watcher_property(GDBusConnection *bus, const char *sender, const char *path,
                                  const char *interface, const char *property, GError **error,
                                  gpointer data) {
  (void)bus, (void)sender, (void)path, (void)interface, (void)error, (void)data;
  if (strcmp(property, "RegisteredStatusNotifierItems") == 0) {
    return g_variant_new_strv((const char *const *)items->pdata, items->len);
  }
  if (strcmp(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  return g_variant_new_int32(0);
}

static void layout_updated(GDBusConnection *bus, const char *sender, const char *path,
                           const char *interface, const char *signal, GVariant *parameters,
                           gpointer data) {
  (void)bus, (void)path, (void)interface, (void)signal, (void)data;
  guint32 revision = 0;
  gint32 parent = 0;
  g_variant_get(parameters, "(ui)", &revision, &parent);
  printf("layout-updated %s %u\n", sender, revision);
}

static void name_acquired(GDBusConnection *bus, const char *name, gpointer data) {
  (void)bus, (void)name, (void)data;
  printf("ready\n");
}

static void name_lost(GDBusConnection *bus, const char *name, gpointer data) {
  (void)bus;
  fprintf(stderr, "sni_watcher: the name %s could not be owned\n", name);
  g_main_loop_quit(data);
}

static int watch(GDBusConnection *bus) {
  static const GDBusInterfaceVTable vtable = {watcher_call, watcher_property, NULL, {0}};
  GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(watcher_xml, NULL);
  GMainLoop *loop = g_main_loop_new(NULL, FALSE);
  items = g_ptr_array_new_with_free_func(g_free);
  setvbuf(stdout, NULL, _IOLBF, 0);
  if (!g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0],
                                         &vtable, NULL, NULL, NULL)) {
    fprintf(stderr, "sni_watcher: the watcher could not be exported\n");
    return 1;
  }
  g_dbus_connection_signal_subscribe(bus, NULL, "com.canonical.dbusmenu", "LayoutUpdated", NULL,
                                     NULL, G_DBUS_SIGNAL_FLAGS_NONE, layout_updated, NULL, NULL);
  g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                               name_acquired, name_lost, loop, NULL);
  g_main_loop_run(loop);
  return 1;
}

static GVariant *call(GDBusConnection *bus, const char *name, const char *path,
                      const char *interface, const char *method, GVariant *parameters,
                      const char *reply_type) {
  GError *error = NULL;
  GVariant *reply = g_dbus_connection_call_sync(bus, name, path, interface, method, parameters,
                                                reply_type ? G_VARIANT_TYPE(reply_type) : NULL,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, NULL, &error);
  if (!reply) {
    fprintf(stderr, "sni_watcher: %s.%s: %s\n", interface, method, error->message);
    g_error_free(error);
  }
  return reply;
}

static GVariant *item_property(GDBusConnection *bus, const char *name, const char *property) {
  GVariant *reply = call(bus, name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", property), "(v)");
  if (!reply) return NULL;
  GVariant *value = NULL;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

static int print_item(GDBusConnection *bus, const char *name) {
  const char *names[] = {"Id", "Title", "Status", "ItemIsMenu", "Menu"};
  for (size_t i = 0; i < G_N_ELEMENTS(names); i++) {
    GVariant *value = item_property(bus, name, names[i]);
    if (!value) return 1;
    gchar *text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                      ? g_variant_dup_string(value, NULL)
                      : g_variant_print(value, FALSE);
    printf("%s %s\n", names[i], text);
    g_free(text);
    g_variant_unref(value);
  }
  GVariant *pixmaps = item_property(bus, name, "IconPixmap");
  if (!pixmaps) return 1;
  printf("IconPixmap");
  GVariantIter iter;
  gint32 width = 0, height = 0;
  GVariant *bytes = NULL;
  g_variant_iter_init(&iter, pixmaps);
  while (g_variant_iter_next(&iter, "(ii@ay)", &width, &height, &bytes)) {
    /* A side only counts when its ARGB bytes are all there. */
    if (g_variant_get_size(bytes) == (gsize)width * (gsize)height * 4) printf(" %d", width);
    g_variant_unref(bytes);
  }
  printf("\n");
  g_variant_unref(pixmaps);
  return 0;
}

static GVariant *menu_layout(GDBusConnection *bus, const char *name, gchar **menu_path) {
  GVariant *path = item_property(bus, name, "Menu");
  if (!path) return NULL;
  *menu_path = g_variant_dup_string(path, NULL);
  g_variant_unref(path);
  GVariant *reply =
      call(bus, name, *menu_path, "com.canonical.dbusmenu", "GetLayout",
           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(NULL, 0)), "(u(ia{sv}av))");
  if (!reply) return NULL;
  GVariant *layout = g_variant_get_child_value(reply, 1);
  g_variant_unref(reply);
  return layout;
}

/* dbusmenu marks a mnemonic with "_" and writes a plain "_" as "__". */
static gchar *plain_label(const char *label) {
  GString *plain = g_string_new(NULL);
  for (const char *at = label; *at; at++) {
    if (*at == '_' && at[1] == '_')
      at++;
    else if (*at == '_')
      continue;
    g_string_append_c(plain, *at);
  }
  return g_string_free(plain, FALSE);
}

/* Walks a layout node's children; prints them, or finds the id of the first one whose
 * label is `wanted`. */
static gint32 walk(GVariant *node, int depth, const char *wanted) {
  GVariant *children = g_variant_get_child_value(node, 2);
  gint32 found = -1;
  for (gsize i = 0; found < 0 && i < g_variant_n_children(children); i++) {
    GVariant *boxed = g_variant_get_child_value(children, i);
    GVariant *child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant *props = NULL;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    const char *type = "standard", *label = "";
    gboolean enabled = TRUE, visible = TRUE;
    g_variant_lookup(props, "type", "&s", &type);
    g_variant_lookup(props, "label", "&s", &label);
    g_variant_lookup(props, "enabled", "b", &enabled);
    g_variant_lookup(props, "visible", "b", &visible);
    gchar *plain = plain_label(label);
    if (wanted) {
      if (strcmp(plain, wanted) == 0 && strcmp(type, "separator") != 0) found = id;
    } else if (visible) {
      if (strcmp(type, "separator") == 0)
        printf("%*s---\n", depth * 2, "");
      else
        printf("%*s%s\t%s\n", depth * 2, "", plain, enabled ? "enabled" : "disabled");
    }
    g_free(plain);
    if (found < 0) found = walk(child, depth + 1, wanted);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  return found;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(
        stderr,
        "usage: sni_watcher watch | item NAME | menu NAME | click NAME LABEL | activate NAME\n");
    return 2;
  }
  GError *error = NULL;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "sni_watcher: no session bus: %s\n", error->message);
    return 1;
  }
  const char *command = argv[1];
  if (strcmp(command, "watch") == 0) return watch(bus);
  if (argc < 3) return 2;
  const char *name = argv[2];
  if (strcmp(command, "item") == 0) return print_item(bus, name);
  if (strcmp(command, "activate") == 0) {
    GVariant *reply = call(bus, name, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                           "Activate", g_variant_new("(ii)", 0, 0), NULL);
    if (!reply) return 1;
    g_variant_unref(reply);
    return 0;
  }
  gchar *menu_path = NULL;
  GVariant *layout = menu_layout(bus, name, &menu_path);
  if (!layout) return 1;
  if (strcmp(command, "menu") == 0) {
    walk(layout, 0, NULL);
    return 0;
  }
  if (strcmp(command, "click") == 0 && argc >= 4) {
    gint32 id = walk(layout, 0, argv[3]);
    if (id < 0) {
      fprintf(stderr, "sni_watcher: no menu entry \"%s\"\n", argv[3]);
      return 1;
    }
    GVariant *reply =
        call(bus, name, menu_path, "com.canonical.dbusmenu", "Event",
             g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), NULL);
    if (!reply) return 1;
    g_variant_unref(reply);
    return 0;
  }
  return 2;
}
