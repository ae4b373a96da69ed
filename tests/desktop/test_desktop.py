"""The real Orvane binary on the desktop back end, under Xvfb with a private session bus, a
window manager and stand-ins for the desktop's services."""

import contextlib
import json
import os
import subprocess
import time
import unittest

import desktop_support as ds
from desktop_support import GLib, TrayItem, wait_until
from orvane_process import Orvane, OrvaneTestCase, local_now

DONE_TITLE = "Focus session done"
DONE_BODY = "Nice work. Take a break."
UNAVAILABLE = ("Global shortcuts are not available in this desktop session; clear the shortcut "
               "or use an X11 session.")

wm = None


def zone_name(offset_hours):
    """The fixed-offset zone of `offset_hours` east of Greenwich by its tz database name."""
    # The database's "Etc/GMT" names count west of Greenwich as positive, as POSIX does.
    return "Etc/GMT%+d" % (-offset_hours) if offset_hours else "Etc/GMT"


def setUpModule():
    global wm
    wm = ds.WindowManager()


def tearDownModule():
    wm.stop()


class DesktopTestCase(OrvaneTestCase):
    def stand_in(self, kind, *args):
        sandbox = self.sandbox()
        if kind in ("notifications", "watcher", "portal"):
            args = (os.path.join(sandbox.root, kind + ".jsonl"),) + args
        service = ds.StandIn(kind, *args)
        self.addCleanup(service.stop)
        return service

    def desktop(self, sandbox=None, **kwargs):
        return ds.start_desktop(self, sandbox=sandbox, **kwargs)

    def set_up_home(self):
        """A home whose setup is done: a new one opens the page on the first-run wizard, whose
        open dialog covers the page and makes it ignore its keys."""
        sandbox = self.sandbox()
        ds.write_preferences(sandbox, globalShortcut="CommandOrControl+Shift+F", setupDone=True)
        return sandbox

    def timer(self, orvane):
        return orvane.snapshot()["focus"]["state"]

    def set_preferences(self, orvane, **changes):
        record = orvane.snapshot()["preferences"]
        record.update(changes)
        return orvane.ipc("set_preferences", {"preferences": record})


class BackEndChoice(DesktopTestCase):
    def test_the_tests_bus_starts_no_calendar_store(self):
        # The desktop's calendar store would read the calendars of whoever runs the tests.
        orvane = self.desktop()
        self.assertEqual(orvane.call("radar_status"), {
            "supported": False, "events": "unsupported", "reminders": "unsupported",
            "google": False, "googleSupported": True})

    def test_without_a_display_forced_or_unopenable_it_runs_headless(self):
        cases = [
            ("no display", ("--port", "0"), {"DISPLAY": None, "WAYLAND_DISPLAY": None}, False),
            ("--headless", ("--headless", "--port", "0"), {}, False),
            ("display that cannot be opened", ("--port", "0"), {"DISPLAY": ":987"}, True),
        ]
        for name, args, env, says_why in cases:
            with self.subTest(name):
                sandbox = self.sandbox()
                orvane = Orvane(sandbox=sandbox, args=args, env=ds.desktop_env(sandbox, **env))
                self.addCleanup(orvane.close)
                orvane.wait_started()
                # Headless takes the idle time from outside; the desktop measures it.
                self.assertEqual(orvane.platform("idle", {"seconds": 5}).status, 204)
                self.assertEqual(orvane.state()["idleSeconds"], 5)
                wait_until(lambda: orvane.state()["statusItem"]["menu"], message="menu")
                if says_why:
                    line = wait_until(lambda: orvane.stderr, message="the reason on stderr")
                    self.assertIn("Cannot open the display", line)
                    self.assertIn(":987", line)
                    self.assertIn("running headless", line)
                else:
                    self.assertNotIn("display", orvane.stderr)

    def test_a_missing_or_foreign_module_leaves_it_headless_saying_why(self):
        # The binary alone in a folder, with what stands beside it as its desktop module.
        cases = [
            ("no module", None, "The desktop back end is not installed"),
            ("not a library", "garbage", "Cannot load the desktop back end"),
            ("another build's module", os.environ["ORVANE_OTHER_BUILD_MODULE"],
             "belongs to another build of Orvane"),
        ]
        for name, module, reason in cases:
            with self.subTest(name):
                sandbox = self.sandbox()
                folder = os.path.join(sandbox.root, "bin")
                os.makedirs(folder)
                binary = os.path.join(folder, "orvane")
                ds.place_copy(ds.orvane_process.BINARY, binary)
                if module == "garbage":
                    with open(os.path.join(folder, "orvane-desktop.so"), "wb") as f:
                        f.write(b"not a library\n")
                elif module:
                    ds.place_copy(module, os.path.join(folder, "orvane-desktop.so"))
                orvane = Orvane(sandbox=sandbox, args=("--port", "0"), binary=binary,
                                env=ds.desktop_env(sandbox))
                self.addCleanup(orvane.close)
                orvane.wait_started()
                line = wait_until(lambda: orvane.stderr, message="the reason on stderr")
                self.assertIn(reason, line)
                self.assertIn("running headless", line)
                self.assertEqual(orvane.platform("idle", {"seconds": 5}).status, 204)
                self.assertIsNone(ds.orvane_window())

    def test_with_a_display_the_idle_time_is_measured_not_set(self):
        orvane = self.desktop()
        response = orvane.platform("idle", {"seconds": 5})
        self.assertEqual(response.status, 409)
        self.assertIn("measured by the display", response.text)
        self.assertGreaterEqual(orvane.state()["idleSeconds"], 0)


