"""The desktop session of the desktop tests: run under `xvfb-run -a dbus-run-session`, this
starts a window manager, the stand-in D-Bus services and the real Orvane binary with the
display and the bus in its environment, and reads the tray item back over D-Bus.
"""

import collections
import ctypes
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "integration"))

from gi.repository import Gio, GLib  # noqa: E402

import orvane_process  # noqa: E402
from orvane_process import Orvane, Sandbox, wait_until  # noqa: E402

PYTHON = "/usr/bin/python3"  # Debian's, with python3-gi
PASSED_ON = ("DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS")
ARTIFACTS = os.environ.get("ORVANE_DESKTOP_ARTIFACTS") or os.path.join(
    os.path.dirname(orvane_process.BINARY), "desktop")


class WindowManager:
    """openbox on the test's display, so close requests, focus and taskbar hints behave as on
    a desktop."""

    def __init__(self):
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        wait_until(lambda: "_NET_SUPPORTING_WM_CHECK" in run(["xprop", "-root"]),
                   timeout=15, message="the window manager")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def run(args, check=False):
    done = subprocess.run(args, capture_output=True, text=True, timeout=30)
    if check and done.returncode != 0:
        raise AssertionError("%s failed: %s" % (args, done.stderr))
    return done.stdout


class TrayHost:
    """trayer, an XEmbed system tray with no status item watcher, at the screen's top right."""

    def __init__(self, log=None):
        """`log`, an open file, gets trayer's output; it is told when trayer does not start."""
        self.proc = subprocess.Popen(["trayer", "--edge", "top", "--align", "right",
                                      "--widthtype", "request", "--height", "32",
                                      "--transparent", "false", "--tint", "0xdddddd"],
                                     stdout=log or subprocess.DEVNULL, stderr=subprocess.STDOUT)
        try:
            wait_until(tray_host_ready, timeout=15, message="the tray host")
        except AssertionError:
            self.stop()
            raise

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


class StandIn:
    """One stand-in service of standins.py, ready when its name is owned."""

    def __init__(self, kind, *args):
        self.log = None
        if kind in ("notifications", "watcher", "portal"):
            self.log = args[0]
        self.proc = subprocess.Popen([PYTHON, os.path.join(HERE, "standins.py"), kind] +
                                     [str(a) for a in args], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        if line.strip() != "ready":
            raise AssertionError("stand-in %s did not start" % kind)

    def records(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()


def write_preferences(sandbox, **changes):
    record = {"dataFolder": sandbox.dev_data, "realData": False, "launchAtLogin": False,
              "hideDock": False, "globalShortcut": "", "featuresVersion": 2}
    record.update(changes)
    sandbox.write_preferences(record)


def replace_json(path, record):
    """`record` as the file at `path`, replaced at once, as a synced copy would arrive."""
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        json.dump(record, f)
    os.replace(path + ".tmp", path)


def edit_json(path, change):
    """The JSON file at `path` read, changed in place by `change` and replaced."""
    with open(path, encoding="utf-8") as f:
        record = json.load(f)
    change(record)
    replace_json(path, record)


def desktop_env(sandbox, **overrides):
    extra = {name: os.environ[name] for name in PASSED_ON if name in os.environ}
    extra.update(overrides)
    return sandbox.env(**extra)


def start_desktop(test, sandbox=None, args=("--port", "0"), **env):
    """Orvane on the desktop back end; stopped when the test ends."""
    if sandbox is None:
        sandbox = test.sandbox()
    orvane = Orvane(sandbox=sandbox, args=args, env=desktop_env(sandbox, **env))
    test.addCleanup(orvane.close)
    return orvane.wait_started()


# ---- X11 ----

def windows_named(name):
    out = run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name])
    return [int(w) for w in out.split()]


def place_copy(source, target):
    """`source` at `target` as a file of its own there (the program finds its module beside
    its real path, so a symbolic link would not do): a hard link where it can, else a copy."""
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


def painted(window, picture):
    """Whether the window's own content (saved as `picture`, without the frame) shows a page:
    a blank view has one or two colours."""
    run(["import", "-window", str(window), picture], check=True)
    return int(run(["identify", "-format", "%k", picture]).strip() or 0) > 20


