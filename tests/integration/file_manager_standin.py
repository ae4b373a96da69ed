"""A stand-in for the file manager's D-Bus interface, run on a private bus:

    dbus-run-session --config-file=CONF -- /usr/bin/python3 file_manager_standin.py MODE LOG

MODE says what ShowItems does: "answer" (an empty reply), "error" (a D-Bus error), "silent"
(no reply until the test writes "fail" on standard input, which then fails every held call
and prints "failed"), or "none" (the name is never owned). Each ShowItems call is written to
LOG as a JSON line. Prints "ready ADDRESS" once it is in place and ends when its standard input
closes, which ends the bus too.
"""

import json
import os
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.FileManager1"
PATH = "/org/freedesktop/FileManager1"
XML = """
<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowFolders">
    <arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/>
  </method>
  <method name="ShowItems">
    <arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/>
  </method>
  <method name="ShowItemProperties">
    <arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/>
  </method>
</interface></node>"""


def main(mode, log):
    loop = GLib.MainLoop()
    held = []

    def record(entry):
        with open(log, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def on_call(connection, sender, path, interface, method, params, invocation):
        uris, startup = params.unpack()
        record({"method": method, "uris": uris, "startup": startup})
        if mode == "error":
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "No window")
        elif mode == "silent":
            held.append(invocation)
        else:
            invocation.return_value(None)

    def on_input(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        if line.strip() == "fail":
            while held:
                held.pop().return_dbus_error("org.freedesktop.DBus.Error.Failed", "Too late")
            print("failed", flush=True)
        return True

    address = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    if mode == "none":
        Gio.bus_get_sync(Gio.BusType.SESSION, None)
        print("ready " + address, flush=True)
    else:
        info = Gio.DBusNodeInfo.new_for_xml(XML)

        def bus_acquired(connection, _name):
            connection.register_object(PATH, info.interfaces[0], on_call, None, None)

        Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, bus_acquired,
                         lambda *a: print("ready " + address, flush=True),
                         lambda *a: loop.quit())

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_input)
    loop.run()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