class Window(DesktopTestCase):
    def test_the_window_opens_with_its_title_size_and_minimum_and_shows_the_page(self):
        orvane = self.desktop(sandbox=self.set_up_home())
        window = wait_until(ds.orvane_window, timeout=20, message="the window")
        self.assertEqual(ds.run(["xdotool", "getwindowname", str(window)]).strip(), "Orvane")
        geometry = ds.run(["xdotool", "getwindowgeometry", str(window)])
        self.assertIn("Geometry: 1200x840", geometry)
        hints = ds.xprop(window, "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 760 by 560", hints)
        self.assertNotIn("maximum size", hints)
        self.assertIn('"app.orvane.desktop"', ds.xprop(window, "WM_CLASS"))
        self.assertEqual(ds.active_window(), window)
        self.assertEqual(orvane.state()["window"], {"label": "main", "visible": True})

        # The page talks to the shell through the bridge: give it time to render the snapshot.
        os.makedirs(ds.ARTIFACTS, exist_ok=True)
        picture = os.path.join(ds.ARTIFACTS, "window.png")

        content = os.path.join(orvane.sandbox.root, "content.png")
        wait_until(lambda: ds.painted(window, content), timeout=30, interval=1,
                   message="a painted page")
        ds.run(["import", "-window", "root", picture], check=True)

    def test_a_page_whose_web_process_ends_is_loaded_again(self):
        orvane = self.desktop()
        window = wait_until(ds.orvane_window, timeout=20, message="the window")
        content = os.path.join(orvane.sandbox.root, "content.png")
        wait_until(lambda: ds.painted(window, content), timeout=30, interval=1,
                   message="a painted page")

        first = wait_until(lambda: ds.web_processes(orvane.proc.pid), message="the web process")
        for pid in first:
            os.kill(pid, 9)
        line = wait_until(lambda: "loading the page again" in orvane.stderr and orvane.stderr,
                          timeout=20, message="the reload on stderr")
        self.assertIn("the page's web process crashed; loading the page again.", line)
        again = wait_until(lambda: set(ds.web_processes(orvane.proc.pid)) - set(first),
                           timeout=20, message="a new web process")
        self.assertTrue(again)
        wait_until(lambda: ds.painted(window, content), timeout=30, interval=1,
                   message="the page painted again")
        self.assertEqual(orvane.state()["window"], {"label": "main", "visible": True})

    def test_the_pages_focus_key_in_the_window_starts_a_timer(self):
        # The page reads the clock through WebKit, which knows zone names but not the POSIX
        # string the other tests use: the same midday offset by its name keeps the page far
        # from bedtime, where the key would ask first.
        orvane = self.desktop(sandbox=self.set_up_home(), TZ=zone_name(ds.orvane_process.OFFSET_HOURS))
        window = wait_until(ds.orvane_window, timeout=20, message="the window")
        ds.run(["xdotool", "windowactivate", "--sync", str(window)])
        options = orvane.snapshot()["settings"]["focus"]["focusOptions"]

        def pressed():
            # A key pressed before the page has its first snapshot does nothing, so it is
            # pressed again until the timer shows.
            if self.timer(orvane) is None:
                ds.run(["xdotool", "key", "ctrl+shift+Return"], check=True)
            try:
                return wait_until(lambda: self.timer(orvane), timeout=5, interval=0.2)
            except AssertionError:
                return None
        timer = wait_until(pressed, timeout=60, interval=0, message="a timer from the key")
        self.assertEqual((timer["type"], timer["minutes"]), ("focus", options[0]))
        self.assertEqual(ds.active_window(), window)

    def test_a_close_request_hides_and_open_shows_and_focuses(self):
        orvane = self.desktop()
        window = wait_until(ds.orvane_window, timeout=20, message="the window")
        ds.run(["xdotool", "windowactivate", "--sync", str(window)])
        ds.run(["xdotool", "key", "ctrl+w"])
        wait_until(lambda: ds.orvane_window() is None, message="the window hidden")
        self.assertTrue(orvane.alive())
        self.assertFalse(orvane.state()["window"]["visible"])

        self.assertEqual(orvane.platform("menu", {"id": "open"}).status, 204)
        shown = wait_until(ds.orvane_window, message="the window shown again")
        wait_until(lambda: ds.active_window() == shown, message="the window focused")
        self.assertTrue(orvane.state()["window"]["visible"])

        # The window manager's own close (the title-bar button) hides it too.
        self.assertEqual(orvane.platform("window", {"action": "close"}).status, 204)
        wait_until(lambda: ds.orvane_window() is None, message="the window hidden")
        self.assertTrue(orvane.alive())

    def test_a_second_launch_shows_the_first_window_and_ends(self):
        sandbox = self.sandbox()
        orvane = self.desktop(sandbox=sandbox)
        wait_until(ds.orvane_window, timeout=20, message="the window")
        orvane.platform("window", {"action": "close"})
        wait_until(lambda: ds.orvane_window() is None, message="the window hidden")

        second = subprocess.run([ds.orvane_process.BINARY, "--port", "0"],
                                env=ds.desktop_env(sandbox), capture_output=True, text=True,
                                timeout=30, stdin=subprocess.DEVNULL)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(second.stdout, "")
        shown = wait_until(ds.orvane_window, message="the first window shown")
        wait_until(lambda: ds.active_window() == shown, message="the window focused")
        self.assertTrue(orvane.alive())

    def test_a_restart_keeps_the_session_and_the_window_comes_back(self):
        # The new program asks the bus for the session's name while the old one still held
        # it, and would take itself for a second launch, unless the name goes first.
        sandbox = self.sandbox()
        orvane = self.desktop(sandbox=sandbox)
        pid = orvane.proc.pid
        wait_until(ds.orvane_window, timeout=20, message="the window")
        self.assertIsNone(orvane.call("shell:restart"))
        wait_until(lambda: orvane.stdout.count("Orvane is running at") == 2, timeout=30,
                   message="a second start line")
        self.assertEqual(orvane.proc.pid, pid)
        self.assertTrue(orvane.alive())
        wait_until(ds.orvane_window, timeout=20, message="the window again")
        # A launch now shows the restarted window and ends, as with any running Orvane.
        second = subprocess.run([ds.orvane_process.BINARY, "--port", "0"],
                                env=ds.desktop_env(sandbox), capture_output=True, text=True,
                                timeout=30, stdin=subprocess.DEVNULL)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(second.stdout, "")
        self.assertTrue(orvane.alive())
        # The helper's cleanup expects one start line on stdout.
        orvane.start_line = None

    def test_ctrl_q_quits_with_status_zero(self):
        orvane = self.desktop()
        window = wait_until(ds.orvane_window, timeout=20, message="the window")
        ds.run(["xdotool", "windowactivate", "--sync", str(window)])
        ds.run(["xdotool", "key", "ctrl+q"])
        self.assertEqual(orvane.wait_exit(), 0)


