"""Google sign-in on the real binary: the Google and browser stand-ins, a real keyring daemon
on a private bus, nothing on the network."""

import datetime
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import unittest

from keyring_sandbox import MISSING, SERVICE, KeyringBus
from orvane_process import BINARY, OrvaneTestCase, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standins"))
import google as g  # noqa: E402

NOT_CONNECTED = {"supported": True, "connected": False, "account": None, "tasks": False}
NO_KEYRING = "No keyring service (Secret Service) is running in this session."
LOGIN = "/org/freedesktop/secrets/collection/login"
SERVICE_CALL = ["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                "--object-path", "/org/freedesktop/secrets", "--method"]


def keyring_call(keyring, method, *args):
    done = subprocess.run(SERVICE_CALL + ["org.freedesktop.Secret.Service." + method, *args],
                          env=keyring.env(), capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise AssertionError("%s failed: %s" % (method, done.stderr))
    return done.stdout


def lock_login(keyring):
    """Locks the login collection through the service; no prompter can unlock it again."""
    out = keyring_call(keyring, "Lock", "['%s']" % LOGIN)
    if "'%s'" % LOGIN not in out.split("]")[0]:
        raise AssertionError("the login collection was not locked: %s" % out)


def stored_items(keyring):
    """The sign-in's items as the service lists them: (unlocked, locked) object paths, so a
    locked item, which secret-tool cannot read, still shows."""
    out = keyring_call(keyring, "SearchItems",
                       "{'service': '%s', 'account': 'oauth'}" % SERVICE)
    lists = re.match(r"\((?:@ao )?\[(.*?)\], (?:@ao )?\[(.*?)\]\)", out.strip())
    if not lists:
        raise AssertionError("unexpected SearchItems answer: %r" % out)
    return tuple(re.findall(r"objectpath '([^']*)'", part) for part in lists.groups())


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

    def start_orvane(self, sandbox=None, **kwargs):
        sandbox = sandbox or self.sandbox()
        env = dict(self.google.env(), **g.browser_env(self.record))
        env["DBUS_SESSION_BUS_ADDRESS"] = self.keyring.address
        orvane = self.start(sandbox=sandbox, env=sandbox.env(TZ="UTC0", **env), **kwargs)
        return orvane, sandbox

    def connect(self, orvane):
        return orvane.ipc("radar_google_connect", {"clientId": "  " + g.CLIENT_ID + " ",
                                                   "clientSecret": g.CLIENT_SECRET},
                          timeout=60)

    def token_requests(self, since=None):
        """Every request to the token endpoint, whatever its grant."""
        return [r for r in self.google.requests(since=since) if r["path"] == "/token"]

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

    def test_a_locked_keyring_keeps_no_new_sign_in(self):
        self.keyring.start()
        lock_login(self.keyring)
        orvane, _ = self.start_orvane()
        self.assertEqual(orvane.call("radar_google_status"), NOT_CONNECTED)
        # The keyring is first written once Google has answered: a desktop's keyring may
        # prompt to unlock then, so a locked one is no reason to refuse before the browser.
        refused = self.connect(orvane)
        self.assertEqual((refused.status, refused.text),
                         (422, "Could not save the Google sign-in to the keyring: the keyring "
                               "is locked"))
        self.assertEqual(stored_items(self.keyring), ([], []))
        self.assertEqual(orvane.call("radar_google_status"), NOT_CONNECTED)
        self.assertEqual(self.google_titles(orvane), ([], None))
        self.assertFalse(orvane.call("radar_status")["google"])

    def test_a_sign_in_in_a_locked_keyring_is_never_taken_for_absent(self):
        self.keyring.start()
        orvane, sandbox = self.start_orvane()
        self.assertEqual(self.connect(orvane).status, 200)
        orvane.close()
        (item,), _ = stored_items(self.keyring)
        lock_login(self.keyring)
        mark = self.google.mark()

        again, _ = self.start_orvane(sandbox)
        self.assertEqual(again.call("radar_google_status"), NOT_CONNECTED)
        self.assertEqual(self.google_titles(again),
                         ([], "Google: Could not read the Google sign-in from the keyring: the "
                              "keyring is locked"))
        # A disconnect that cannot delete the item says so, and revokes nothing.
        refused = again.ipc("radar_google_disconnect")
        self.assertEqual((refused.status, refused.text),
                         (422, "Could not remove the Google sign-in from the keyring: the "
                               "keyring is locked"))
        self.assertEqual(stored_items(self.keyring), ([], [item]))
        self.assertEqual(self.google.requests(since=mark), [])

    def test_without_the_keyring_module_a_sign_in_is_refused_before_the_browser_opens(self):
        # A keyring runs; only the module that reaches it is missing from the install. The
        # program looks beside itself and in ../lib/orvane, both inside this folder.
        self.keyring.start()
        install = os.path.join(self.folder, "install")
        os.makedirs(os.path.join(install, "bin"))
        os.makedirs(os.path.join(install, "lib", "orvane"))
        binary = shutil.copy2(BINARY, os.path.join(install, "bin", "orvane"))
        calendar_module = os.path.join(os.path.dirname(BINARY), "orvane-calendar-eds.so")
        if os.path.exists(calendar_module):
            shutil.copy2(calendar_module, os.path.join(install, "lib", "orvane"))
        orvane, _ = self.start_orvane(binary=binary)

        self.assertEqual(orvane.call("radar_google_status"), NOT_CONNECTED)
        refused = self.connect(orvane)
        self.assertEqual((refused.status, refused.text), (422, NO_KEYRING))
        self.assertEqual(g.browser_records(self.record), [])
        self.assertEqual(self.google.requests(), [])
        self.assertEqual(stored_items(self.keyring), ([], []))
        # The radar and the status go on answering; the radar names the missing file.
        titles, error = self.google_titles(orvane)
        self.assertEqual(titles, [])
        self.assertIn("orvane-secrets.so", error or "")
        self.assertEqual(orvane.call("radar_google_status"), NOT_CONNECTED)
        self.assertFalse(orvane.call("radar_status")["google"])

    def test_an_access_token_is_used_again_until_it_nears_its_expiry(self):
        self.keyring.start()
        self.google.token(expires_in=3600)
        orvane, _ = self.start_orvane()
        self.assertEqual(self.connect(orvane).status, 200)
        mark = self.google.mark()
        for _ in range(2):
            self.assertEqual(self.google_titles(orvane), (["Dentist", "Taxes"], None))
        # Both forced refreshes asked Google, each with the one token of the sign-in.
        listed = self.google.requests("calendarList", since=mark)
        self.assertGreaterEqual(len(listed), 2)
        issued = list(self.google.state()["access_tokens"])
        self.assertEqual(len(issued), 1)
        self.assertEqual({r["bearer"] for r in listed}, set(issued))
        self.assertEqual(self.token_requests(since=mark), [])
        self.assertEqual(self.google.problems(), [])

    def test_an_access_token_near_its_expiry_is_refreshed_before_use(self):
        self.keyring.start()
        # A minute is the margin kept before expiry: this token is worth one second.
        self.google.token(expires_in=61)
        orvane, _ = self.start_orvane()
        self.assertEqual(self.connect(orvane).status, 200)
        mark = self.google.mark()

        def refreshed():
            self.assertEqual(self.google_titles(orvane), (["Dentist", "Taxes"], None))
            return self.google.requests("refresh", since=mark)
        wait_until(refreshed, timeout=60, interval=0.5, message="a token refresh")
        self.assertEqual([r["route"] for r in self.token_requests(since=mark)],
                         ["refresh"])
        self.assertEqual(self.google.problems(), [])

    def test_a_disconnect_forgets_the_sign_in_whatever_google_answers(self):
        self.keyring.start()
        sandbox = self.sandbox()
        # Google's stop last: the sign-ins before it need Google.
        cases = [("revocation refused", lambda: self.google.mode("revoke", "html_500"), True),
                 ("connection dropped", lambda: self.google.mode("revoke", "hangup"), True),
                 ("Google stopped", self.google.close, False)]
        for name, fail, reached in cases:
            with self.subTest(name):
                self.google.mode("revoke", "ok")
                orvane, _ = self.start_orvane(sandbox)
                self.assertEqual(self.connect(orvane).status, 200)
                self.assertEqual(len(stored_items(self.keyring)[0]), 1)
                mark = self.google.mark()
                fail()
                self.assertEqual(orvane.call("radar_google_disconnect"), NOT_CONNECTED)
                self.assertEqual(bool(self.google.requests("revoke", since=mark)), reached)
                self.assertEqual(stored_items(self.keyring), ([], []))
                self.assertIsNone(self.keyring.lookup())
                self.assertEqual(self.google_titles(orvane), ([], None))
                orvane.close()

                again, _ = self.start_orvane(sandbox)
                self.assertEqual(again.call("radar_google_status"), NOT_CONNECTED)
                self.assertEqual(self.google_titles(again), ([], None))
                self.assertFalse(again.call("radar_status")["google"])
                again.close()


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
