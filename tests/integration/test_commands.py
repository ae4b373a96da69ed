"""The page's commands over /ipc on the real binary."""

import os
import threading
import time
import unittest

from orvane_process import OrvaneTestCase, read_bytes

SNAPSHOT_KEYS = ["settings", "dailyLog", "focus", "sleep", "spaces", "spaceLogs", "preferences",
                 "issues", "conflicts"]
START_FOCUS = {"kind": "start_timer", "timerType": "focus", "minutes": 25}


class Commands(OrvaneTestCase):
    def setUp(self):
        self.orvane = self.start()

    def assertText(self, response, status, text):
        self.assertEqual(response.status, status, response)
        self.assertTrue(response.header("Content-Type").startswith("text/plain"), response)
        self.assertEqual(response.text, text)

    def test_get_snapshot_answers_the_snapshot_keys_in_order(self):
        response = self.orvane.ipc("get_snapshot")
        self.assertEqual(response.status, 200, response)
        self.assertTrue(response.header("Content-Type").startswith("application/json"))
        self.assertEqual([key for key, _ in response.json(ordered=True)], SNAPSHOT_KEYS)
        self.assertNotIn(b"\n", response.body)  # compact
        # An empty body reads as no arguments.
        self.assertEqual(self.orvane.ipc("get_snapshot", body="").status, 200)

    def test_mutate_starts_a_timer_and_writes_the_focus_file(self):
        focus_file = os.path.join(self.orvane.sandbox.dev_data, "focus-timer.json")
        before = read_bytes(focus_file)
        response = self.orvane.mutate(START_FOCUS)
        self.assertEqual(response.status, 200, response)
        self.assertIsInstance(response.json(), dict)
        after = read_bytes(focus_file)
        self.assertIsNotNone(after)
        self.assertNotEqual(after, before)
        state = self.orvane.snapshot()["focus"]["state"]
        self.assertEqual((state["type"], state["minutes"]), ("focus", 25))

    def test_an_unknown_command_is_not_found(self):
        for name in ("foo", "Get_snapshot", "get_snapshots", "mutate2"):
            with self.subTest(name=name):
                self.assertText(self.orvane.ipc(name), 422, "Command %s not found" % name)

    def test_argument_errors_name_the_command_and_the_key(self):
        cases = [
            ("mutate", {}, "Command \u201cmutate\u201d: argument \u201coperation\u201d is missing"),
            ("set_preferences", {"other": 1},
             "Command \u201cset_preferences\u201d: argument \u201cpreferences\u201d is missing"),
            ("resolve_conflict", {"file": "focus-timer 2.json"},
             "Command \u201cresolve_conflict\u201d: argument \u201caction\u201d is missing"),
            ("shell:path_join", {},
             "Command \u201cshell:path_join\u201d: argument \u201cparts\u201d is missing"),
            ("radar_google_connect", {"clientId": "x"},
             "Command \u201cradar_google_connect\u201d: argument \u201cclientSecret\u201d"
             " is missing"),
        ]
        for name, args, text in cases:
            with self.subTest(name=name):
                self.assertText(self.orvane.ipc(name, args), 422, text)

    def test_an_argument_that_does_not_read_gives_the_reader_message_without_position(self):
        cases = [
            ("mutate", {"operation": {"kind": "juggle"}}, "operation"),
            ("mutate", {"operation": {"kind": "start_timer", "timerType": "focus"}},
             "operation"),
            ("mutate", {"operation": "start_timer"}, "operation"),
            ("resolve_conflict", {"file": 3, "action": "merge"}, "file"),
            ("shell:path_join", {"parts": "a/b"}, "parts"),
            ("set_preferences", {"preferences": {"dataFolder": "/tmp"}}, "preferences"),
            ("away_dismiss", {"session": "today"}, "session"),
        ]
        for name, args, key in cases:
            with self.subTest(name=name, args=args):
                response = self.orvane.ipc(name, args)
                self.assertEqual(response.status, 422, response)
                prefix = "Command \u201c%s\u201d: argument \u201c%s\u201d: " % (name, key)
                self.assertTrue(response.text.startswith(prefix), response.text)
                self.assertGreater(len(response.text), len(prefix))
                self.assertNotIn(" at line ", response.text)
                self.assertNotIn("column", response.text)
        self.assertIsNone(self.orvane.snapshot()["focus"]["state"])

    def test_a_body_that_is_not_a_json_object_is_refused_with_400(self):
        for body in ("[]", "3", "\"get\"", "null", "not json", "{\"a\":", "{} {}"):
            with self.subTest(body=body):
                response = self.orvane.ipc("mutate", body=body)
                self.assertEqual(response.status, 400, response)
                self.assertTrue(response.header("Content-Type").startswith("text/plain"))
        self.assertIsNone(self.orvane.snapshot()["focus"]["state"])

    def test_the_command_name_is_percent_decoded(self):
        response = self.orvane.ipc("get%5Fsnapshot")
        self.assertEqual(response.status, 200, response)
        self.assertIn("settings", response.json())
        self.assertEqual(self.orvane.ipc("shell%3Aapp_version").json(), "0.4.0")

    def test_shell_commands(self):
        home = self.orvane.sandbox.home
        self.assertEqual(self.orvane.call("shell:app_version"), "0.4.0")
        self.assertEqual(self.orvane.call("shell:home_dir"), home)
        self.assertEqual(self.orvane.call("shell:path_join", {"parts": [home, "Exports",
                                                                         "history.csv"]}),
                         home + "/Exports/history.csv")
        for name in ("shell:other", "shell:", "shell:App_version", "shell:open"):
            with self.subTest(name=name):
                self.assertText(self.orvane.ipc(name), 422, "Command %s not allowed" % name)

    def test_without_a_session_bus_the_radar_is_unsupported_and_google_cannot_connect(self):
        self.assertEqual(self.orvane.call("radar_status"), {
            "supported": False, "events": "unsupported", "reminders": "unsupported",
            "google": False, "googleSupported": True})
        self.assertEqual(self.orvane.call("radar_google_status"), {
            "supported": True, "connected": False, "account": None, "tasks": False})
        self.assertText(self.orvane.ipc("radar_google_connect", {
            "clientId": "1-x.apps.googleusercontent.com", "clientSecret": "s"}), 422,
            "No keyring service (Secret Service) is running in this session.")
        self.assertEqual(self.orvane.call("radar_calendars"), {"events": [], "reminders": []})

    def test_run_focus_shortcut_checks_the_name_then_looks_in_the_shortcuts_folder(self):
        self.assertText(self.orvane.ipc("run_focus_shortcut", {"name": "   "}), 422,
                        "Type the exact name of a Shortcut first.")
        self.assertText(self.orvane.ipc("run_focus_shortcut", {"name": "x" * 121}), 422,
                        "Type the exact name of a Shortcut first.")
        # A new user has no Shortcuts folder, and Orvane does not make one.
        folder = os.path.join(self.orvane.sandbox.config, "orvane", "shortcuts")
        self.assertText(self.orvane.ipc("run_focus_shortcut", {"name": "  Deep work  "}), 422,
                        "Shortcut \u201cDeep work\u201d not found: the folder %s does not exist."
                        % folder)
        self.assertFalse(os.path.exists(os.path.dirname(folder)))

    def test_get_snapshot_emits_no_change_event(self):
        events = self.orvane.events()
        mark = events.settle()
        for _ in range(5):
            self.orvane.snapshot()
        events.expect_none("orvane://changed", since=mark, within=2.0)



class BurstsAndPauses(OrvaneTestCase):
    # The shell's pool lets an idle thread go after 10 s; a burst followed by a longer pause
    # once left the pool believing in idle threads it no longer had.
    IDLE_LIFETIME = 10.0

    def test_a_command_answers_after_a_burst_and_a_pause_past_the_idle_lifetime(self):
        orvane = self.start()
        for round_ in range(2):
            failures = []

            def client():
                for _ in range(5):
                    answer = orvane.ipc("get_snapshot", timeout=30.0)
                    if answer.status != 200:
                        failures.append(answer.status)

            clients = [threading.Thread(target=client) for _ in range(8)]
            for t in clients:
                t.start()
            for t in clients:
                t.join()
            self.assertEqual(failures, [])
            time.sleep(self.IDLE_LIFETIME + 2)
            try:
                answer = orvane.ipc("get_snapshot", timeout=10.0)
            except OSError as e:  # socket.timeout included
                self.fail("round %d: no answer after the pause (%s)" % (round_, e))
            self.assertEqual(answer.status, 200)

if __name__ == "__main__":
    unittest.main()
