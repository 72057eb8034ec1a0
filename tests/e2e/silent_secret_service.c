/* A Secret Service that never answers: owns org.freedesktop.secrets on the session bus
 * and drops every method call addressed to it, so that callers wait until their own
 * bound passes. Started by scripts/suites/45-keyring.sh in a D-Bus session of its own;
 * prints "ready" once it owns the name and runs until killed. */
#include <gio/gio.h>
#include <stdio.h>

static GDBusMessage* drop_calls(GDBusConnection* connection, GDBusMessage* message,
                                gboolean incoming, gpointer data) {
  (void)connection;
  (void)data;
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return NULL;
  }
  return message;
}

static void on_acquired(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection;
  (void)name;
  (void)data;
  printf("ready\n");
  fflush(stdout);
}

static void on_lost(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection;
  (void)name;
  g_main_loop_quit((GMainLoop*)data);
}

int main(void) {
  GError* error = NULL;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (bus == NULL) {
    fprintf(stderr, "silent secret service: %s\n", error->message);
    return 1;
  }
  g_dbus_connection_add_filter(bus, drop_calls, NULL, NULL);
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  g_bus_own_name_on_connection(bus, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE,
                               on_acquired, on_lost, loop, NULL);
  g_main_loop_run(loop);
  return 0;
}
