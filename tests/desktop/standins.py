"""Tiny stand-ins for the desktop's D-Bus services, owning their names on the test's bus.

    python3 standins.py notifications LOG [--markup] [--silent]
    python3 standins.py watcher LOG [--no-host]
    python3 standins.py portal LOG [--decline]
    python3 standins.py idle MILLISECONDS
    python3 standins.py screensaver MILLISECONDS

Each prints "ready" once its name is owned, writes what it is asked as JSON lines to LOG and
runs until killed. The watcher without a host says none is registered until a host calls
RegisterStatusNotifierHost.
"""

import json
import sys

from gi.repository import Gio, GLib

NOTIFICATIONS_XML = """
<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
    <arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
</interface></node>"""

WATCHER_XML = """
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""

PORTAL_XML = """
<node><interface name="org.freedesktop.portal.GlobalShortcuts">
  <method name="CreateSession">
    <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
  </method>
  <method name="BindShortcuts">
    <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
    <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="o" direction="out"/>
  </method>
  <property name="version" type="u" access="read"/>
  <signal name="Activated">
    <arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
  </signal>
  <signal name="Deactivated">
    <arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
  </signal>
</interface>
<interface name="org.orvane.test.Press">
  <method name="Press"/>
</interface></node>"""

SESSION_XML = """
<node><interface name="org.freedesktop.portal.Session">
  <method name="Close"/>
</interface></node>"""

IDLE_XML = """
<node><interface name="org.gnome.Mutter.IdleMonitor">
  <method name="GetIdletime"><arg type="t" direction="out"/></method>
</interface></node>"""

SCREENSAVER_XML = """
<node><interface name="org.freedesktop.ScreenSaver">
  <method name="GetSessionIdleTime"><arg type="u" direction="out"/></method>