FIGURE_SIZES = [16, 22, 24, 32, 48, 64]
APP_ICON = "app.orvane.desktop"
NO_TRAY = "orvane: no tray found on this desktop; launch Orvane again to show its window."
# How long the program gives a tray to show its item before it says there is none.
TRAY_BOUND = 4.0


def focus_file(orvane):
    return os.path.join(orvane.sandbox.dev_data, "focus-timer.json")


def set_focus_minutes(orvane, minutes):
    """Today's focus minutes, written into the focus file from outside as minutes counted
    before the session ledger (its baseline)."""
    def change(record):
        day = {"count": minutes // 25, "minutes": minutes}
        today = ds.orvane_process.local_today()
        record["days"][today] = day
        record.setdefault("baseline", {})[today] = day
    ds.edit_json(focus_file(orvane), change)


def set_timer_left(orvane, seconds):
    """The running timer's file rewritten to end `seconds` from now."""
    end = int(time.time() * 1000) + int(seconds * 1000)

    def change(record):
        record["state"]["start"] = end - record["state"]["minutes"] * 60000
        record["state"]["end"] = end
    ds.edit_json(focus_file(orvane), change)


def set_tasks(orvane, tasks):
    def change(settings):
        settings["habits"]["tasks"] = tasks
    ds.edit_json(os.path.join(orvane.sandbox.dev_data, "orvane-settings.json"), change)


def start_timer(orvane, minutes=25):
    response = orvane.mutate({"kind": "start_timer", "timerType": "focus", "minutes": minutes})
    if response.status != 200:
        raise AssertionError("start_timer answered %r" % response)


class TrayTestCase(DesktopTestCase):
    """The item read over the bus, with the figure shown as the label (GNOME's way) or drawn
    in the icon."""

    mode = "label"

    def desktop(self, sandbox=None, **kwargs):
        kwargs.setdefault("ORVANE_TRAY_FIGURE", self.mode)
        return super().desktop(sandbox=sandbox, **kwargs)

    @contextlib.contextmanager
    def running(self, sandbox, mode, **env):
        """Orvane in `mode` for one case of a table, ended before the next starts: a second
        Orvane of the session would only show the first one's window."""
        orvane = self.desktop(sandbox=sandbox, ORVANE_TRAY_FIGURE=mode, **env)
        try:
            orvane.wait_for_menu()
            yield orvane
        finally:
            orvane.close()

    def item_with(self, item, predicate, message):
        """The item's properties once `predicate` holds for them."""
        return wait_until(lambda: (lambda p: p if predicate(p) else None)(item.properties()),
                          timeout=15, message=message)


class Tray(TrayTestCase):
    def setUp(self):
        self.watcher = self.stand_in("watcher")

    def test_the_item_shows_id_title_label_and_the_menu_as_the_shell_built_it(self):
        sandbox = self.sandbox()
        ds.write_preferences(sandbox)
        orvane = self.desktop(sandbox=sandbox)
        menu = orvane.wait_for_menu()
        item = TrayItem(self.watcher)
        self.assertEqual(item.service, "org.kde.StatusNotifierItem-%d-1" % orvane.proc.pid)
        props = wait_until(lambda: (lambda p: p if p.get("XAyatanaLabel") else None)(
            item.properties()), message="a label")
        self.assertEqual(props["Id"], "orvane")
        self.assertEqual(props["Title"], "Orvane")
        self.assertEqual(props["XAyatanaLabel"], orvane.state()["statusItem"]["title"])
        self.assertEqual(
            {k: props[k] for k in ("Category", "Status", "WindowId", "ItemIsMenu", "IconName",
                                   "IconPixmap", "XAyatanaLabelGuide", "OverlayIconName",
                                   "AttentionIconName")},
            {"Category": "ApplicationStatus", "Status": "Active", "WindowId": 0,
             "ItemIsMenu": True, "IconName": APP_ICON, "IconPixmap": [],
             "XAyatanaLabelGuide": "", "OverlayIconName": "", "AttentionIconName": ""})
        # A run that is not installed finds its icon in the theme it wrote to the cache.
        self.assertTrue(os.path.isfile(os.path.join(
            props["IconThemePath"], "hicolor", "32x32", "apps", APP_ICON + ".png")))
        self.assertEqual(ds.call(item.destination, item.menu_path(),
                                 "org.freedesktop.DBus.Properties", "GetAll",
                                 GLib.Variant("(s)", (ds.MENU_INTERFACE,)), "(a{sv})")[0],
                         {"Version": 3, "TextDirection": "ltr", "Status": "normal",
                          "IconThemePath": []})
        wait_until(lambda: ds.shown_menu(item.layout()) == ds.state_menu(menu),
                   message="the tray menu to match the shell's")
        texts = [i["label"] for i in item.layout() if i["type"] != "separator"]
        self.assertEqual(texts[0], "Focus 25 min")
        self.assertEqual(texts[-2:], ["Open Orvane", "Quit Orvane"])

    def test_a_name_with_underscores_shows_as_written_and_a_click_leaves_the_mark(self):
        orvane = self.desktop()
        orvane.wait_for_menu()
        # The habit list edited from outside, as a synced copy would change it.
        set_tasks(orvane, ["read_a_book", "Q&A <team>"])
        item = TrayItem(self.watcher)
        layout = wait_until(lambda: (lambda l: l if any(i["label"] == "read_a_book" for i in l)
                                     else None)(item.layout()), message="the task in the tray")
        labels = [i["label"] for i in layout]
        self.assertIn("Q&A <team>", labels)

        item.click("read_a_book")
        # The store gets the toggle; the mark changes only when the menu is rebuilt from it.
        wait_until(lambda: "read_a_book" in json.dumps(orvane.snapshot()["dailyLog"]),
                   message="the task done")
        checked = wait_until(lambda: [i for i in item.layout() if i["label"] == "read_a_book"
                                      and i["toggle_state"] == 1], message="the mark")
        self.assertTrue(checked)

    def test_focus_from_the_tray_starts_a_timer_and_the_label_and_menu_follow(self):
        orvane = self.desktop()
        orvane.wait_for_menu()
        item = TrayItem(self.watcher)
        wait_until(lambda: any(i["label"] == "Focus 25 min" for i in item.layout()),
                   message="the tray menu")
        item.click("Focus 25 min")
        timer = wait_until(lambda: self.timer(orvane), message="a running timer")
        self.assertEqual(timer["type"], "focus")
        wait_until(lambda: item.properties()["XAyatanaLabel"].startswith("Focus 2"),
                   message="the label following the timer")
        layout = wait_until(lambda: (lambda l: l if next(
            i for i in l if i["label"] == "Stop timer / count time worked")["enabled"] else None)(
            item.layout()), message="the menu rebuilt")
        self.assertFalse(next(i for i in layout if i["label"] == "Focus 25 min")["enabled"])

    def test_quit_from_the_tray_ends_with_status_zero(self):
        orvane = self.desktop()
        orvane.wait_for_menu()
        item = TrayItem(self.watcher)
        wait_until(lambda: any(i["label"] == "Quit Orvane" for i in item.layout()),
                   message="the tray menu")
        item.click("Quit Orvane")
        self.assertEqual(orvane.wait_exit(), 0)

    def test_a_click_from_an_earlier_menu_does_nothing_and_a_disabled_item_does_nothing(self):
        orvane = self.desktop()
        orvane.wait_for_menu()
        set_tasks(orvane, ["Read", "Write"])
        item = TrayItem(self.watcher)
        old = wait_until(lambda: (lambda l: l if any(i["label"] == "Read" for i in l) else None)(
            item.layout()), message="the menu with the task")
        old_ids = {i["label"]: i["dbus_id"] for i in old if i["type"] != "separator"}
        # The task list shrinks (a phone's edit): the menu is rebuilt with "Write" where "Read"
        # was and "Quit Orvane" where "Open Orvane" was.
        set_tasks(orvane, ["Write"])
        new = wait_until(lambda: (lambda l: l if not any(i["label"] == "Read" for i in l)
                                  else None)(item.layout()), message="the menu rebuilt")
        self.assertFalse({i["dbus_id"] for i in old} & {i["dbus_id"] for i in new},
                         "a rebuilt menu reuses ids")

        for label in ("Focus 25 min", "Open Orvane", "Read"):
            with self.subTest(stale=label):
                with self.assertRaises(GLib.Error) as refused:
                    item.event(old_ids[label])
                self.assertIn("InvalidArgs", str(refused.exception))
        # A disabled item of the current menu: no click either way.
        stop = next(i for i in new if i["label"] == "Stop timer / count time worked")
        self.assertFalse(stop["enabled"])
        item.event(stop["dbus_id"])
        self.assertEqual(orvane.platform("menu", {"id": "stop"}).status, 409)
        time.sleep(1.5)
        self.assertTrue(orvane.alive())
        self.assertIsNone(self.timer(orvane))
        self.assertEqual(orvane.snapshot()["dailyLog"], {})

        # The same item of the current menu does start a timer.
        item.event(next(i for i in new if i["label"] == "Focus 25 min")["dbus_id"])
        wait_until(lambda: self.timer(orvane), message="a timer from the current menu")

    def test_a_click_never_flips_the_mark_the_stored_change_brings_a_new_menu(self):
        orvane = self.desktop()
        orvane.wait_for_menu()
        set_tasks(orvane, ["Read"])
        item = TrayItem(self.watcher)
        wait_until(lambda: any(i["label"] == "Read" for i in item.layout()),
                   message="the task in the tray")
        menu_signals = item.signals(path=item.menu_path(), interface=ds.MENU_INTERFACE)
        self.addCleanup(menu_signals.close)
        item.click("Read")
        wait_until(lambda: [i for i in item.layout() if i["label"] == "Read"
                            and i["toggle_state"] == 1], message="the mark")
        counts = menu_signals.listen(0.5)
        self.assertNotIn("ItemsPropertiesUpdated", counts)
        self.assertGreaterEqual(counts.get("LayoutUpdated", 0), 1)

    def test_a_click_on_the_item_shows_the_window_its_menu_and_scroll_calls_do_not(self):
        orvane = self.desktop()
        wait_until(ds.orvane_window, timeout=20, message="the window")
        item = TrayItem(self.watcher)
        cases = [("ContextMenu", "(ii)", (0, 0), False),
                 ("Scroll", "(is)", (1, "vertical"), False),
                 ("Activate", "(ii)", (10, 10), True),
                 ("SecondaryActivate", "(ii)", (10, 10), True)]
        for method, signature, args, shows in cases:
            with self.subTest(method):
                orvane.platform("window", {"action": "close"})
                wait_until(lambda: ds.orvane_window() is None, message="the window hidden")
                ds.call(item.destination, item.path, ds.ITEM_INTERFACE, method,
                        GLib.Variant(signature, args))
                if shows:
                    shown = wait_until(ds.orvane_window, message="the window shown")
                    wait_until(lambda: ds.active_window() == shown, message="the window focused")
                else:
                    time.sleep(1)
                    self.assertIsNone(ds.orvane_window())

    def test_the_menu_answers_property_reads_and_never_asks_for_an_update(self):
        orvane = self.desktop()
        orvane.wait_for_menu()
        item = TrayItem(self.watcher)
        layout = wait_until(item.layout, message="the tray menu")
        stop = next(i for i in layout if i["label"] == "Stop timer / count time worked")
        focus = layout[0]
        path = item.menu_path()

        def menu_call(method, signature, args, reply):
            return ds.call(item.destination, path, ds.MENU_INTERFACE, method,
                           GLib.Variant(signature, args), reply)

        (found,) = menu_call("GetGroupProperties", "(aias)",
                             ([focus["dbus_id"], stop["dbus_id"]], ["label", "enabled"]),
                             "(a(ia{sv}))")
        self.assertEqual(found, [(focus["dbus_id"], {"label": "Focus 25 min", "enabled": True}),
                                 (stop["dbus_id"], {"label": "Stop timer / count time worked",
                                                    "enabled": False})])
        self.assertEqual(menu_call("GetProperty", "(is)", (stop["dbus_id"], "enabled"), "(v)"),
                         (False,))
        self.assertEqual(menu_call("GetProperty", "(is)", (focus["dbus_id"], "visible"), "(v)"),
                         (True,))
        self.assertEqual(menu_call("AboutToShow", "(i)", (0,), "(b)"), (False,))
        self.assertEqual(menu_call("AboutToShowGroup", "(ai)", ([0, focus["dbus_id"], 99999],),
                                   "(aiai)"), ([], [99999]))
        # A whole layout asked for from an item holds that item alone.
        revision, (item_id, props, children) = menu_call(
            "GetLayout", "(iias)", (focus["dbus_id"], -1, []), "(u(ia{sv}av))")
        self.assertEqual((item_id, props["label"], children), (focus["dbus_id"], "Focus 25 min",
                                                               []))

    def test_a_new_watcher_gets_the_item_again(self):
        orvane = self.desktop()
        orvane.wait_for_menu()
        first = TrayItem(self.watcher)
        self.watcher.stop()
        # The panel restarts: another watcher, the item registered with it at once.
        second_watcher = self.stand_in("watcher")
        second = TrayItem(second_watcher)
        self.assertEqual(second.destination, first.destination)
        self.assertEqual(second.service, first.service)
        wait_until(lambda: ds.shown_menu(second.layout()) == ds.state_menu(orvane.menu()),
                   message="the menu read through the new watcher's item")
        second.click("Focus 25 min")
        wait_until(lambda: self.timer(orvane), message="a timer from the new panel")


class TrayFigure(TrayTestCase):
    """Trays that draw no label: the figure is the icon."""

    mode = "icon"

    def setUp(self):
        self.watcher = self.stand_in("watcher")

    def test_the_figure_is_drawn_at_each_size_and_drawn_again_only_when_it_changes(self):
        orvane = self.desktop()
        orvane.wait_for_menu()
        item = TrayItem(self.watcher)
        start_timer(orvane)

        def at(prefix):
            return self.item_with(item, lambda p: p["ToolTip"][3].startswith(prefix),
                                  "the title " + prefix)
        first = at("Focus 24:")
        self.assertEqual((first["IconName"], first["XAyatanaLabel"]), ("", ""))
        pixmaps = first["IconPixmap"]
        self.assertEqual([(w, h) for w, h, _ in pixmaps], [(s, s) for s in FIGURE_SIZES])
        for width, height, data in pixmaps:
            with self.subTest(size=width):
                self.assertEqual(len(data), width * height * 4)
                self.assertGreater(len(ds.pixmap_colours((width, height, data))), 2)
        # The title moves on each second; the figure, and so the picture, stays.
        later = self.item_with(item, lambda p: p["ToolTip"][3] != first["ToolTip"][3]
                               and p["ToolTip"][3].startswith("Focus 24:"), "the next second")
        self.assertEqual(later["IconPixmap"], pixmaps)
        # One minute less: another picture.
        set_timer_left(orvane, 23 * 60 + 30)
        fewer = at("Focus 23:")
        self.assertEqual([(w, h) for w, h, _ in fewer["IconPixmap"]],
                         [(s, s) for s in FIGURE_SIZES])
        for (_, _, before), (_, _, after) in zip(pixmaps, fewer["IconPixmap"]):
            self.assertNotEqual(bytes(before), bytes(after))

    def test_the_tooltip_says_the_title_and_a_title_without_figure_shows_the_app_icon(self):
        # The title as markup would lose "<team>" and break at "&": its description is escaped.
        title = "Task: Q&A <team>"
        description = "Task: Q&amp;A &lt;team&gt;"
        # A task has no figure: the application icon in both modes, the label only in one.
        cases = [("icon", ""), ("label", title)]
        for mode, label in cases:
            with self.subTest(mode=mode):
                sandbox = self.sandbox()
                ds.write_preferences(sandbox, trayDisplay="nextTask")
                with self.running(sandbox, mode) as orvane:
                    set_tasks(orvane, ["Q&A <team>"])
                    item = TrayItem(self.watcher, orvane)
                    props = self.item_with(item, lambda p: p["ToolTip"][3] == description,
                                           "the escaped title")
                    self.assertEqual(orvane.state()["statusItem"]["title"], title)
                    self.assertEqual(props["ToolTip"], (APP_ICON, [], "Orvane", description))
                    self.assertEqual(
                        (props["XAyatanaLabel"], props["IconName"], props["IconPixmap"]),
                        (label, APP_ICON, []))

    def test_the_figure_is_a_label_on_gnome_and_unity_and_an_icon_elsewhere(self):
        cases = [
            # (ORVANE_TRAY_FIGURE, XDG_CURRENT_DESKTOP, label mode, a line about the variable)
            (None, "ubuntu:GNOME", True, False),
            ("", "unity", True, False),
            (None, "KDE", False, False),
            (None, None, False, False),
            ("icon", "GNOME", False, False),
            ("label", "XFCE", True, False),
            ("both", "X-Cinnamon:gnome", True, True),
            ("both", "LXQt", False, True),
        ]
        for variable, desktops, label, warned in cases:
            with self.subTest(variable=variable, desktops=desktops):
                sandbox = self.sandbox()
                ds.write_preferences(sandbox, trayDisplay="focusMinutes")
                with self.running(sandbox, variable, XDG_CURRENT_DESKTOP=desktops) as orvane:
                    item = TrayItem(self.watcher, orvane)
                    props = self.item_with(item, lambda p: p["ToolTip"][3] == "0 min", "0 min")
                    if label:
                        self.assertEqual((props["XAyatanaLabel"], props["IconName"],
                                          props["IconPixmap"]), ("0 min", APP_ICON, []))
                    else:
                        self.assertEqual((props["XAyatanaLabel"], props["IconName"]), ("", ""))
                        self.assertEqual(len(props["IconPixmap"]), len(FIGURE_SIZES))
                    lines = [line for line in orvane.stderr.splitlines()
                             if "ORVANE_TRAY_FIGURE" in line]
                    self.assertEqual(len(lines), 1 if warned else 0, orvane.stderr)

    def test_the_item_signals_only_what_changed(self):
        cases = [
            # (name, mode, a running timer, (least, most) of each signal over 5 s)
            ("steady 42 min, icon", "icon", False,
             {"NewToolTip": (0, 0), "NewIcon": (0, 0), "XAyatanaNewLabel": (0, 0)}),
            ("steady 42 min, label", "label", False,
             {"NewToolTip": (0, 0), "NewIcon": (0, 0), "XAyatanaNewLabel": (0, 0)}),
            ("timer, icon", "icon", True,
             {"NewToolTip": (3, 6), "NewIcon": (0, 0), "XAyatanaNewLabel": (0, 0)}),
            ("timer, label", "label", True,
             {"NewToolTip": (3, 6), "NewIcon": (0, 0), "XAyatanaNewLabel": (3, 6)}),
        ]
        for name, mode, timer, expected in cases:
            with self.subTest(name):
                sandbox = self.sandbox()
                ds.write_preferences(sandbox, trayDisplay="focusMinutes")
                with self.running(sandbox, mode) as orvane:
                    item = TrayItem(self.watcher, orvane)
                    if timer:
                        self.assertEqual(self.set_preferences(orvane, trayDisplay="auto").status,
                                         200)
                        start_timer(orvane)
                        # Well inside one minute of the timer: the figure holds for the count.
                        self.item_with(item, lambda p: p["ToolTip"][3].startswith("Focus 24:")
                                       and int(p["ToolTip"][3][-2:]) >= 20, "a fresh timer")
                    else:
                        set_focus_minutes(orvane, 42)
                        self.item_with(item, lambda p: p["ToolTip"][3] == "42 min", "42 min")
                    signals = item.signals()
                    counts = signals.count_over(5)
                    signals.close()
                for signal, (least, most) in expected.items():
                    self.assertTrue(least <= counts.get(signal, 0) <= most,
                                    "%s: %d (want %d to %d); all: %r" % (
                                        signal, counts.get(signal, 0), least, most, counts))
                # Only what the title moves: never the title, status or another icon.
                self.assertLessEqual(counts.keys(), expected.keys(), counts)

    def test_a_picture_of_the_figures_the_item_serves(self):
        # Not a check of looks: the picture is there to be looked at.
        sandbox = self.sandbox()
        ds.write_preferences(sandbox, trayDisplay="focusMinutes")
        orvane = self.desktop(sandbox=sandbox)
        orvane.wait_for_menu()
        item = TrayItem(self.watcher)
        rows = []
        set_focus_minutes(orvane, 999)
        rows.append(self.item_with(item, lambda p: p["ToolTip"][3] == "999 min",
                                   "999 min")["IconPixmap"])
        self.assertEqual(self.set_preferences(orvane, trayDisplay="activeTimer").status, 200)
        start_timer(orvane, minutes=25)
        rows.append(self.item_with(item, lambda p: p["ToolTip"][3].startswith("Focus 24:"),
                                   "the timer")["IconPixmap"])
        set_timer_left(orvane, 12)
        rows.append(self.item_with(item, lambda p: p["ToolTip"][3] == "Focus 0:07",
                                   "seven seconds left")["IconPixmap"])
        for pixmaps in rows:
            self.assertEqual([w for w, _, _ in pixmaps], FIGURE_SIZES)
        os.makedirs(ds.ARTIFACTS, exist_ok=True)
        picture = os.path.join(ds.ARTIFACTS, "tray-item-figures.png")
        # A light panel and a dark one.
        ds.write_pixmap_sheet(rows, [(0xf2, 0xf2, 0xf2), (0x24, 0x24, 0x24)], picture,
                              sandbox.root)
        self.assertTrue(os.path.getsize(picture) > 0)


class TrayHosts(TrayTestCase):
    """Desktops without a status item host: an XEmbed tray gets GTK's tray icon; with no tray
    at all the program says so once and runs on."""

    mode = "icon"

    def tray_host(self):
        host = ds.TrayHost()
        self.addCleanup(host.stop)
        return host

    def test_an_xembed_tray_holds_the_icon_until_a_watcher_takes_over(self):
        self.tray_host()
        orvane = self.desktop()
        orvane.wait_for_menu()
        started = time.monotonic()
        icon = wait_until(ds.tray_icon, timeout=20, message="the icon in the tray")
        for button in (1, 3):
            with self.subTest(button=button):
                ds.click_window(icon, button)
                menu = wait_until(ds.open_menu, message="the menu opened by the click")
                ds.run(["xdotool", "key", "Escape"])
                wait_until(lambda: ds.open_menu() != menu, message="the menu closed")

        # A host arrives (a panel with a watcher): the item goes there, the tray icon goes.
        watcher = self.stand_in("watcher")
        item = TrayItem(watcher)
        wait_until(lambda: ds.tray_icon() is None, message="the tray icon gone")
        self.assertEqual(item.properties()["Id"], "orvane")
        # The host leaves: the tray icon comes back.
        watcher.stop()
        wait_until(ds.tray_icon, message="the tray icon back")
        wait_until(lambda: time.monotonic() - started > TRAY_BOUND + 1, timeout=TRAY_BOUND + 2,
                   interval=0.2, message="the bound")
        self.assertNotIn(NO_TRAY, orvane.stderr)

    def test_a_click_on_the_tray_icon_chooses_from_the_menu(self):
        self.tray_host()
        orvane = self.desktop()
        orvane.wait_for_menu()
        icon = wait_until(ds.tray_icon, timeout=20, message="the icon in the tray")
        ds.click_window(icon)
        wait_until(ds.open_menu, message="the menu")
        # The first item is "Focus 25 min": moved onto it and chosen with the keyboard.
        ds.run(["xdotool", "key", "Down", "Return"])
        timer = wait_until(lambda: self.timer(orvane), message="a timer from the tray icon's menu")
        self.assertEqual((timer["type"], timer["minutes"]), ("focus", 25))

    def test_a_watcher_without_a_host_leaves_the_tray_icon_until_a_host_registers(self):
        self.tray_host()
        watcher = self.stand_in("watcher", "--no-host")
        orvane = self.desktop()
        orvane.wait_for_menu()
        TrayItem(watcher)
        wait_until(ds.tray_icon, timeout=20, message="the icon in the tray")
        ds.call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierHost",
                GLib.Variant("(s)", ("org.kde.StatusNotifierHost-1",)))
        wait_until(lambda: ds.tray_icon() is None, message="the tray icon gone")

    def test_with_no_tray_it_says_so_once_and_runs_on(self):
        sandbox = self.sandbox()
        orvane = self.desktop(sandbox=sandbox)
        wait_until(lambda: NO_TRAY in orvane.stderr, timeout=TRAY_BOUND + 10,
                   message="the no-tray line")
        self.assertTrue(orvane.alive())
        # Timers go on without a tray.
        start_timer(orvane)
        wait_until(lambda: orvane.state()["statusItem"]["title"].startswith("Focus 2"),
                   message="the title following the timer")
        # Closing hides; a second launch shows the window again.
        wait_until(ds.orvane_window, timeout=20, message="the window")
        self.assertEqual(orvane.platform("window", {"action": "close"}).status, 204)
        wait_until(lambda: ds.orvane_window() is None, message="the window hidden")
        second = subprocess.run([ds.orvane_process.BINARY, "--port", "0"],
                                env=ds.desktop_env(sandbox, ORVANE_TRAY_FIGURE="icon"),
                                capture_output=True, text=True, timeout=30,
                                stdin=subprocess.DEVNULL)
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_until(ds.orvane_window, message="the window shown")
        # A tray that comes later gets the icon; the line was said once.
        self.tray_host()
        wait_until(ds.tray_icon, timeout=20, message="the icon in the late tray")
        self.assertEqual(orvane.stderr.count(NO_TRAY), 1)
        self.assertTrue(orvane.alive())


