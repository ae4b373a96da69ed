#!/usr/bin/python3
"""A picture of the real tray menu, opened the way a user opens it.

  tests/desktop/tray_menu_picture.py [--panel]

Under its own Xvfb and session bus (it starts `xvfb-run -a dbus-run-session` itself), with
openbox and trayer as the tray host, starts Orvane on the desktop back end in a fresh data home.
No status item watcher is on the bus, so Orvane shows its XEmbed tray icon in trayer, the
running timer's figure drawn in it. The fixture has a task with underscores, one with markup
characters, a task done and a running focus timer; the script clicks the icon with xdotool and
saves the screen around the tray and the open menu as build/desktop/tray-menu.png
(ORVANE_DESKTOP_ARTIFACTS names another folder). It prints the path, the title and the menu's
texts as the shell built them, to compare with the picture.

With --panel the host is the status tray of xfce4-panel (installed by hand, not by bootstrap): a
real status item host that draws icons and no labels, reading Orvane's item and its menu over the
bus. The figure shows as the item's icon, the click opens the panel's own rendering of the menu,
and the picture is build/desktop/tray-panel.png.

Not a test gate: a picture to look at. ORVANE_BINARY names the binary (default: build/orvane;
BUILD names the build folder).
"""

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
PANEL = "--panel" in sys.argv[1:]
# The application icon's blue, the plate the figure is drawn on; a little slack for scaling.
PLATE = (41, 92, 219)
PLATE_SLACK = 24
# One panel along the top, an expanding gap, then the status tray.
PANEL_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
"""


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
    host, where = ("xfce4-panel", "apt-get install xfce4-panel") if PANEL else (
        "trayer", "scripts/bootstrap installs it")
    if subprocess.run(["which", host], capture_output=True).returncode != 0:
        log(f"{host} is not installed ({where})")
        sys.exit(1)
    # The session's services write to the inner run's standard output, so what it reports
    # comes back through a file and the rest goes to stderr.
    with tempfile.NamedTemporaryFile("r", encoding="utf-8", prefix="tray-menu-",
                                     suffix=".txt") as result:
        env = dict(os.environ, **{INSIDE: result.name, "ORVANE_BINARY": binary()})
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"):
            env.pop(name, None)
        done = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                               "dbus-run-session", "--", PYTHON, os.path.abspath(__file__)]
                              + sys.argv[1:],
                              env=env, stdin=subprocess.DEVNULL, stdout=sys.stderr)
        sys.stdout.write(result.read())
    sys.exit(done.returncode)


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


class Panel:
    """xfce4-panel with only its status tray, its settings in the sandbox's home."""

    def __init__(self, sandbox, log_file):
        folder = os.path.join(sandbox.config, "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "xfce4-panel.xml"), "w", encoding="utf-8") as f:
            f.write(PANEL_SETTINGS)
        homes = {"HOME": sandbox.home, "XDG_CONFIG_HOME": sandbox.config}
        # The bus starts the panel's settings service, which must read this home, not the
        # caller's.
        ds.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "UpdateActivationEnvironment", ds.GLib.Variant("(a{ss})", (homes,)))
        self.proc = subprocess.Popen(["xfce4-panel", "--disable-wm-check"],
                                     env=dict(os.environ, **homes), stdout=log_file,
                                     stderr=subprocess.STDOUT)
        ds.wait_until(lambda: ds.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "NameHasOwner",
                                      ds.GLib.Variant("(s)", ("org.kde.StatusNotifierWatcher",)),
                                      "(b)")[0], timeout=30, message="the panel's watcher")
        self.window = ds.wait_until(lambda: (lambda found: int(found[0]) if found else None)(
            ds.run(["xdotool", "search", "--onlyvisible", "--class", "^xfce4-panel$"]).split()),
            timeout=15, message="the panel")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def plate_in(picture, box):
    """The bounding box (x, y, width, height) of the figure's plate within `box` of the
    screen's picture, or None."""
    x0, y0, width, height = box
    data = subprocess.run(["convert", picture, "-crop", "%dx%d+%d+%d" % (width, height, x0, y0),
                           "+repage", "-depth", "8", "rgb:-"], capture_output=True,
                          timeout=30, check=True).stdout
    found = [(i % width, i // width) for i in range(width * height)
             if all(abs(data[3 * i + c] - PLATE[c]) <= PLATE_SLACK for c in range(3))]
    if len(found) < 16:
        return None
    xs, ys = [p[0] for p in found], [p[1] for p in found]
    return (x0 + min(xs), y0 + min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)


def popup_menu():
    """The shown popup menu of any program (the panel draws the menu it read)."""
    for window in ds.run(["xdotool", "search", "--onlyvisible", "--name", ""]).split():
        if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in ds.xprop(window, "_NET_WM_WINDOW_TYPE"):
            return int(window)
    return None


def inside():
    wm = ds.WindowManager()
    sandbox = ds.Sandbox()
    host_log = open(os.path.join(sandbox.root, "host.log"), "w+", encoding="utf-8")
    host = None
    services = []
    orvane = None
    try:
        try:
            host = Panel(sandbox, host_log) if PANEL else ds.TrayHost(log=host_log)
        except AssertionError:
            host_log.seek(0)
            log("the tray host said: %s" % host_log.read())
            raise
        services.append(ds.StandIn("notifications",
                                   os.path.join(sandbox.root, "notifications.jsonl")))
        ds.write_preferences(sandbox)
        # The panel draws no labels: the figure goes into the icon.
        orvane = ds.Orvane(sandbox=sandbox, args=("--port", "0"),
                           env=ds.desktop_env(sandbox, ORVANE_TRAY_FIGURE="icon"))
        orvane.wait_started()
        menu = prepare(orvane)
        # The window hidden, so the picture shows the tray and its menu alone.
        ds.wait_until(ds.orvane_window, timeout=20, message="the window")
        orvane.platform("window", {"action": "close"})
        ds.wait_until(lambda: ds.orvane_window() is None, message="the window hidden")
        screen = os.path.join(sandbox.root, "screen.png")

        if PANEL:
            panel = ds.geometry(host.window)

            def plate():
                ds.run(["import", "-window", "root", screen], check=True)
                return plate_in(screen, panel)
            icon = ds.wait_until(plate, timeout=30, message="the figure in the panel")
            ix, iy, iw, ih = icon
            # The item is the panel's, not GTK's XEmbed icon: that one stays away.
            fallback = ds.tray_icon()
            ds.run(["xdotool", "mousemove", str(ix + iw // 2), str(iy + ih // 2), "click", "1"],
                   check=True)
            shown = ds.wait_until(popup_menu, timeout=15, message="the panel's menu")
        else:
            window = ds.wait_until(ds.tray_icon, timeout=30, message="the icon in the tray")
            ix, iy, iw, ih = ds.geometry(window)
            fallback = window
            ds.click_window(window)
            shown = ds.wait_until(ds.open_menu, timeout=15,
                                  message="the menu opened by the click")
        title = orvane.state()["statusItem"]["title"]
        ds.wait_until(lambda: settled(shown, sandbox.root), timeout=15, interval=0.3,
                      message="the menu painted")

        mx, my, mw, mh = ds.geometry(shown)
        left = max(0, min(ix, mx) - MARGIN)
        top = max(0, min(iy, my) - MARGIN)
        right = max(ix + iw, mx + mw) + MARGIN
        bottom = max(iy + ih, my + mh) + MARGIN
        os.makedirs(ds.ARTIFACTS, exist_ok=True)
        picture = os.path.join(ds.ARTIFACTS, "tray-panel.png" if PANEL else "tray-menu.png")
        ds.run(["import", "-window", "root", screen], check=True)
        ds.run(["convert", screen, "-crop", "%dx%d+%d+%d" % (right - left, bottom - top, left,
                                                            top), "+repage", picture],
               check=True)
        ds.run(["xdotool", "key", "Escape"])

        with open(os.environ[INSIDE], "w", encoding="utf-8") as out:
            print(picture, file=out)
            print(f"  title: {title}", file=out)
            if PANEL:
                print(f"  XEmbed tray icon: {'shown (unexpected)' if fallback else 'none'}",
                      file=out)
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
        if host is not None:
            host.stop()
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
