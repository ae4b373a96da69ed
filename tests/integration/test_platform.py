"""The headless platform surface: state, menu clicks, the shortcut, idle time, the window."""

import json
import os
import unittest

from orvane_process import OrvaneTestCase, local_today, read_bytes, wait_until, write_text

PRESETS = [("start:focus:25:Focus:0", "Focus 25 min"), ("start:focus:50:Focus:1", "Focus 50 min"),
           ("start:break:5:Break:0", "Break 5 min"), ("start:break:10:Break:1", "Break 10 min"),
           ("start:break:15:Long break:0", "Long break 15 min"),
           ("start:break:30:Long break:1", "Long break 30 min")]
STOP_TEXT = "Stop timer / count time worked"


def expected_menu(tasks, running=False, done=()):
    menu = [{"kind": "item", "id": id_, "text": text, "enabled": not running}
            for id_, text in PRESETS]
    menu.append({"kind": "item", "id": "stop", "text": STOP_TEXT, "enabled": running})
    menu.append({"kind": "separator"})
    for task in tasks:
        menu.append({"kind": "check", "id": "task:" + task, "text": task, "enabled": True,
                     "checked": task in done})
    menu.append({"kind": "separator"})
    menu.append({"kind": "item", "id": "open", "text": "Open Orvane", "enabled": True})
    menu.append({"kind": "item", "id": "quit", "text": "Quit Orvane", "enabled": True})
    return menu


def item(menu, id_):
    return next((entry for entry in menu if entry.get("id") == id_), None)


class PlatformTestCase(OrvaneTestCase):
    def setUp(self):
        self.orvane = self.start()
        self.focus_file = os.path.join(self.orvane.sandbox.dev_data, "focus-timer.json")
        self.tasks = self.orvane.snapshot()["settings"]["habits"]["tasks"]

    def timer(self):
        return self.orvane.snapshot()["focus"]["state"]

    def assertRunsNothing(self, clicks):
        """Runs `clicks` once earlier changes have been announced, then checks that nothing
        was written or announced: a handler would run on a thread of its own, so it gets a
        moment."""
        events = self.orvane.events()
        mark = events.settle()
        before = read_bytes(self.focus_file)
        clicks()
        events.expect_none("orvane://changed", since=mark, within=1.5)
        self.assertEqual(read_bytes(self.focus_file), before)


class State(PlatformTestCase):
    def test_the_state_has_the_documented_shape(self):
        self.orvane.wait_for_menu()
        response = self.orvane.request("GET", "/platform/state")
        self.assertEqual(response.status, 200)
        self.assertTrue(response.header("Content-Type").startswith("application/json"))
        ordered = response.json(ordered=True)
        self.assertEqual([key for key, _ in ordered],
                         ["statusItem", "notifications", "shortcuts", "loginItem", "dockHidden",
                          "window", "idleSeconds"])
        self.assertEqual([key for key, _ in dict(ordered)["statusItem"]],
                         ["id", "title", "tooltip", "menu"])
        state = response.json()
        status = state["statusItem"]
        self.assertEqual((status["id"], status["tooltip"]), ("orvane", "Orvane"))
        self.assertIsInstance(status["title"], str)
        self.assertNotEqual(status["title"], "")
        self.assertEqual(state["notifications"], [])
        self.assertEqual(state["shortcuts"], ["Ctrl+Shift+F"])  # the default preference
        self.assertEqual(state["loginItem"], {"enabled": False, "path": None})
        self.assertIs(state["dockHidden"], False)
        self.assertEqual(state["window"], {"label": "main", "visible": True})
        self.assertEqual(state["idleSeconds"], 0)

    def test_the_default_menu_once_the_loop_ran(self):
        self.assertTrue(self.tasks)
        self.orvane.wait_for_menu()
        self.assertEqual(self.orvane.menu(), expected_menu(self.tasks))

    def test_unknown_paths_are_404(self):
        for path in ("/platform/nope", "/platform", "/platform/state/more", "/ipcx"):
            with self.subTest(path=path):
                self.assertEqual(self.orvane.request("GET", path).status, 404)
        self.assertEqual(self.orvane.platform("press").status, 404)