class Notifications(DesktopTestCase):
    def test_an_ending_timer_reaches_the_notification_service(self):
        service = self.stand_in("notifications")
        orvane = self.desktop()
        self.assertEqual(orvane.mutate({"kind": "start_timer", "timerType": "focus",
                                        "minutes": 1}).status, 200)
        # The timer's file rewritten from outside to end in two seconds.
        path = os.path.join(orvane.sandbox.dev_data, "focus-timer.json")
        with open(path, encoding="utf-8") as f:
            record = json.load(f)
        end = int(time.time() * 1000) + 2000
        record["state"]["start"] = end - 60000
        record["state"]["end"] = end
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.replace(path + ".tmp", path)

        shown = wait_until(lambda: [r for r in service.records() if r["summary"] == DONE_TITLE],
                           timeout=30, message="the notification")
        self.assertEqual(len(shown), 1)
        self.assertEqual(shown[0]["body"], DONE_BODY)
        self.assertEqual(shown[0]["app"], "Orvane")
        self.assertEqual(shown[0]["hints"], {"desktop-entry": "app.orvane.desktop"})
        self.assertTrue(shown[0]["icon"])
        # The state lists it once the service has answered.
        wait_until(lambda: [n["title"] for n in orvane.state()["notifications"]] == [DONE_TITLE],
                   message="the notification in the state")
        self.assertEqual(len([r for r in service.records() if r["summary"] == DONE_TITLE]), 1)


