#!/usr/bin/python3
"""A picture of the real tray menu, opened the way a user opens it.

  tests/desktop/tray_menu_picture.py

Under its own Xvfb and session bus (it starts `xvfb-run -a dbus-run-session` itself), with
openbox and trayer as the tray host, starts Orvane on the desktop back end in a fresh data home.
No status item watcher is on the bus, so the indicator shows its fallback icon in trayer. The
fixture has a task with underscores, one with markup characters, a task done and a running
focus timer; the script clicks the icon with xdotool and saves the screen around the tray and
the open menu as build/desktop/tray-menu.png (ORVANE_DESKTOP_ARTIFACTS names another folder).
It prints the path and the menu's texts as the shell built them, to compare with the picture.

Not a test gate: a picture to look at. ORVANE_BINARY names the binary (default: build/orvane;
BUILD names the build folder).
"""

import ctypes
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
PYTHON = "/usr/bin/python3"  # Debian's, with python3-gi for the stand-ins
INSIDE = "ORVANE_TRAY_PICTURE_INSIDE"
TASKS = ["read_a_book", "Q&A <team>", "First habit"]
MARGIN = 16


def log(text):
    print(f"tray_menu_picture: {text}", file=sys.stderr, flush=True)


def binary():
    if os.environ.get("ORVANE_BINARY"):
        return os.path.abspath(os.environ["ORVANE_BINARY"])
    build = os.environ.get("BUILD") or "build"
    if not os.path.isabs(build):
        build = os.path.join(REPO, build)
    return os.path.join(build, "orvane")


def outside():
    """Runs this script again on a display and a bus of its own."""
    if not os.access(binary(), os.X_OK):
        log(f"no Orvane binary at {binary()}: build it with the desktop back end first")
        sys.exit(1)
    if subprocess.run(["which", "trayer"], capture_output=True).returncode != 0:
        log("trayer is not installed (scripts/bootstrap installs it)")
        sys.exit(1)
    # The session's services write to the inner run's standard output, so what it reports
    # comes back through a file and the rest goes to stderr.
    with tempfile.NamedTemporaryFile("r", encoding="utf-8", prefix="tray-menu-",
                                     suffix=".txt") as result:
        env = dict(os.environ, **{INSIDE: result.name, "ORVANE_BINARY": binary()})
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"):
            env.pop(name, None)
        done = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                               "dbus-run-session", "--", PYTHON, os.path.abspath(__file__)],
                              env=env, stdin=subprocess.DEVNULL, stdout=sys.stderr)
        sys.stdout.write(result.read())
    sys.exit(done.returncode)


