"""Away detection on the real binary: the idle time set over /platform/idle, the one "Still
focusing?" notification, the "orvane://away" status, the two commands, and those commands
answering while a slow download holds the store.

A session is measured when the loop first sees it and then every 30 s, so the slow tests here
wait one or two of those intervals.
"""

import json
import os
import threading
import time
import unittest

from orvane_process import OrvaneTestCase, wait_until

TITLE = "Still focusing?"
AWAY = "orvane://away"
MEASURE_EVERY = 30.0
# How long until the next measurement has surely run: the interval, the loop's one-second
# pass and a generous margin for a busy machine.
NEXT_MEASUREMENT = MEASURE_EVERY + 15.0
STARTER_MARKER = (".orvane-starter", b"blank start\n")


def now_ms():
    return int(time.time() * 1000)


def status(session, away=False, minutes=0):
    """An AwayStatus as Orvane writes it: compact, in this key order."""
    return json.dumps({"session": session, "away": away, "awayMinutes": minutes},
                      separators=(",", ":"))


def focus_file(start, minutes):
    return {"state": {"type": "focus", "minutes": minutes, "start": start,
                      "end": start + minutes * 60_000},
            "days": {}, "sessions": {}}


def away_notifications(orvane):
    return [n for n in orvane.state()["notifications"] if n["title"] == TITLE]


class AwayTestCase(OrvaneTestCase):
    def start_focusing(self, started_ago_s, minutes=60, extra_env=None):
        """Orvane on a data folder whose focus timer started `started_ago_s` seconds ago;
        answers the process and the timer's start."""
        box = self.sandbox()
        box.extra_env.update(extra_env or {})
        os.makedirs(box.dev_data)
        with open(os.path.join(box.dev_data, STARTER_MARKER[0]), "wb") as f:
            f.write(STARTER_MARKER[1])
        start = now_ms() - started_ago_s * 1000
        with open(os.path.join(box.dev_data, "focus-timer.json"), "w", encoding="utf-8") as f:
            json.dump(focus_file(start, minutes), f)
        return self.start(sandbox=box), start

    def set_idle(self, orvane, seconds):
        response = orvane.platform("idle", {"seconds": seconds})
        self.assertEqual(response.status, 204, response)

    def away_status(self, orvane):
        response = orvane.ipc("away_status")
        self.assertEqual(response.status, 200, response)
        self.assertTrue(response.header("Content-Type").startswith("application/json"))
        return response.text

    def wait_for_status(self, events, text, since=0, timeout=NEXT_MEASUREMENT):
        return events.wait_for(AWAY, predicate=lambda e: e.data == text, since=since,
                               timeout=timeout)


class AwayDuringFocus(AwayTestCase):
    def test_a_user_away_gets_one_notification_and_the_page_the_status(self):
        orvane, start = self.start_focusing(started_ago_s=600)
        events = orvane.events()
        # The loop has seen the session and measured it at the idle time of a fresh start, 0.
        wait_until(lambda: self.away_status(orvane) == status(start), timeout=15,
                   message="the session measured")

        self.set_idle(orvane, 420)
        self.wait_for_status(events, status(start, True, 7))
        self.assertEqual(away_notifications(orvane),
                         [{"title": TITLE, "body": "You've been away 7 min", "sound": None}])
        self.assertEqual(self.away_status(orvane), status(start, True, 7))

        # Still away at the next measurement: more minutes, no second notification.
        mark = events.mark()
        self.set_idle(orvane, 500)
        self.wait_for_status(events, status(start, True, 8), since=mark)
        self.assertEqual(len(away_notifications(orvane)), 1)
        self.assertEqual(len([e for e in events.since(0, "platform://notification")
                              if e.payload["title"] == TITLE]), 1)

        # Another session's dismissal changes nothing, so nothing is sent.
        mark = events.mark()
        other = orvane.ipc("away_dismiss", {"session": start + 1})
        self.assertEqual((other.status, other.text), (200, status(start, True, 8)))
        dismissed = orvane.ipc("away_dismiss", {"session": start})
        self.assertEqual((dismissed.status, dismissed.text), (200, status(start, False, 8)))
        self.wait_for_status(events, status(start, False, 8), since=mark, timeout=10)
        self.assertEqual([e.data for e in events.since(mark, AWAY)], [status(start, False, 8)])
        self.assertEqual(self.away_status(orvane), status(start, False, 8))

        # The timer stopped: no session.
        mark = events.mark()
        self.assertEqual(orvane.mutate({"kind": "stop_timer"}).status, 200)
        self.wait_for_status(events, status(None), since=mark, timeout=15)
        self.assertEqual(self.away_status(orvane), status(None))
        self.assertEqual(len(away_notifications(orvane)), 1)

    def test_a_timer_started_now_counts_idle_time_only_from_its_start(self):
        orvane = self.start()
        events = orvane.events()
        record = orvane.snapshot()["preferences"]
        record["features"]["awayDetection"] = {"enabled": True, "idleMinutes": 1}
        self.assertEqual(orvane.ipc("set_preferences", {"preferences": record}).status, 200)
        # Idle for hours before the timer starts.
        self.set_idle(orvane, 7200)
        mark = events.mark()
        response = orvane.mutate({"kind": "start_timer", "timerType": "focus", "minutes": 25})
        self.assertEqual(response.status, 200, response)
        start = response.json()["snapshot"]["focus"]["state"]["start"]

        # First seen at an age of about a second: not away.
        self.wait_for_status(events, status(start), since=mark, timeout=15)
        # Away once the session is a minute old, for that minute and not the two hours.
        self.wait_for_status(events, status(start, True, 1), since=mark,
                             timeout=60 + NEXT_MEASUREMENT)
        self.assertEqual(away_notifications(orvane),
                         [{"title": TITLE, "body": "You've been away 1 min", "sound": None}])
        self.assertEqual([e.data for e in events.since(mark, AWAY)][:2],
                         [status(start), status(start, True, 1)])

    def test_away_detection_off_or_a_break_is_no_session(self):
        orvane, start = self.start_focusing(started_ago_s=600)
        events = orvane.events()
        wait_until(lambda: self.away_status(orvane) == status(start), timeout=15,
                   message="the session measured")
        mark = events.mark()
        record = orvane.snapshot()["preferences"]
        record["features"]["awayDetection"]["enabled"] = False
        self.assertEqual(orvane.ipc("set_preferences", {"preferences": record}).status, 200)
        self.wait_for_status(events, status(None), since=mark, timeout=15)

        record["features"]["awayDetection"]["enabled"] = True
        self.assertEqual(orvane.ipc("set_preferences", {"preferences": record}).status, 200)
        self.assertEqual(orvane.mutate({"kind": "stop_timer"}).status, 200)
        response = orvane.mutate({"kind": "start_timer", "timerType": "break", "minutes": 5})
        self.assertEqual(response.status, 200, response)
        self.set_idle(orvane, 3600)
        mark = events.mark()
        events.expect_none(AWAY, since=mark, within=3.0)
        self.assertEqual(self.away_status(orvane), status(None))
        self.assertEqual(away_notifications(orvane), [])