class Shortcut(DesktopTestCase):
    def start_with_shortcut(self, shortcut="CommandOrControl+Shift+F"):
        sandbox = self.sandbox()
        ds.write_preferences(sandbox, globalShortcut=shortcut)
        orvane = self.desktop(sandbox=sandbox)
        wait_until(lambda: orvane.state()["shortcuts"], message="the shortcut registered")
        return orvane

    def press(self, keys, hold=None):
        if hold is None:
            ds.run(["xdotool", "key", keys], check=True)
        else:
            ds.run(["xdotool", "keydown", keys], check=True)
            time.sleep(hold)
            ds.run(["xdotool", "keyup", keys], check=True)

    def test_the_key_starts_then_stops_focus_whatever_the_locks_and_however_long_held(self):
        orvane = self.start_with_shortcut()
        self.assertEqual(orvane.state()["shortcuts"], ["Ctrl+Shift+F"])
        self.press("ctrl+shift+f")
        wait_until(lambda: self.timer(orvane), message="focus started")
        self.press("ctrl+shift+f")
        wait_until(lambda: self.timer(orvane) is None, message="focus stopped")

        for lock in ("Num_Lock", "Caps_Lock"):
            with self.subTest(lock):
                self.press(lock)
                self.press("ctrl+shift+f")
                wait_until(lambda: self.timer(orvane), message="focus started")
                self.press("ctrl+shift+f")
                wait_until(lambda: self.timer(orvane) is None, message="focus stopped")
                self.press(lock)

        # Held for a second, the auto-repeat sends many presses: one toggle.
        self.press("ctrl+shift+f", hold=1.0)
        wait_until(lambda: self.timer(orvane), message="focus started")
        time.sleep(1.5)
        self.assertIsNotNone(self.timer(orvane))

    def test_a_combination_another_client_holds_is_refused_and_the_old_one_stays(self):
        orvane = self.start_with_shortcut()
        grabber = ds.XGrabber("g", ds.CONTROL_MASK | ds.SHIFT_MASK)
        self.addCleanup(grabber.close)
        response = self.set_preferences(orvane, globalShortcut="Ctrl+Shift+G")
        self.assertEqual(response.status, 422)
        self.assertIn("already taken by another application", response.text)
        self.assertEqual(orvane.state()["shortcuts"], ["Ctrl+Shift+F"])
        self.assertEqual(orvane.snapshot()["preferences"]["globalShortcut"],
                         "CommandOrControl+Shift+F")
        self.press("ctrl+shift+f")
        wait_until(lambda: self.timer(orvane), message="the old shortcut still works")

    def test_a_released_shortcut_no_longer_fires(self):
        orvane = self.start_with_shortcut()
        self.assertEqual(self.set_preferences(orvane, globalShortcut="Ctrl+Alt+J").status, 200)
        self.assertEqual(orvane.state()["shortcuts"], ["Ctrl+Alt+J"])
        self.press("ctrl+shift+f")
        time.sleep(1.5)
        self.assertIsNone(self.timer(orvane))
        self.press("ctrl+alt+j")
        wait_until(lambda: self.timer(orvane), message="the new shortcut works")


