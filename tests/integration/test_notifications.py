"""One notification for a focus timer that runs out, none for one stopped early.

The one slow test of the suite: it waits for a real one-minute timer to end.
"""

import unittest

from orvane_process import OrvaneTestCase

DONE_TITLE = "Focus session done"
DONE_BODY = "Nice work. Take a break."


def start(minutes):
    return {"kind": "start_timer", "timerType": "focus", "minutes": minutes}


class TimerNotifications(OrvaneTestCase):
    def test_an_ending_timer_notifies_once_and_a_stopped_one_never(self):
        orvane = self.start()
        events = orvane.events()
        # Timer A is stopped at once; timer B runs out a moment after A would have.
        self.assertEqual(orvane.mutate(start(1)).status, 200)
        stopped = orvane.snapshot()["focus"]["state"]
        self.assertEqual(orvane.mutate({"kind": "stop_timer"}).status, 200)
        self.assertEqual(orvane.mutate(start(1)).status, 200)
        running = orvane.snapshot()["focus"]["state"]
        self.assertNotEqual(running["start"], stopped["start"])
        self.assertGreaterEqual(running["end"], stopped["end"])

        shown = events.wait_for("platform://notification",
                                predicate=lambda e: e.payload.get("title") == DONE_TITLE,
                                timeout=100)
        self.assertEqual(shown.data, '{"title":"%s","body":"%s","sound":null}'
                         % (DONE_TITLE, DONE_BODY))
        # Later passes must not show it again.
        mark = events.mark()
        events.expect_none("platform://notification", since=mark, within=3.0,
                           predicate=lambda e: e.payload.get("title") == DONE_TITLE)
        notifications = [n for n in orvane.state()["notifications"] if n["title"] == DONE_TITLE]
        self.assertEqual(notifications, [{"title": DONE_TITLE, "body": DONE_BODY,
                                          "sound": None}])
        self.assertEqual(len([e for e in events.since(0, "platform://notification")
                              if e.payload.get("title") == DONE_TITLE]), 1)


if __name__ == "__main__":
    unittest.main()
