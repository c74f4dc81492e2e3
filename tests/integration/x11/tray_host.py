#!/usr/bin/python3
"""A minimal status-notifier host on the session bus: it registers the watcher, records the items
that register, and activates the first one when it receives SIGUSR1 (a click on the tray icon)."""
import signal
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>
"""

items = []
connection = None


def call(conn, sender, path, interface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        target = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        items.append(target)
        print("item", target, flush=True)
    invocation.return_value(None)


def get_property(conn, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [s + p for s, p in items])
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def activate():
    if items:
        service, path = items[0]
        connection.call(service, path, "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (1500, 10)),
                        None, Gio.DBusCallFlags.NONE, -1, None, None)
    return False


def acquired(conn, name):
    global connection
    connection = conn
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    conn.register_object("/StatusNotifierWatcher", node.interfaces[0], call, get_property, None)


loop = GLib.MainLoop()
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, lambda: activate() or True)
Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE, acquired,
                 lambda *a: print("ready", flush=True), lambda *a: sys.exit(1))
loop.run()