class Preferences(DesktopTestCase):
    def test_hide_dock_sets_the_skip_taskbar_state_and_the_login_item_is_written(self):
        orvane = self.desktop()
        window = wait_until(ds.orvane_window, timeout=20, message="the window")
        self.assertNotIn("SKIP_TASKBAR", ds.xprop(window, "_NET_WM_STATE"))
        self.assertEqual(self.set_preferences(orvane, hideDock=True,
                                              launchAtLogin=True).status, 200)
        wait_until(lambda: "_NET_WM_STATE_SKIP_TASKBAR" in ds.xprop(window, "_NET_WM_STATE"),
                   message="skip-taskbar")
        self.assertIn("_NET_WM_STATE_SKIP_PAGER", ds.xprop(window, "_NET_WM_STATE"))
        self.assertTrue(orvane.state()["dockHidden"])
        with open(orvane.sandbox.autostart_path, encoding="utf-8") as f:
            entry = f.read()
        self.assertIn("Exec=" + ds.orvane_process.BINARY + "\n", entry)
        self.assertEqual(self.set_preferences(orvane, hideDock=False).status, 200)
        wait_until(lambda: "SKIP_TASKBAR" not in ds.xprop(window, "_NET_WM_STATE"),
                   message="skip-taskbar cleared")


