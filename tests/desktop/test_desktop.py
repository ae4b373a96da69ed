"""The real Orvane binary on the desktop back end, under Xvfb with a private session bus, a
window manager and stand-ins for the desktop's services."""

import json
import os
import subprocess
import time
import unittest

import desktop_support as ds
from desktop_support import TrayItem, wait_until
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


class Tray(DesktopTestCase):
    def setUp(self):
        self.watcher = self.stand_in("watcher")

    def test_the_item_shows_id_title_label_and_the_menu_as_the_shell_built_it(self):
        sandbox = self.sandbox()
        ds.write_preferences(sandbox)
        orvane = self.desktop(sandbox=sandbox)
        menu = orvane.wait_for_menu()
        item = TrayItem(self.watcher)
        props = wait_until(lambda: (lambda p: p if p.get("XAyatanaLabel") else None)(
            item.properties()), message="a label")
        self.assertEqual(props["Id"], "orvane")
        self.assertEqual(props["Title"], "Orvane")
        self.assertEqual(props["XAyatanaLabel"], orvane.state()["statusItem"]["title"])
        wait_until(lambda: ds.shown_menu(item.layout()) == ds.state_menu(menu),
                   message="the tray menu to match the shell's")
        texts = [i["label"] for i in item.layout() if i["type"] != "separator"]
        self.assertEqual(texts[0], "Focus 25 min")
        self.assertEqual(texts[-2:], ["Open Orvane", "Quit Orvane"])

    def test_a_name_with_underscores_shows_as_written_and_a_click_leaves_the_mark(self):
        orvane = self.desktop()
        orvane.wait_for_menu()
        # The habit list edited from outside, as a synced copy would change it.
        path = os.path.join(orvane.sandbox.dev_data, "orvane-settings.json")
        with open(path, encoding="utf-8") as f:
            settings = json.load(f)
        settings["habits"]["tasks"] = ["read_a_book", "Q&A <team>"]
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(settings, f)
        os.replace(path + ".tmp", path)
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
                line = wait_until(lambda: orvane.stderr, message="the line on stderr")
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