class MenuClicks(PlatformTestCase):
    def test_a_start_item_starts_a_timer_and_the_menu_follows(self):
        self.orvane.wait_for_menu()
        response = self.orvane.platform("menu", {"id": "start:focus:25:Focus:0"})
        self.assertEqual(response.status, 204, response)
        timer = wait_until(self.timer, message="a running timer")
        self.assertEqual((timer["type"], timer["minutes"]), ("focus", 25))
        self.orvane.wait_for_menu(lambda menu: menu == expected_menu(self.tasks, running=True),
                                  message="start items disabled, stop enabled")
        # A disabled item runs nothing.
        self.assertRunsNothing(lambda: self.assertEqual(
            self.orvane.platform("menu", {"id": "start:focus:50:Focus:1"}).status, 409))
        self.assertEqual(self.timer()["start"], timer["start"])
        # Stop, and the menu turns back.
        self.assertEqual(self.orvane.platform("menu", {"id": "stop"}).status, 204)
        wait_until(lambda: self.timer() is None, message="the timer to stop")
        self.orvane.wait_for_menu(lambda menu: menu == expected_menu(self.tasks))

    def test_the_disabled_stop_item_runs_nothing(self):
        self.orvane.wait_for_menu()
        self.assertRunsNothing(lambda: self.assertEqual(
            self.orvane.platform("menu", {"id": "stop"}).status, 409))

    def test_ids_outside_the_menu_go_to_the_handler(self):
        self.orvane.wait_for_menu()

        def ignored_clicks():
            for id_ in ("bogus", "start:focus:abc:Focus:0", "start:focus", "start:"):
                with self.subTest(id=id_):
                    self.assertEqual(self.orvane.platform("menu", {"id": id_}).status, 204)

        self.assertRunsNothing(ignored_clicks)
        self.assertEqual(self.orvane.platform("menu", {"id": "start:break:7:Break:9"}).status,
                         204)
        timer = wait_until(self.timer, message="the break to start")
        self.assertEqual((timer["type"], timer["minutes"]), ("break", 7))

    def test_a_task_item_toggles_the_task_in_the_daily_log(self):
        task = self.tasks[0]
        self.orvane.wait_for_menu()
        log_id = self.orvane.snapshot()["settings"]["habits"]["logId"]
        log_file = os.path.join(self.orvane.sandbox.dev_data, "daily-log-%s.json" % log_id)
        today = local_today()

        def stored():
            text = read_bytes(log_file)
            return task in json.loads(text).get(today, []) if text else False

        for done in (True, False):
            with self.subTest(done=done):
                self.assertEqual(self.orvane.platform("menu", {"id": "task:" + task}).status, 204)
                wait_until(lambda: stored() == done, message="the daily log file")
                self.assertEqual(task in self.orvane.snapshot()["dailyLog"].get(today, []), done)
                self.orvane.wait_for_menu(lambda menu: item(menu, "task:" + task)["checked"]
                                          == done, message="the check mark")

    def test_a_task_mark_shows_the_stored_state_when_the_toggle_is_refused(self):
        task = self.tasks[0]
        self.orvane.wait_for_menu()
        # A data file that does not read: the store refuses every write.
        write_text(os.path.join(self.orvane.sandbox.dev_data, "sleep-data.json"), "{broken")
        wait_until(lambda: self.orvane.snapshot()["issues"], message="the data-file problem")
        self.assertEqual(self.orvane.platform("menu", {"id": "task:" + task}).status, 204)
        wait_until(lambda: any(issue["file"] == "runtime:mutation"
                               for issue in self.orvane.snapshot()["issues"]),
                   message="the refused toggle to be reported")
        self.assertIs(item(self.orvane.menu(), "task:" + task)["checked"], False)
        self.assertNotIn(task, self.orvane.snapshot()["dailyLog"].get(local_today(), []))

    def test_quit_ends_the_process_with_status_0(self):
        self.orvane.wait_for_menu()
        try:
            response = self.orvane.platform("menu", {"id": "quit"})
            self.assertIn(response.status, (204,))
        except (ConnectionError, OSError):
            pass  # the process may be gone before its answer leaves
        self.assertEqual(self.orvane.wait_exit(), 0)
        self.assertEqual(self.orvane.stdout, self.orvane.start_line)

    def test_a_malformed_menu_body_is_400(self):
        for body in ("not json", "[]", {}, {"id": 3}, {"id": None}, {"item": "quit"}):
            with self.subTest(body=body):
                response = self.orvane.platform("menu", body)
                self.assertEqual(response.status, 400, response)
                self.assertTrue(response.header("Content-Type").startswith("text/plain"))
                self.assertNotEqual(response.text, "")
        self.assertTrue(self.orvane.alive())