class WaylandSession(DesktopTestCase):
    """XDG_SESSION_TYPE=wayland on Xvfb: the shortcut goes through the portal, the idle time
    through the desktop's idle monitor."""

    def start(self, shortcut="Ctrl+Shift+F"):
        sandbox = self.sandbox()
        ds.write_preferences(sandbox, globalShortcut=shortcut)
        return self.desktop(sandbox=sandbox, XDG_SESSION_TYPE="wayland")

    def test_the_portal_binds_the_shortcut_and_its_activation_toggles_focus(self):
        portal = self.stand_in("portal")
        orvane = self.start()
        wait_until(lambda: orvane.state()["shortcuts"] == ["Ctrl+Shift+F"],
                   message="the shortcut bound")
        bound = [r for r in portal.records() if r["method"] == "BindShortcuts"]
        self.assertEqual(bound[0]["shortcuts"][0][0], "toggle-focus")
        self.assertEqual(bound[0]["shortcuts"][0][1]["preferred_trigger"], "CTRL+SHIFT+f")
        ds.call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                "org.orvane.test.Press", "Press")
        wait_until(lambda: self.timer(orvane), message="focus started by the portal")

    def test_without_the_portal_the_shortcut_stays_unregistered_and_no_problem_is_recorded(self):
        for declined in (False, True):
            with self.subTest(declined=declined):
                if declined:
                    portal = self.stand_in("portal", "--decline")
                orvane = self.start()
                orvane.wait_for_menu()
                # Other lines may come first: no tray is found here either.
                line = wait_until(lambda: "not registered" in orvane.stderr and orvane.stderr,
                                  message="the line on stderr")
                self.assertIn("not registered", line)
                self.assertEqual(orvane.state()["shortcuts"], [])
                self.assertEqual(orvane.snapshot()["issues"], [])
                response = self.set_preferences(orvane, globalShortcut="Ctrl+Alt+K")
                self.assertEqual((response.status, response.text), (422, UNAVAILABLE))
                self.assertEqual(orvane.snapshot()["preferences"]["globalShortcut"],
                                 "Ctrl+Shift+F")
                # Clearing it is always fine.
                self.assertEqual(self.set_preferences(orvane, globalShortcut="").status, 200)
                if declined:
                    portal.stop()
                orvane.close()

    def test_the_idle_time_comes_from_the_idle_monitor_or_there_is_no_reading(self):
        orvane = self.start(shortcut="")
        self.assertEqual(orvane.state()["idleSeconds"], -1)
        self.stand_in("idle", 125000)
        wait_until(lambda: orvane.state()["idleSeconds"] == 125, message="the monitor's idle")

    def test_without_the_idle_monitor_the_screen_saver_answers(self):
        orvane = self.start(shortcut="")
        screensaver = self.stand_in("screensaver", 61500)
        wait_until(lambda: orvane.state()["idleSeconds"] == 61, message="the screen saver's idle")
        # GNOME's monitor comes first where both answer.
        self.stand_in("idle", 5000)
        wait_until(lambda: orvane.state()["idleSeconds"] == 5, message="the monitor's idle")
        screensaver.stop()
        self.assertEqual(orvane.state()["idleSeconds"], 5)


if __name__ == "__main__":
    unittest.main()