def geometry(window):
    """(x, y, width, height) of a window on the screen."""
    out = ds.run(["xdotool", "getwindowgeometry", "--shell", str(window)], check=True)
    fields = dict(line.split("=", 1) for line in out.split())
    return (int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"]))


def tray_icon():
    """The indicator's fallback icon, embedded in the tray host (its class is the item's id)."""
    found = ds.run(["xdotool", "search", "--onlyvisible", "--class", "^orvane$"]).split()
    return int(found[-1]) if found else None


def open_menu():
    """The shown popup menu of Orvane, if any."""
    found = ds.run(["xdotool", "search", "--onlyvisible", "--class", "^app.orvane.desktop$"])
    for window in found.split():
        if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in ds.xprop(window, "_NET_WM_WINDOW_TYPE"):
            return int(window)
    return None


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


def prepare(orvane):
    """The fixture: tasks with "_" and markup characters, one done, a focus timer running."""
    path = os.path.join(orvane.sandbox.dev_data, "orvane-settings.json")
    with open(path, encoding="utf-8") as f:
        settings = json.load(f)
    settings["habits"]["tasks"] = TASKS
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        json.dump(settings, f)
    os.replace(path + ".tmp", path)
    orvane.wait_for_menu(lambda menu: any(i.get("text") == TASKS[0] for i in menu),
                         message="the fixture's tasks in the menu")
    for operation in ({"kind": "set_task", "date": ds.orvane_process.local_today(),
                       "task": TASKS[0], "done": True},
                      {"kind": "start_timer", "timerType": "focus", "minutes": 25}):
        response = orvane.mutate(operation)
        if response.status != 200:
            raise AssertionError(f"{operation['kind']} answered {response!r}")
    return orvane.wait_for_menu(
        lambda menu: any(i.get("text") == TASKS[0] and i.get("checked") for i in menu)
        and any(i.get("text", "").startswith("Stop timer") and i.get("enabled") for i in menu),
        message="the menu with the task done and the timer running")


def settled(window, scratch):
    """True once the window's picture has content and is the same as the last look."""
    picture = os.path.join(scratch, "menu.png")
    ds.run(["import", "-window", str(window), picture], check=True)
    with open(picture, "rb") as f:
        now = f.read()
    colours = int(ds.run(["identify", "-format", "%k", picture]).strip() or 0)
    same = now == settled.last
    settled.last = now
    return colours > 2 and same


settled.last = None


def inside():
    wm = ds.WindowManager()
    sandbox = ds.Sandbox()
    host_log = open(os.path.join(sandbox.root, "trayer.log"), "w+", encoding="utf-8")
    host = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype",
                             "request", "--height", "32", "--transparent", "false",
                             "--tint", "0xdddddd"],
                            stdout=host_log, stderr=subprocess.STDOUT)
    services = []
    orvane = None
    try:
        try:
            ds.wait_until(tray_host_ready, timeout=15, message="the tray host")
        except AssertionError:
            host_log.seek(0)
            log("trayer (status %s) said: %s" % (host.poll(), host_log.read()))
            raise
        services.append(ds.StandIn("notifications",
                                   os.path.join(sandbox.root, "notifications.jsonl")))
        ds.write_preferences(sandbox)
        orvane = ds.Orvane(sandbox=sandbox, args=("--port", "0"), env=ds.desktop_env(sandbox))
        orvane.wait_started()
        menu = prepare(orvane)
        # The window hidden, so the picture shows the tray and its menu alone.
        ds.wait_until(ds.orvane_window, timeout=20, message="the window")
        orvane.platform("window", {"action": "close"})
        ds.wait_until(lambda: ds.orvane_window() is None, message="the window hidden")

        icon = ds.wait_until(tray_icon, timeout=30, message="the fallback icon in the tray")
        _, _, width, height = geometry(icon)
        ds.run(["xdotool", "mousemove", "--window", str(icon), str(width // 2),
                str(height // 2), "click", "1"], check=True)
        shown = ds.wait_until(open_menu, timeout=15, message="the menu opened by the click")
        ds.wait_until(lambda: settled(shown, sandbox.root), timeout=15, interval=0.3,
                      message="the menu painted")

        ix, iy, iw, ih = geometry(icon)
        mx, my, mw, mh = geometry(shown)
        left = max(0, min(ix, mx) - MARGIN)
        top = max(0, min(iy, my) - MARGIN)
        right = max(ix + iw, mx + mw) + MARGIN
        bottom = max(iy + ih, my + mh) + MARGIN
        os.makedirs(ds.ARTIFACTS, exist_ok=True)
        screen = os.path.join(sandbox.root, "screen.png")
        picture = os.path.join(ds.ARTIFACTS, "tray-menu.png")
        ds.run(["import", "-window", "root", screen], check=True)
        ds.run(["convert", screen, "-crop", "%dx%d+%d+%d" % (right - left, bottom - top, left,
                                                            top), "+repage", picture],
               check=True)
        ds.run(["xdotool", "key", "Escape"])

        with open(os.environ[INSIDE], "w", encoding="utf-8") as out:
            print(picture, file=out)
            for item in menu:
                if item["kind"] == "separator":
                    print("  ----", file=out)
                    continue
                mark = ""
                if item["kind"] == "check":
                    mark = "[x] " if item["checked"] else "[ ] "
                state = "" if item["enabled"] else "  (disabled)"
                print(f"  {mark}{item['text']}{state}", file=out)
    finally:
        if orvane is not None:
            orvane.close()
        for service in services:
            service.stop()
        host.terminate()
        host.wait(10)
        host_log.close()
        wm.stop()
        sandbox.cleanup()


if os.environ.get(INSIDE):
    sys.path.insert(0, HERE)
    import desktop_support as ds  # noqa: E402

if __name__ == "__main__":
    if os.environ.get(INSIDE):
        inside()
    else:
        outside()