def web_processes(parent):
    """The pids of WebKit's web processes started by `parent` (the page's renderers)."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/comm" % name) as f:
                comm = f.read().strip()
        except OSError:
            continue
        if int(fields[1]) == parent and comm.startswith("WebKitWebProces"):
            found.append(int(name))
    return found


def tray_host_ready():
    """True once a tray host owns the screen's system tray selection."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    try:
        selection = x11.XInternAtom(display, b"_NET_SYSTEM_TRAY_S0", 0)
        return x11.XGetSelectionOwner(display, selection) != 0
    finally:
        x11.XCloseDisplay(display)


def tray_icon():
    """Orvane's XEmbed tray icon while a tray holds it (its class is the item's id)."""
    found = run(["xdotool", "search", "--onlyvisible", "--class", "^orvane$"]).split()
    return int(found[-1]) if found else None


def open_menu():
    """The shown popup menu of Orvane, if any."""
    found = run(["xdotool", "search", "--onlyvisible", "--class", "^app.orvane.desktop$"])
    for window in found.split():
        if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in xprop(window, "_NET_WM_WINDOW_TYPE"):
            return int(window)
    return None


def geometry(window):
    """(x, y, width, height) of a window on the screen."""
    out = run(["xdotool", "getwindowgeometry", "--shell", str(window)], check=True)
    fields = dict(line.split("=", 1) for line in out.split())
    return (int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"]))


def click_window(window, button=1):
    _, _, width, height = geometry(window)
    run(["xdotool", "mousemove", "--window", str(window), str(width // 2), str(height // 2),
         "click", str(button)], check=True)


def orvane_window(visible=True):
    args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + [
        "--class", "app.orvane.desktop"]
    found = [int(w) for w in run(args).split()]
    # GTK's hidden leader window has the class too; the main window has the title.
    titled = [w for w in found if run(["xdotool", "getwindowname", str(w)]).strip() == "Orvane"]
    return titled[-1] if titled else None


def xprop(window, *names):
    return run(["xprop", "-id", str(window)] + list(names))


def active_window():
    out = run(["xdotool", "getactivewindow"]).strip()
    return int(out) if out else None


class XGrabber:
    """Another X client holding a key combination (as another application would)."""

    def __init__(self, keysym_name, modifiers):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                                 ctypes.c_int, ctypes.c_int, ctypes.c_int]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.display = x11.XOpenDisplay(None)
        code = x11.XKeysymToKeycode(self.display, x11.XStringToKeysym(keysym_name.encode()))
        root = x11.XDefaultRootWindow(self.display)
        x11.XGrabKey(self.display, code, modifiers, root, 0, 1, 1)
        x11.XSync(self.display, 0)

    def close(self):
        self.x11.XCloseDisplay(self.display)


CONTROL_MASK = 1 << 2
SHIFT_MASK = 1 << 0


# ---- The tray item over D-Bus ----

def bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(destination, path, interface, method, params=None, reply=None):
    result = bus().call_sync(destination, path, interface, method, params,
                             GLib.VariantType(reply) if reply else None,
                             Gio.DBusCallFlags.NONE, 10000, None)
    return result.unpack() if result is not None else None


ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"


class TrayItem:
    """The status item registered with the stand-in watcher, read as a tray host would."""

    def __init__(self, watcher, orvane=None):
        """The last item registered, or `orvane`'s when given (by its bus name)."""
        def registered():
            records = watcher.records()
            if orvane is not None:
                name = "org.kde.StatusNotifierItem-%d-1" % orvane.proc.pid
                records = [r for r in records if r["service"] == name]
            return records
        record = wait_until(registered, timeout=15, message="a registered tray item")[-1]
        self.destination = record["sender"]
        self.service = record["service"]
        service = self.service
        self.path = service if service.startswith("/") else "/StatusNotifierItem"

    def properties(self):
        (props,) = call(self.destination, self.path, "org.freedesktop.DBus.Properties",
                        "GetAll", GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)),
                        "(a{sv})")
        return props

    def menu_path(self):
        return self.properties()["Menu"]

    def layout(self):
        """The menu's children as dicts with their properties filled in by the protocol's
        defaults."""
        revision, (root_id, root_props, children) = call(
            self.destination, self.menu_path(), "com.canonical.dbusmenu", "GetLayout",
            GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        items = []
        for child in children:
            item_id, props, _ = child
            items.append({
                "dbus_id": item_id,
                "type": props.get("type", "standard"),
                "label": decode_label(props.get("label", "")),
                "enabled": props.get("enabled", True),
                "visible": props.get("visible", True),
                "toggle_type": props.get("toggle-type", ""),
                "toggle_state": props.get("toggle-state", -1),
            })
        return [item for item in items if item["visible"]]

    def click(self, label):
        item = next(i for i in self.layout() if i["label"] == label)
        try:
            self.event(item["dbus_id"])
        except GLib.Error as error:
            # "Quit Orvane" ends the process before it answers.
            if "NoReply" not in str(error):
                raise

    def event(self, dbus_id, name="clicked"):
        call(self.destination, self.menu_path(), MENU_INTERFACE, "Event",
             GLib.Variant("(isvu)", (dbus_id, name, GLib.Variant("i", 0),
                                     int(time.time()) & 0xFFFFFFFF)))

    def signals(self, path=None, interface=ITEM_INTERFACE):
        return SignalCounter(self.destination, path or self.path, interface)


class SignalCounter:
    """Counts the signals one sender sends on one path and interface, by name."""

    def __init__(self, sender, path, interface):
        self.counts = collections.Counter()
        self.connection = bus()
        self.subscription = self.connection.signal_subscribe(
            sender, interface, None, path, None, Gio.DBusSignalFlags.NONE, self._seen)
        # A round trip to the bus: the match is in place once it answers.
        call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "GetId", None, "(s)")

    def _seen(self, connection, sender, path, interface, signal, parameters):
        self.counts[signal] += 1

    def listen(self, seconds):
        """Every signal counted so far, after `seconds` more."""
        loop = GLib.MainLoop()
        GLib.timeout_add(int(seconds * 1000), loop.quit)
        loop.run()
        return dict(self.counts)

    def count_over(self, seconds):
        """What arrives in the next `seconds`, after what was already on its way."""
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)
        self.counts.clear()
        return self.listen(seconds)

    def close(self):
        self.connection.signal_unsubscribe(self.subscription)


