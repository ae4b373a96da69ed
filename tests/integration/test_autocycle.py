"""Automatic breaks on the real binary: a focus timer that runs out starts its break, and a
break that cannot be written (a file-size limit of 0) is reported, leaves Orvane running and is
cleared by the next break that starts.

Timers are seeded a few seconds around now, so nothing here waits a whole session.
"""

import datetime
import json
import os
import subprocess
import time
import unittest

from orvane_process import OFFSET_HOURS, OrvaneTestCase, wait_until

LEAD = 6.0  # seconds from seeding a timer to its end
WINDOW_MS = 120_000  # how long after a session's end its break may still start

NOTIFICATION = "platform://notification"
DONE_TITLE = "Focus session done"
BREAK_BODY = "Break started \u00b7 5 min"
STARTER_MARKER = (".orvane-starter", b"blank start\n")


def now_ms():
    return int(time.time() * 1000)


def local_date(ms):
    """The date of an instant in the zone the processes run in (a fixed offset)."""
    moment = datetime.datetime.fromtimestamp(ms / 1000, datetime.timezone.utc)
    return (moment + datetime.timedelta(hours=OFFSET_HOURS)).strftime("%Y-%m-%d")


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def replace_json(path, record):
    """Writes beside the file and renames over it, so the folder watch never reads half."""
    part = path + ".part"
    with open(part, "w", encoding="utf-8") as f:
        json.dump(record, f, indent=2)
    os.rename(part, path)


def prlimit_fsize(pid, soft):
    """Sets the soft file-size limit of a running process; the hard one stays, so it can be
    raised again."""
    subprocess.run(["prlimit", "--pid", str(pid), "--fsize=%s:" % soft], check=True,
                   capture_output=True, timeout=10)


def runtime_issues(snapshot):
    return [issue for issue in snapshot["issues"] if issue["file"].startswith("runtime:")]


class AutomaticBreaks(OrvaneTestCase):
    def start_with_breaks(self, focus=None):
        """Orvane with automatic breaks switched on over the bridge; `focus` seeds the focus
        file before start."""
        box = self.sandbox()
        if focus is not None:
            os.makedirs(box.dev_data)
            with open(os.path.join(box.dev_data, STARTER_MARKER[0]), "wb") as f:
                f.write(STARTER_MARKER[1])
            replace_json(os.path.join(box.dev_data, "focus-timer.json"), focus)
        orvane = self.start(sandbox=box)
        events = orvane.events()
        record = orvane.snapshot()["preferences"]
        record["features"]["autoCycle"] = {"enabled": True, "longBreakEvery": 4}
        response = orvane.ipc("set_preferences", {"preferences": record})
        self.assertEqual(response.status, 200, response)
        return orvane, events

    def test_a_focus_timer_that_runs_out_starts_its_break(self):
        end = now_ms() + int(LEAD * 1000)
        start = end - 60_000
        timer = {"type": "focus", "minutes": 1, "start": start, "end": end}
        orvane, events = self.start_with_breaks(
            {"state": timer, "days": {}, "sessions": {}, "baseline": {}})
        self.assertLess(now_ms(), end, "arranging ran past the timer's end; raise LEAD")

        shown = events.wait_for(NOTIFICATION, timeout=LEAD + 30,
                                predicate=lambda e: e.payload.get("title") == DONE_TITLE)
        self.assertEqual(shown.payload, {"title": DONE_TITLE, "body": BREAK_BODY, "sound": None})

        # On disk: the focus session settled in full, the break running from an instant
        # within the window after its end.
        focus = read_json(os.path.join(orvane.sandbox.dev_data, "focus-timer.json"))
        self.assertEqual(focus["sessions"][str(start)],
                         {"type": "focus", "minutes": 1, "creditedMinutes": 1, "end": end,
                          "date": local_date(end)})
        state = focus["state"]
        self.assertEqual((state["type"], state["minutes"]), ("break", 5), focus)
        self.assertEqual(state["end"] - state["start"], 5 * 60_000)
        self.assertGreaterEqual(state["start"], end)
        self.assertLessEqual(state["start"], end + WINDOW_MS)

        # One break, one notification: later passes start nothing more.
        mark = events.mark()
        events.expect_none(NOTIFICATION, since=mark, within=3.0)
        snapshot = orvane.snapshot()
        self.assertEqual(snapshot["focus"]["state"], state)
        self.assertEqual(runtime_issues(snapshot), [])
        self.assertEqual([n for n in orvane.state()["notifications"] if n["title"] == DONE_TITLE],
                         [{"title": DONE_TITLE, "body": BREAK_BODY, "sound": None}])

    def test_a_break_that_cannot_be_written_is_reported_then_cleared(self):
        orvane, events = self.start_with_breaks()
        pid = orvane.proc.pid
        # Whatever happens below, the limit goes before the process is stopped.
        self.addCleanup(lambda: orvane.alive() and prlimit_fsize(pid, "unlimited"))
        focus_path = os.path.join(orvane.sandbox.dev_data, "focus-timer.json")
        focus = read_json(focus_path)
        self.assertIsNone(focus["state"])
        mark = events.settle()

        # No file of Orvane's may grow past 0 bytes from here on. A one-minute focus session
        # that ran to plan and ended a moment ago appears in the ledger (as another computer
        # sharing the folder would write it): the folder watch wakes the loop, which reads it
        # without writing and fails to write the break.
        prlimit_fsize(pid, 0)
        end = now_ms() - 1_000
        start = end - 60_000
        date = local_date(end)
        focus["sessions"][str(start)] = {"type": "focus", "minutes": 1, "creditedMinutes": 1,
                                         "end": end, "date": date}
        focus["days"][date] = {"count": 0, "minutes": 1}
        replace_json(focus_path, focus)

        failed = events.wait_for("orvane://error", since=mark, timeout=30)
        self.assertEqual(failed.data, '{"file":"auto-cycle","message":"File too large"}')
        # The page's next event tells it to read the snapshot again.
        at = mark + events.since(mark).index(failed) + 1
        changed = events.wait_for("orvane://changed", since=at, timeout=30)
        between = events.since(at)[:events.since(at).index(changed)]
        self.assertEqual([e for e in between if e.name.startswith("orvane://")], [])
        # SIGXFSZ did not end it: the write failed and was reported.
        self.assertTrue(orvane.alive(), orvane.stderr)
        snapshot = orvane.snapshot()
        self.assertEqual(runtime_issues(snapshot),
                         [{"file": "runtime:auto-cycle", "message": "File too large"}])
        self.assertIsNone(snapshot["focus"]["state"])
        self.assertEqual(read_json(focus_path), focus)

        # The limit lifted and the folder touched again: the loop's next refresh, still within
        # the window, starts the break and clears the problem.
        prlimit_fsize(pid, "unlimited")
        mark = events.mark()
        replace_json(focus_path, focus)
        # The problem is cleared once the write is done: poll for both.
        snapshot = wait_until(
            lambda: (lambda s: s if s["focus"]["state"] and not runtime_issues(s) else None)(
                orvane.snapshot()),
            timeout=30, message="the break, and the problem cleared")
        state = snapshot["focus"]["state"]
        self.assertEqual((state["type"], state["minutes"]), ("break", 5), state)
        self.assertLessEqual(state["start"], end + WINDOW_MS)
        events.wait_for("orvane://changed", since=mark, timeout=30)
        self.assertEqual(events.since(mark, "orvane://error"), [])
        self.assertEqual(read_json(focus_path)["state"], state)


if __name__ == "__main__":
    unittest.main()
