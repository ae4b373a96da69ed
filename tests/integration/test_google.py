"""Google sign-in on the real binary: the Google and browser stand-ins, a real keyring daemon
on a private bus, nothing on the network."""

import datetime
import os
import sys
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


if __name__ == "__main__":
    unittest.main()