def pixmap_colours(pixmap):
    """The distinct pixels of one IconPixmap entry (width, height, A R G B bytes)."""
    width, height, data = pixmap
    data = bytes(data)
    return {data[i:i + 4] for i in range(0, width * height * 4, 4)}


def write_pixmap_sheet(rows, backgrounds, picture, scratch):
    """Each row's pixmaps (straight alpha, A R G B in network order) side by side on each
    background colour, the rows stacked, saved as a PNG picture through a PPM file."""
    gap = 8
    widest = max(sum(w + gap for w, _, _ in pixmaps) + gap for pixmaps in rows)
    width = widest * len(backgrounds)
    tallest = [max(h for _, h, _ in pixmaps) + 2 * gap for pixmaps in rows]
    height = sum(tallest)
    raster = bytearray(width * height * 3)
    top = 0
    for row, pixmaps in enumerate(rows):
        for column, background in enumerate(backgrounds):
            left = column * widest
            for y in range(tallest[row]):
                start = ((top + y) * width + left) * 3
                raster[start:start + widest * 3] = bytes(background) * widest
            x = left + gap
            for w, h, data in pixmaps:
                data = bytes(data)
                for py in range(h):
                    for px in range(w):
                        a, r, g, b = data[(py * w + px) * 4:(py * w + px) * 4 + 4]
                        at = ((top + gap + py) * width + x + px) * 3
                        under = raster[at:at + 3]
                        raster[at:at + 3] = bytes(
                            (c * a + u * (255 - a)) // 255 for c, u in zip((r, g, b), under))
                x += w + gap
        top += tallest[row]
    ppm = os.path.join(scratch, "pixmaps.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (width, height))
        f.write(bytes(raster))
    run(["convert", ppm, picture], check=True)


def decode_label(label):
    """A dbusmenu label as shown: "__" is one "_", a lone "_" marks the access key."""
    out = []
    i = 0
    while i < len(label):
        if label[i] == "_":
            if i + 1 < len(label) and label[i + 1] == "_":
                out.append("_")
                i += 2
                continue
            i += 1
            continue
        out.append(label[i])
        i += 1
    return "".join(out)


def shown_menu(layout):
    """The layout in the /platform/state menu's terms, for comparing."""
    shown = []
    for item in layout:
        if item["type"] == "separator":
            shown.append({"kind": "separator"})
            continue
        entry = {"kind": "check" if item["toggle_type"] == "checkmark" else "item",
                 "text": item["label"], "enabled": item["enabled"]}
        if entry["kind"] == "check":
            entry["checked"] = item["toggle_state"] == 1
        shown.append(entry)
    return shown


def state_menu(menu):
    return [{k: v for k, v in item.items() if k != "id"} for item in menu]
