"""Google sign-in on the real binary: the Google and browser stand-ins, a real keyring daemon
on a private bus, nothing on the network."""

import datetime
import os
import subprocess
import sys
import threading
import time
import unittest

from keyring_sandbox import MISSING, KeyringBus
from orvane_process import OrvaneTestCase, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standins"))
import google as g  # noqa: E402

NOT_CONNECTED = {"supported": True, "connected": False, "account": None, "tasks": False}


@unittest.skipIf(MISSING, MISSING)
class SignIn(OrvaneTestCase):
    def setUp(self):
        self.keyring = KeyringBus()
        self.addCleanup(self.keyring.stop)
        self.folder = self.keyring.root
        self.google = g.GoogleStandin(self.folder)
        self.addCleanup(self.google.close)
        start = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0) + \
            datetime.timedelta(days=1)
        self.google.data(
            calendars=[g.calendar("me@example.com", "Me", primary=True),
                       g.calendar("team", "Team")],
            events={"me@example.com": [g.timed_event("e1", "Dentist", start,
                                                     start + datetime.timedelta(hours=1))],
                    "team": []},
            tasklists=[g.task_list("l1", "My Tasks")],
            tasks={"l1": [g.task("t1", "Taxes", start.date())]})
        self.record = os.path.join(self.folder, "browser.jsonl")

    def start_orvane(self, sandbox=None):
        sandbox = sandbox or self.sandbox()
        env = dict(self.google.env(), **g.browser_env(self.record))
        env["DBUS_SESSION_BUS_ADDRESS"] = self.keyring.address
        return self.start(sandbox=sandbox, env=sandbox.env(TZ="UTC0", **env)), sandbox

    def connect(self, orvane):
        return orvane.ipc("radar_google_connect", {"clientId": "  " + g.CLIENT_ID + " ",
                                                   "clientSecret": g.CLIENT_SECRET},
                          timeout=60)

    def google_titles(self, orvane, refresh=True):
        answer = orvane.call("radar_items", {"refresh": refresh})
        return sorted(i["title"] for i in answer["items"] if i["id"].startswith("google")), \
            answer["error"]

    def test_a_sign_in_is_stored_shown_kept_across_a_restart_and_revoked(self):
        self.keyring.start()
        orvane, sandbox = self.start_orvane()
        self.assertEqual(orvane.call("radar_google_status"), NOT_CONNECTED)
        connected = self.connect(orvane)
        self.assertEqual(connected.status, 200, connected.body)
        self.assertEqual(connected.json(), {"supported": True, "connected": True,
                                            "account": "me@example.com", "tasks": True})
        self.assertEqual(self.google.problems(), [])
        stored = self.keyring.lookup()
        self.assertIsNotNone(stored)
        self.assertIn('"account":"me@example.com"', stored)
        self.assertEqual(self.google_titles(orvane), (["Dentist", "Taxes"], None))
        self.assertTrue(orvane.call("radar_status")["google"])

        # A new run reads the sign-in from the keyring and refreshes its token first.
        orvane.close()
        mark = self.google.mark()
        again, _ = self.start_orvane(sandbox)
        self.assertTrue(again.call("radar_google_status")["connected"])
        self.assertEqual(self.google_titles(again), (["Dentist", "Taxes"], None))
        self.assertTrue(self.google.requests("refresh", since=mark))

        disconnected = again.call("radar_google_disconnect")
        self.assertEqual(disconnected, NOT_CONNECTED)
        self.assertTrue(self.google.requests("revoke", since=mark))
        self.assertIsNone(self.keyring.lookup())
        self.assertEqual(self.google_titles(again), ([], None))

    def test_without_a_keyring_service_nothing_opens_and_the_radar_shows_no_google_error(self):
        self.keyring.start(keyring=False)
        orvane, _ = self.start_orvane()
        refused = self.connect(orvane)
        self.assertEqual((refused.status, refused.text),
                         (422, "No keyring service (Secret Service) is running in this "
                               "session."))
        self.assertEqual(g.browser_records(self.record), [])
        self.assertEqual(self.google.requests(), [])
        self.assertEqual(self.google_titles(orvane), ([], None))
        self.assertEqual(orvane.call("radar_google_disconnect"), NOT_CONNECTED)


SILENT_KEYRING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform",
                              "secrets", "silent_keyring.py")


@unittest.skipIf(MISSING, MISSING)
class Waiting(OrvaneTestCase):
    """What another program may make Orvane wait for never stops the background loop."""

    def setUp(self):
        self.keyring = KeyringBus()
        self.addCleanup(self.keyring.stop)
        self.google = g.GoogleStandin(self.keyring.root)
        self.addCleanup(self.google.close)
        self.record = os.path.join(self.keyring.root, "browser.jsonl")

    def start_orvane(self, **browser):
        box = self.sandbox()
        env = dict(self.google.env(), **g.browser_env(self.record, **browser))
        env["DBUS_SESSION_BUS_ADDRESS"] = self.keyring.address
        return self.start(sandbox=box, env=box.env(TZ="UTC0", **env))

    def test_a_keyring_prompt_left_open_holds_the_status_but_not_the_loop(self):
        self.keyring.start(keyring=False)
        silent = subprocess.Popen(["/usr/bin/python3", SILENT_KEYRING, self.keyring.address],
                                  stdout=subprocess.PIPE, env=self.keyring.env())
        self.addCleanup(silent.wait)
        self.addCleanup(silent.kill)
        self.assertEqual(silent.stdout.readline().strip(), b"ready")
        orvane = self.start_orvane()
        orvane.mutate({"kind": "start_timer", "timerType": "focus", "minutes": 1})
        # The status asks the keyring, which never answers.
        asked = threading.Thread(target=lambda: self.quietly(orvane, "radar_google_status"),
                                 daemon=True)
        asked.start()
        time.sleep(1)
        self.assertTrue(asked.is_alive())
        # Meanwhile the loop goes on: the countdown moves and the timer's end is told.
        first = orvane.state()["statusItem"]["title"]
        wait_until(lambda: orvane.state()["statusItem"]["title"] != first, timeout=10,
                   message="the status item to tick")
        wait_until(lambda: any(n["title"] == "Focus session done"
                               for n in orvane.state()["notifications"]),
                   timeout=90, message="the timer's notification")

    def quietly(self, orvane, command):
        try:
            orvane.ipc(command, timeout=200)
        except OSError:
            pass  # ended with the test

    def test_a_browser_that_stays_in_the_foreground_and_writes_is_served_at_once(self):
        self.keyring.start()
        orvane = self.start_orvane(mode="foreground,stdout", hold=8)
        started = time.monotonic()
        connected = orvane.ipc("radar_google_connect", {"clientId": g.CLIENT_ID,
                                                        "clientSecret": g.CLIENT_SECRET},
                               timeout=60)
        self.assertEqual(connected.status, 200, connected.body)
        self.assertTrue(connected.json()["connected"])
        # The page reached the browser while its opener still ran.
        followed = g.browser_records(self.record, "followed")
        self.assertEqual(len(followed), 1)
        self.assertLess(time.monotonic() - started, 30)
        # What the browser printed went nowhere near Orvane's start line (checked at close).


if __name__ == "__main__":
    unittest.main()