class AwayWhileTheStoreIsBusy(AwayTestCase):
    """A data file turned into a cloud placeholder whose download tool waits at a gate: every
    store call, the loop's and the page's, waits for the store's lock meanwhile. The store
    gives a download 3 s and then stops the tool; the gate opens only once the away commands
    have answered, so commands that waited for the store would leave a tool stopped there."""

    def test_the_away_commands_answer_while_a_download_holds_the_store(self):
        gate = os.path.join(self.sandbox().root, "gate")
        os.makedirs(gate)
        tool = os.path.join(gate, "brctl")
        saved = os.path.join(gate, "sleep-data.json")
        with open(tool, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\n"
                    "# download PLACEHOLDER: tell the test, wait for the gate, then deliver.\n"
                    "echo started >> '{gate}/runs'\n"
                    "while [ ! -e '{gate}/open' ]; do sleep 0.05; done\n"
                    "cp '{saved}' '{gate}/delivery'\n"
                    "mv '{gate}/delivery' \"$(dirname \"$2\")/sleep-data.json\"\n"
                    "echo delivered >> '{gate}/runs'\n".format(gate=gate, saved=saved))
        os.chmod(tool, 0o755)
        orvane, start = self.start_focusing(started_ago_s=600, extra_env={"ORVANE_BRCTL": tool})
        events = orvane.events()
        wait_until(lambda: self.away_status(orvane) == status(start), timeout=15,
                   message="the session measured")

        folder = orvane.sandbox.dev_data
        with open(os.path.join(folder, ".sleep-data.json.icloud"), "wb") as f:
            f.write(b"placeholder")
        os.rename(os.path.join(folder, "sleep-data.json"), saved)
        answers = []
        reader = threading.Thread(target=lambda: answers.append(orvane.ipc("get_snapshot")))
        reader.start()
        runs = os.path.join(gate, "runs")
        wait_until(lambda: os.path.exists(runs), timeout=15, message="the download tool to start")
        try:
            self.assertEqual(self.away_status(orvane), status(start))
            dismissed = orvane.ipc("away_dismiss", {"session": start})
            self.assertEqual((dismissed.status, dismissed.text), (200, status(start)))
            self.assertEqual(answers, [])  # the snapshot still waits for the store
        finally:
            with open(os.path.join(gate, "open"), "wb"):
                pass
            reader.join(30)
        self.assertEqual(len(answers), 1)
        self.assertEqual(answers[0].status, 200, answers[0])
        self.assertEqual([issue for issue in answers[0].json()["issues"]
                          if issue["file"] == "sleep-data.json"], [])
        # Every tool that started delivered: none ran into the store's limit.
        with open(runs, encoding="utf-8") as f:
            lines = f.read().split()
        self.assertEqual(lines.count("started"), lines.count("delivered"), lines)


if __name__ == "__main__":
    unittest.main()