</interface></node>"""


def log_line(path, record):
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(record) + "\n")


def unpack(value):
    return value.unpack() if isinstance(value, GLib.Variant) else value


def serve(name, path, xml, on_call, get_property=None, then=None):
    loop = GLib.MainLoop()
    info = Gio.DBusNodeInfo.new_for_xml(xml)

    def acquired(connection, _name):
        print("ready", flush=True)

    def bus_acquired(connection, _name):
        for interface in info.interfaces:
            connection.register_object(path, interface, on_call, get_property, None)
        if then:
            then(connection)

    Gio.bus_own_name(Gio.BusType.SESSION, name, Gio.BusNameOwnerFlags.NONE, bus_acquired,
                     acquired, lambda *a: loop.quit())
    loop.run()


def notifications(log, markup=False, silent=False):
    counter = [0]

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "GetCapabilities":
            caps = ["body", "actions"] + (["body-markup"] if markup else [])
            invocation.return_value(GLib.Variant("(as)", (caps,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "orvane", "1", "1.2")))
        elif method == "Notify":
            if silent:
                return  # never answers
            app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            counter[0] += 1
            log_line(log, {"app": app, "icon": icon, "summary": summary, "body": body,
                           "hints": {k: unpack(v) for k, v in hints.items()}})
            invocation.return_value(GLib.Variant("(u)", (counter[0],)))
        else:
            invocation.return_value(None)

    serve("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
          NOTIFICATIONS_XML, on_call)


def watcher(log, host=True):
    items = []
    hosted = [host]

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            # An item may give its path instead of its bus name.
            item = sender + service if service.startswith("/") else service
            items.append(item)
            log_line(log, {"sender": sender, "service": service})
            connection.emit_signal(None, "/StatusNotifierWatcher",
                                   "org.kde.StatusNotifierWatcher",
                                   "StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))
        elif method == "RegisterStatusNotifierHost":
            hosted[0] = True
            connection.emit_signal(None, "/StatusNotifierWatcher",
                                   "org.kde.StatusNotifierWatcher",
                                   "StatusNotifierHostRegistered", None)
        invocation.return_value(None)

    def get_property(connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", hosted[0])
        return GLib.Variant("i", 0)

    serve("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", WATCHER_XML, on_call,
          get_property)


def portal(log, decline=False):
    state = {"session": None, "connection": None, "bound": False}

    def respond(connection, sender, token, response, results):
        handle = "/org/freedesktop/portal/desktop/request/%s/%s" % (
            sender[1:].replace(".", "_"), token)

        def later():
            connection.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                                   GLib.Variant("(ua{sv})", (response, results)))
            return False
        GLib.timeout_add(50, later)
        return handle

    def close_session(connection, sender, path, interface, method, params, invocation):
        log_line(log, {"method": "Close", "session": path})
        if state["session"] == path:
            state["bound"] = False
        invocation.return_value(None)

    def on_call(connection, sender, path, interface, method, params, invocation):
        state["connection"] = connection
        if method == "CreateSession":
            (options,) = params.unpack()
            session = "/org/freedesktop/portal/desktop/session/%s/%s" % (
                sender[1:].replace(".", "_"), options["session_handle_token"])
            state["session"] = session
            connection.register_object(session,
                                       Gio.DBusNodeInfo.new_for_xml(SESSION_XML).interfaces[0],
                                       close_session, None, None)
            log_line(log, {"method": "CreateSession"})
            handle = respond(connection, sender, options["handle_token"], 0,
                             {"session_handle": GLib.Variant("s", session)})
            invocation.return_value(GLib.Variant("(o)", (handle,)))
        elif method == "BindShortcuts":
            session, shortcuts, parent, options = params.unpack()
            log_line(log, {"method": "BindShortcuts", "shortcuts": shortcuts})
            state["sender"] = sender
            if decline:
                handle = respond(connection, sender, options["handle_token"], 1, {})
            else:
                state["bound"] = True
                bound = GLib.Variant("a(sa{sv})", [
                    (sid, {"description": GLib.Variant("s", props.get("description", "")),
                           "trigger_description": GLib.Variant("s", props.get(
                               "preferred_trigger", ""))})
                    for sid, props in shortcuts])
                handle = respond(connection, sender, options["handle_token"], 0,
                                 {"shortcuts": bound})
            invocation.return_value(GLib.Variant("(o)", (handle,)))
        elif method == "Press":
            # The test's hand on the keyboard: the bound shortcut goes down and up.
            if state["bound"]:
                for signal in ("Activated", "Deactivated"):
                    connection.emit_signal(state["sender"], "/org/freedesktop/portal/desktop",
                                           "org.freedesktop.portal.GlobalShortcuts", signal,
                                           GLib.Variant("(osta{sv})", (state["session"],
                                                                       "toggle-focus", 0, {})))
            invocation.return_value(None)
        else:
            invocation.return_value(None)

    def get_property(connection, sender, path, interface, name):
        return GLib.Variant("u", 1)

    serve("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", PORTAL_XML,
          on_call, get_property)


def idle(milliseconds):
    def on_call(connection, sender, path, interface, method, params, invocation):
        invocation.return_value(GLib.Variant("(t)", (milliseconds,)))

    serve("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", IDLE_XML,
          on_call)


def screensaver(milliseconds):
    def on_call(connection, sender, path, interface, method, params, invocation):
        invocation.return_value(GLib.Variant("(u)", (milliseconds,)))

    serve("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", SCREENSAVER_XML,
          on_call)


def main(argv):
    kind = argv[1]
    flags = set(a for a in argv[2:] if a.startswith("--"))
    args = [a for a in argv[2:] if not a.startswith("--")]
    if kind == "notifications":
        notifications(args[0], markup="--markup" in flags, silent="--silent" in flags)
    elif kind == "watcher":
        watcher(args[0], host="--no-host" not in flags)
    elif kind == "portal":
        portal(args[0], decline="--decline" in flags)
    elif kind == "idle":
        idle(int(args[0]))
    elif kind == "screensaver":
        screensaver(int(args[0]))
    else:
        raise SystemExit("unknown stand-in " + kind)


if __name__ == "__main__":
    main(sys.argv)
