#!/usr/bin/env python3
# A stand-in RealtimeKit daemon on the bus whose address is argv[1]: it owns
# org.freedesktop.RealtimeKit1, announces its bounds, and prints one line per request with what it
# was asked and the caller's RLIMIT_RTTIME (from /proc). "--refuse" makes it refuse every request,
# as the real daemon does for a caller over its limits. Prints "ready" once it owns the name.
import sys

from gi.repository import Gio, GLib

MAX_PRIORITY = 20
MIN_NICE = -15
RTTIME_MAX = 200000

XML = """
<node>
  <interface name="org.freedesktop.RealtimeKit1">
    <method name="MakeThreadRealtime"><arg name="thread" type="t" direction="in"/><arg name="priority" type="u" direction="in"/></method>
    <method name="MakeThreadHighPriority"><arg name="thread" type="t" direction="in"/><arg name="priority" type="i" direction="in"/></method>
    <property name="MaxRealtimePriority" type="i" access="read"/>
    <property name="MinNiceLevel" type="i" access="read"/>
    <property name="RTTimeUSecMax" type="x" access="read"/>
  </interface>
</node>
"""

refuse = "--refuse" in sys.argv[2:]


def caller_rttime(conn, sender):
    pid = conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", GLib.Variant("(s)", (sender,)), None,
                         Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
    with open("/proc/%d/limits" % pid) as f:
        for line in f:
            if line.startswith("Max realtime timeout"):
                return line.split()[3]
    return "?"


def on_call(conn, sender, path, iface, method, params, invocation):
    tid, level = params.unpack()
    print("%s tid=%d level=%d rttime=%s" % (method, tid, level, caller_rttime(conn, sender)), flush=True)
    if refuse:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "Operation not permitted")
    else:
        invocation.return_value(None)


def on_get(conn, sender, path, iface, name):
    if name == "RTTimeUSecMax":
        return GLib.Variant("x", RTTIME_MAX)
    return GLib.Variant("i", MAX_PRIORITY if name == "MaxRealtimePriority" else MIN_NICE)


conn = Gio.DBusConnection.new_for_address_sync(
    sys.argv[1], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None, None)
node = Gio.DBusNodeInfo.new_for_xml(XML)
conn.register_object("/org/freedesktop/RealtimeKit1", node.interfaces[0], on_call, on_get, None)
loop = GLib.MainLoop()


def owned(*_):
    print("ready", flush=True)


Gio.bus_own_name_on_connection(conn, "org.freedesktop.RealtimeKit1", Gio.BusNameOwnerFlags.NONE, owned,
                               lambda *_: loop.quit())
loop.run()
