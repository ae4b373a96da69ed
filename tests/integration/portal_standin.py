"""A stand-in for the desktop portal's FileChooser and Settings interfaces:

    python3 portal_standin.py LOG CHOOSER [SCHEME]

on the session bus it finds (a private one under dbus-run-session). CHOOSER says what OpenFile
does: "absent" (the portal's name is never owned), "bare" (the name is owned, but neither
interface is there), "hold" (the dialog stays open until the test answers), or a JSON object
{"code": N, "results": {"uris": [...]}} answered at once. SCHEME, when given, is the
appearance color-scheme the Settings interface reads: "N" through ReadOne, "old:N" through an
older portal's Read alone (the value wrapped in one more variant).

Commands on standard input, each acknowledged with "ok": "respond JSON" answers the held
requests; "scheme N" changes the color-scheme and signals it; "leave" gives up the portal's
name. Each call is written to LOG as a JSON line. Prints "ready ADDRESS" once in place; ends
when its standard input closes.
"""

import json
import os
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
XML = """
<node>
<interface name="org.freedesktop.portal.FileChooser">
  <method name="OpenFile">
    <arg type="s" name="parent_window" direction="in"/>
    <arg type="s" name="title" direction="in"/>
    <arg type="a{sv}" name="options" direction="in"/>
    <arg type="o" name="handle" direction="out"/>
  </method>
</interface>
<interface name="org.freedesktop.portal.Settings">
  <method name="%s">
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
  </method>
  <signal name="SettingChanged">
    <arg type="s"/><arg type="s"/><arg type="v"/>
  </signal>
</interface>
</node>"""


def variant_results(results):
    """The answer's results as a{sv}: lists are string arrays."""
    out = {}
    for key, value in results.items():
        if isinstance(value, list):
            out[key] = GLib.Variant("as", value)
        else:
            out[key] = GLib.Variant("s", value)
    return out


def main(log, chooser, scheme=None):
    loop = GLib.MainLoop()
    old = scheme is not None and scheme.startswith("old:")
    if scheme is not None:
        scheme = int(scheme[4:] if old else scheme)
    state = {"scheme": scheme, "held": [], "connection": None, "owner": None}

    def record(entry):
        with open(log, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def respond(connection, sender, handle, answer):
        def later():
            connection.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                                   GLib.Variant("(ua{sv})", (answer["code"],
                                                             variant_results(answer.get(
                                                                 "results", {})))))
            return False
        # After the method's reply, as a real dialog would be.
        GLib.timeout_add(50, later)

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "OpenFile":
            parent, title, options = params.unpack()
            record({"method": method, "parent_window": parent, "title": title,
                    "options": options, "sender": sender})
            handle = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"),
                                           options.get("handle_token", "t"))
            invocation.return_value(GLib.Variant("(o)", (handle,)))
            if chooser == "hold":
                state["held"].append((connection, sender, handle))
            else:
                respond(connection, sender, handle, json.loads(chooser))
        elif method in ("ReadOne", "Read"):
            namespace, key = params.unpack()
            record({"method": method, "namespace": namespace, "key": key})
            if (namespace, key) == ("org.freedesktop.appearance", "color-scheme") and \
                    state["scheme"] is not None:
                value = GLib.Variant("u", state["scheme"])
                if old:
                    value = GLib.Variant("v", value)
                invocation.return_value(GLib.Variant("(v)", (value,)))
            else:
                invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound",
                                             "Requested setting not found")

    def on_input(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        command, _, rest = line.strip().partition(" ")
        if command == "respond":
            while state["held"]:
                connection, sender, handle = state["held"].pop()
                respond(connection, sender, handle, json.loads(rest))
        elif command == "scheme":
            state["scheme"] = int(rest)
            state["connection"].emit_signal(
                None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme",
                                       GLib.Variant("u", state["scheme"]))))
        elif command == "leave":
            Gio.bus_unown_name(state["owner"])
        print("ok", flush=True)
        return True

    address = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    state["connection"] = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    if chooser == "absent":
        print("ready " + address, flush=True)
    else:
        info = Gio.DBusNodeInfo.new_for_xml(XML % ("Read" if old else "ReadOne"))

        def bus_acquired(connection, _name):
            if chooser == "bare":
                return
            for interface in info.interfaces:
                if interface.name.endswith("Settings") and scheme is None:
                    continue
                connection.register_object(PATH, interface, on_call, None, None)

        state["owner"] = Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE,
                                          bus_acquired,
                                          lambda *a: print("ready " + address, flush=True),
                                          lambda *a: None)

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_input)
    loop.run()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