class Shortcut(OrvaneTestCase):
    def test_the_shortcut_toggles_focus_once_registered(self):
        box = self.sandbox()
        box.write_preferences({"dataFolder": box.dev_data, "realData": False,
                               "launchAtLogin": False, "hideDock": False, "globalShortcut": "",
                               "featuresVersion": 2})
        orvane = self.start(sandbox=box)
        self.assertEqual(orvane.state()["shortcuts"], [])
        self.assertEqual(orvane.platform("shortcut").status, 409)
        self.assertIsNone(orvane.snapshot()["focus"]["state"])

        preferences = orvane.snapshot()["preferences"]
        preferences["globalShortcut"] = "CommandOrControl+Shift+F"
        self.assertEqual(orvane.ipc("set_preferences", {"preferences": preferences}).status, 200)
        self.assertEqual(orvane.state()["shortcuts"], ["Ctrl+Shift+F"])

        self.assertEqual(orvane.platform("shortcut").status, 204)
        timer = wait_until(lambda: orvane.snapshot()["focus"]["state"],
                           message="the shortcut to start a timer")
        first_preset = orvane.snapshot()["settings"]["focus"]["focusOptions"][0]
        self.assertEqual((timer["type"], timer["minutes"]), ("focus", first_preset))
        self.assertEqual(orvane.platform("shortcut").status, 204)
        wait_until(lambda: orvane.snapshot()["focus"]["state"] is None,
                   message="the shortcut to stop the timer")


class IdleAndWindow(OrvaneTestCase):
    def setUp(self):
        self.orvane = self.start()

    def test_idle_seconds_are_reported_until_the_next_call(self):
        for seconds in (42, 0, 86400):
            with self.subTest(seconds=seconds):
                self.assertEqual(self.orvane.platform("idle", {"seconds": seconds}).status, 204)
                self.assertEqual(self.orvane.state()["idleSeconds"], seconds)
        for body in ({"seconds": -1}, {"seconds": 1.5}, {"seconds": "3"}, {}, [], "x"):
            with self.subTest(body=body):
                self.assertEqual(self.orvane.platform("idle", body).status, 400)
                self.assertEqual(self.orvane.state()["idleSeconds"], 86400)

    def test_closing_the_window_hides_it_and_show_brings_it_back(self):
        for action, visible in (("close", False), ("close", False), ("show", True)):
            with self.subTest(action=action):
                self.assertEqual(self.orvane.platform("window", {"action": action}).status, 204)
                self.assertEqual(self.orvane.state()["window"],
                                 {"label": "main", "visible": visible})
        self.orvane.platform("window", {"action": "close"})
        self.assertEqual(self.orvane.platform("menu", {"id": "open"}).status, 204)
        wait_until(lambda: self.orvane.state()["window"]["visible"],
                   message="\u201cOpen Orvane\u201d to show the window")
        for body in ({"action": "minimize"}, {}, {"action": 1}, "x"):
            with self.subTest(body=body):
                self.assertEqual(self.orvane.platform("window", body).status, 400)
        self.assertTrue(self.orvane.alive())


if __name__ == "__main__":
    unittest.main()
