// A stand-in for the desktop's session manager on a private session bus, for the tests of the
// program's end: it owns the session manager's name, takes one client's registration and, on
// commands read from its standard input ("query", "end", "stop"), sends that client the session
// manager's signals. It reports on its standard output, one line each: "ready" once it owns the
// name, "registered <app id>", "response <0|1>" for each answer of the client, "unregistered".
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

// The one object path used for the client: OnCall hands it out for each registration and OnInput
// emits from it, so two registered clients would share it.
constexpr const char* kClientPath = "/org/gnome/SessionManager/Client1";

// main picks the interfaces by position, so their order here matters. GDBus checks incoming
// arguments against these types before OnCall runs, so the format strings there must match them.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
      <arg type="o" name="client_id" direction="out"/>
    </method>
    <method name="UnregisterClient">
      <arg type="o" name="client_id" direction="in"/>
    </method>
  </interface>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse">
      <arg type="b" name="is_ok" direction="in"/>
      <arg type="s" name="reason" direction="in"/>
    </method>
    <signal name="QueryEndSession"><arg type="u" name="flags"/></signal>
    <signal name="EndSession"><arg type="u" name="flags"/></signal>
    <signal name="Stop"/>
  </interface>
</node>)";

// Set by main before the loop runs; OnInput needs it because its user data already carries the
// loop.
GDBusConnection* gBus = nullptr;

// The flush matters when standard output is a pipe: the line would otherwise sit in the buffer
// while the reader waits for it.
void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Serves both registered objects and chooses by method name alone, which works because the two
// interfaces share no method name. Each branch answers the invocation, or the caller would wait
// until its timeout.
void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer) {
    const std::string name = method;
    if (name == "RegisterClient") {
        const gchar* app = nullptr;
        const gchar* startup = nullptr;
        // "&s" borrows the strings from parameters, so they are not freed and must be used before
        // this call returns.
        g_variant_get(parameters, "(&s&s)", &app, &startup);
        // Reported before the answer, so a client that has its path finds the line already
        // written.
        Say(std::string("registered ") + app);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kClientPath));
    } else if (name == "UnregisterClient") {
        Say("unregistered");
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "EndSessionResponse") {
        gboolean ok = FALSE;
        const gchar* reason = nullptr;
        // "b" stores a gboolean, which is wider than a C++ bool, so ok must keep that type.
        g_variant_get(parameters, "(b&s)", &ok, &reason);
        Say(ok ? "response 1" : "response 0");
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", name.c_str());
    }
}

gboolean OnInput(GIOChannel* channel, GIOCondition, gpointer loop) {
    gchar* line = nullptr;
    // Each call takes one line; end of input or a read error ends the loop and with it the
    // program.
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }
    // g_strstrip trims in place, newline included, and returns the same buffer, so the copy must
    // be made before line is freed.
    const std::string command = g_strstrip(line);
    g_free(line);
    // An unknown or blank command leaves this null and is ignored.
    const char* signal = command == "query" ? "QueryEndSession" : command == "end" ? "EndSession" : command == "stop" ? "Stop" : nullptr;
    // With no destination the signal is broadcast, whether or not a client has registered. "end"
    // sends EndSession with flags 0, while "stop" sends no arguments, as the introspection
    // declares.
    if (signal)
        g_dbus_connection_emit_signal(gBus, nullptr, kClientPath, "org.gnome.SessionManager.ClientPrivate", signal,
                                      command == "stop" ? nullptr : g_variant_new("(u)", 0u), nullptr);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
    GError* error = nullptr;
    gBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!gBus) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
    g_dbus_connection_register_object(gBus, "/org/gnome/SessionManager", node->interfaces[0], &vtable, nullptr, nullptr,
                                      nullptr);
    g_dbus_connection_register_object(gBus, kClientPath, node->interfaces[1], &vtable, nullptr, nullptr, nullptr);
    // Requested after both objects are registered, so a client that sees the name appear can call
    // them at once; its calls are handled when the loop runs.
    GVariant* reply = g_dbus_connection_call_sync(gBus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.gnome.SessionManager", 4u /* do not queue */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) {
        std::fprintf(stderr, "name not taken: %s\n", error->message);
        return 1;
    }
    g_variant_unref(reply);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), OnInput, loop);
    Say("ready");
    g_main_loop_run(loop);
    return 0;
}
