"""The timed feature alerts on the real binary: hourly chime, check-ins, streak saver and
movement nudges.

Each scene runs its own process in a zone chosen from the current time so that the instant a
test needs (a full hour, a check-in or nudge minute, the streak warning) falls a few seconds
ahead. Scenes of one test share that instant and run side by side. Only the lateness test waits
minutes, and the zone-change test up to one minute.
"""

import calendar
import copy
import datetime
import json
import math
import os
import shutil
import signal
import struct
import subprocess
import threading
import time
import unittest

from orvane_process import BINARY, Orvane, OrvaneTestCase, read_bytes, wait_until

LEAD = 6.0          # seconds from arranging a scene to its due instant
QUIET = 3.0         # how long past the due instant we watch for what must not come
SEEN_WITHIN = 15.0  # generous: how long a due notification may take to show

NOTIFICATION = "platform://notification"
TASKS = ["Read a chapter", "Sketch a scene", "Take a walk", "Water the plants", "Stretch"]
NUDGE_TEXTS = [
    "Roll your shoulders and look away from the screen.",
    "A glass of water and a few deep breaths.",
    "Walk to the window and back.",
    "Reach up high, then touch your toes.",
    "Take a short lap around the room.",
    "Shake out your hands and wrists.",
    "Stretch your neck and straighten your back.",
    "Two minutes on your feet is plenty.",
]
# Everything timed off, so that a scene shows only what it switches on. The sleep module also
# carries the loop's own bedtime alerts, which a scene wants only where it says so.
ALL_OFF = {
    "sleep": False,
    "hourlyChime": {"enabled": False},
    "checkIns": {"enabled": False},
    "streakSaver": {"enabled": False},
    "movementNudges": {"enabled": False},
    "awayDetection": {"enabled": False},
}
NO_QUIET = {"quietStart": "00:00", "quietEnd": "00:00"}


def shown(title, body="", sound=None):
    return {"title": title, "body": body, "sound": sound}


def chime(label, body="", sound="Glass"):
    return shown("It's " + label, body, sound)


def nudge_text(due, interval):
    return NUDGE_TEXTS[(due * 1000 // 60_000 // interval) % 8]


def merged(base, changes):
    out = copy.deepcopy(base)
    for key, value in changes.items():
        if isinstance(value, dict) and isinstance(out.get(key), dict):
            out[key] = merged(out[key], value)
        else:
            out[key] = copy.deepcopy(value)
    return out


# ---- Zones and instants ----

def due_in(lead=LEAD):
    """A whole UTC second about `lead` seconds ahead, never on a whole minute: the zones made
    for it then carry seconds in their offsets, off the quarter-hour grid."""
    due = math.ceil(time.time() + lead)
    return due + 1 if due % 60 == 0 else due


def seconds_of(wall):
    parts = [int(p) for p in wall.split(":")] + [0]
    return parts[0] * 3600 + parts[1] * 60 + parts[2]


def offset_for(instant, wall):
    """Seconds east of UTC at which the clock reads `wall` ("HH:MM[:SS]") at `instant`."""
    east = (seconds_of(wall) - instant) % 86400
    return east - 86400 if east > 43200 else east


def posix_offset(seconds_west):
    sign = "-" if seconds_west < 0 else "+"
    hours, rest = divmod(abs(seconds_west), 3600)
    return "%s%02d:%02d:%02d" % (sign, hours, rest // 60, rest % 60)


def fixed_zone(east):
    # POSIX counts west of Greenwich as positive.
    return "ORV" + posix_offset(-east)


def zone_reading_at(instant, wall):
    return fixed_zone(offset_for(instant, wall))


def spring_forward_zone(instant):
    """A zone whose clocks jump from 02:00:00 to 03:00:00 exactly at `instant`.

    The C library places a rule's day number in the UTC year of the instant, so the standard
    offset is chosen to keep the local date at the jump equal to the UTC date."""
    utc = datetime.datetime.fromtimestamp(instant, datetime.timezone.utc)
    west = (instant % 86400) - 2 * 3600
    day = utc.timetuple().tm_yday - 1  # zero-based, leap days counted
    days_in_year = 366 if calendar.isleap(utc.year) else 365
    # Summer time lasts a few days; past the year's end the rule wraps round.
    back = (day + 3) % days_in_year
    return "ORV%sORD,%d/02:00:00,%d/02:00:00" % (posix_offset(west), day, back)


def clock_reading(tz, instant):
    """The C library's local reading of a whole-second instant in `tz`."""
    out = subprocess.run(["date", "-d", "@%d" % instant, "+%Y-%m-%d %H:%M:%S"],
                         env={"TZ": tz, "PATH": os.environ.get("PATH", "/usr/bin:/bin")},
                         capture_output=True, text=True, check=True).stdout.strip()
    return datetime.datetime.strptime(out, "%Y-%m-%d %H:%M:%S")


def iso(day):
    return day.strftime("%Y-%m-%d")


# ---- Data folder content ----

def settings_for(today, sections=None):
    """Settings with a five-task list started ten days ago and a countdown 12 days from its
    end; `sections` are merged over them."""
    record = {
        "schemaVersion": 1,
        "countdown": {"startDate": iso(today - datetime.timedelta(days=30)),
                      "endDate": iso(today + datetime.timedelta(days=12)),
                      "title": "Garden opening"},
        "habits": {"startDate": iso(today - datetime.timedelta(days=10)), "endDate": "",
                   "title": "Daily Tasks", "logId": "Daily_Tasks", "tasks": TASKS,
                   "archivedTasks": [], "dayCompleteMin": 1},
    }
    return merged(record, sections or {})


def streak_log(today, today_done=("Take a walk",), yesterday=None):
    """A daily log with three complete days (two tasks each) before today and an incomplete
    one before those."""
    day = lambda n: iso(today - datetime.timedelta(days=n))
    log = {day(4): ["Read a chapter"]}
    for n in (3, 2, 1):
        log[day(n)] = ["Read a chapter", "Take a walk"]
    if yesterday is not None:
        log[day(1)] = list(yesterday)
    log[iso(today)] = list(today_done)
    return log


STREAK_SETTINGS = {"habits": {"dayCompleteMin": 2}}
STREAK_WARNING = shown("Streak at risk", "Your 3-day streak ends tonight \u00b7 1 task left")


def write_json(path, record):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(record, f, ensure_ascii=False, indent=2)


def write_preferences(box, features):
    # Written before start, so the current feature version: else opening switches the check-ins
    # and the streak saver on.
    box.write_preferences({"dataFolder": box.dev_data, "realData": False,
                           "launchAtLogin": False, "hideDock": False,
                           "globalShortcut": "CommandOrControl+Shift+F",
                           "featuresVersion": 2, "setupDone": True, "features": features})


def replace_file(path, data):
    # As editors and sync services save: a whole new file moved over the old one.
    temporary = os.path.join(os.path.dirname(path), ".edit-in-progress")
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def sleep_until(instant):
    left = instant - time.time()
    if left > 0:
        time.sleep(left)


# ---- One process arranged around one instant ----

class Scene:
    """One Orvane process whose local clock reads `wall` at the UTC second `due`.

    Its preferences are written before start with every timed feature off except those in
    `features`. The data folder gets `settings` merged over those of `settings_for`, the
    daily log `daily_log(today)` and the focus file `focus`."""

    def __init__(self, test, label, due, wall, tz=None, features=None, settings=None,
                 daily_log=None, focus=None):
        self.test = test
        self.label = label
        self.due = due
        self.wall = wall
        self.tz = tz or zone_reading_at(due, wall)
        local = clock_reading(self.tz, due)
        # The test's own arithmetic, checked against the C library.
        test.assertEqual(local.strftime("%H:%M"), wall, self.tz)
        test.assertEqual(local.second, 0, self.tz)
        self.today = local.date()

        box = test.sandbox()
        box.extra_env["TZ"] = self.tz
        os.makedirs(box.dev_data)
        with open(os.path.join(box.dev_data, ".orvane-starter"), "wb") as f:
            f.write(b"blank start\n")
        write_preferences(box, merged(ALL_OFF, features or {}))
        self.settings_path = os.path.join(box.dev_data, "orvane-settings.json")
        self.log_path = os.path.join(box.dev_data, "daily-log-Daily_Tasks.json")
        write_json(self.settings_path, settings_for(self.today, settings))
        if daily_log is not None:
            write_json(self.log_path, daily_log(self.today))
        if focus is not None:
            write_json(os.path.join(box.dev_data, "focus-timer.json"), focus)
        self.orvane = test.start(sandbox=box)
        self.events = self.orvane.events()

    # ---- arranging ----

    def instant(self, wall):
        """The UTC second at which the clock reads `wall` on the due instant's date (the zone
        has a fixed offset)."""
        return self.due + seconds_of(wall) - seconds_of(self.wall)

    def switch_on(self, **features):
        record = self.orvane.snapshot()["preferences"]
        record["features"] = merged(record["features"], features)
        response = self.orvane.ipc("set_preferences", {"preferences": record})
        self.test.assertEqual(response.status, 200, response)

    def mutate(self, operation):
        response = self.orvane.mutate(operation)
        self.test.assertEqual(response.status, 200, (self.label, operation, response))
        return response

    def log_wake(self, wall):
        self.mutate({"kind": "log_sleep", "entry": "wake",
                     "timestamp": self.instant(wall) * 1000})

    def tick(self, task, done=True):
        self.mutate({"kind": "set_task", "date": iso(self.today), "task": task, "done": done})

    def ready(self):
        """Checks that arranging ended before the due instant (else the scene proves nothing)."""
        if time.time() > self.due - 0.5:
            raise AssertionError("%s: arranging ran past the due instant; raise LEAD"
                                 % self.label)

    # ---- watching ----

    def shown(self):
        return [event.payload for event in self.events.since(0, NOTIFICATION)]

    def notifications(self):
        return self.orvane.state()["notifications"]

    def expect(self, expected, quiet_until=None):
        """Waits for `expected` to show, then until `quiet_until` (the due instant plus QUIET
        by default) for anything more; both the events and the platform state must hold
        exactly `expected`, in order."""
        if expected:
            wait_until(lambda: len(self.shown()) >= len(expected),
                       timeout=max(self.due - time.time(), 0) + SEEN_WITHIN,
                       message="%s: %d notification(s)" % (self.label, len(expected)))
        sleep_until(quiet_until if quiet_until is not None else self.due + QUIET)
        self.test.assertEqual(self.shown(), expected, self.label)
        self.test.assertEqual(self.notifications(), expected, self.label)


class FeatureAlertsTestCase(OrvaneTestCase):
    def check(self, scenes_and_expected):
        for scene, expected in scenes_and_expected:
            with self.subTest(scene.label):
                scene.expect(expected)


# ---- The texts ----

class Texts(FeatureAlertsTestCase):
    def test_each_feature_switched_on_shows_its_texts_once(self):
        due = due_in(LEAD + 2)
        cases = []

        def case(label, wall, switch_on, expected, wake=None, **scene):
            cases.append((Scene(self, label, due, wall, **scene), switch_on, wake, expected))

        # Hourly chime: the sleep module's default day runs 08:00 to 00:00.
        case("chime with sound", "09:00", {"sleep": True, "hourlyChime": {"enabled": True}},
             [chime("9 am", "15h 0m until bed", "Glass")])
        case("silent chime", "16:00",
             {"sleep": True, "hourlyChime": {"enabled": True, "sound": False}},
             [chime("4 pm", "8h 0m until bed", None)])
        case("chime, sleep module off", "12:00", {"hourlyChime": {"enabled": True}},
             [chime("12 pm", "")])
        case("chime under an hour before bed", "23:00",
             {"sleep": True, "hourlyChime": dict(NO_QUIET, enabled=True)},
             [chime("11 pm", "45m until bed")],
             settings={"sleep": {"awakeHours": 15.75}})
        case("chime past bedtime", "23:00",
             {"sleep": True, "hourlyChime": dict(NO_QUIET, enabled=True)},
             [chime("11 pm", "Past bedtime")], wake="06:00")
        # Check-ins.
        case("morning check-in", "07:30",
             {"checkIns": {"enabled": True, "morningTime": "07:30"}},
             [shown("Plan your day", "5 tasks today \u00b7 12 days left")])
        case("morning check-in, habits and countdown off", "07:30",
             {"habits": False, "countdown": False,
              "checkIns": {"enabled": True, "morningTime": "07:30"}},
             [shown("Plan your day", "Take a minute to plan the day ahead.")])
        case("evening check-in, four left", "19:45",
             {"checkIns": {"enabled": True, "eveningTime": "19:45"}},
             [shown("4 tasks left today", "Still to do: Read a chapter, Sketch a scene, "
                                          "Water the plants and 1 more")],
             daily_log=lambda today: {iso(today): ["Take a walk"]})
        # A subtask's key does not make its task done.
        case("evening check-in, one left", "19:45",
             {"checkIns": {"enabled": True, "eveningTime": "19:45"}},
             [shown("1 task left today", "Still to do: Stretch")],
             daily_log=lambda today: {iso(today): TASKS[:4] + ["Stretch \u203a Neck"]})
        # Streak saver: awake from 07:00 for 16 h, warned 90 minutes before 23:00.
        case("streak saver", "21:30",
             {"streakSaver": {"enabled": True, "minutesBeforeBed": 90}}, [STREAK_WARNING],
             wake="07:00", settings=STREAK_SETTINGS, daily_log=streak_log)
        # Movement nudges, also in a window that runs past midnight.
        case("nudge", "14:10",
             {"movementNudges": {"enabled": True, "intervalMinutes": 30,
                                 "activeStart": "14:10", "activeEnd": "18:00"}},
             [shown("Stand up and stretch", nudge_text(due, 30))])
        case("nudge after midnight", "00:00",
             {"movementNudges": {"enabled": True, "intervalMinutes": 20,
                                 "activeStart": "23:20", "activeEnd": "01:00"}},
             [shown("Stand up and stretch", nudge_text(due, 20))])

        for scene, switch_on, wake, _ in cases:
            if wake:
                scene.log_wake(wake)
            scene.switch_on(**switch_on)
        for scene, *_ in cases:
            scene.ready()
        self.check([(scene, expected) for scene, _, _, expected in cases])
        # The event carries the three keys, in order, with null for no sound.
        nudge = next(scene for scene, *_ in cases if scene.label == "nudge")
        self.assertEqual(nudge.events.since(0, NOTIFICATION)[0].data,
                         json.dumps(shown("Stand up and stretch", nudge_text(due, 30)),
                                    separators=(",", ":")))

    def test_a_task_ticked_twice_counts_once_for_the_streak(self):
        due = due_in()
        streak = {"streakSaver": {"enabled": True, "minutesBeforeBed": 90}}
        twice_today = Scene(self, "today's task ticked twice", due, "21:30", features=streak,
                            settings=STREAK_SETTINGS,
                            daily_log=lambda today: streak_log(
                                today, today_done=["Take a walk", "Take a walk"]))
        twice_yesterday = Scene(self, "yesterday's task ticked twice", due, "21:30",
                                features=streak, settings=STREAK_SETTINGS,
                                daily_log=lambda today: streak_log(
                                    today, yesterday=["Read a chapter", "Read a chapter"]))
        for scene in (twice_today, twice_yesterday):
            scene.log_wake("07:00")
            scene.ready()
        # One task done today, so still one to go; yesterday incomplete, so no streak.
        self.check([(twice_today, [STREAK_WARNING]), (twice_yesterday, [])])


# ---- When a chime falls ----

class ChimeHours(FeatureAlertsTestCase):
    def test_quiet_hours_across_midnight(self):
        due = due_in()
        quiet = {"hourlyChime": {"enabled": True, "quietStart": "23:00", "quietEnd": "01:00"}}
        table = [("22:00", [chime("10 pm")]),
                 ("23:00", []),  # the start minute is quiet
                 ("00:00", []),
                 ("01:00", [chime("1 am")])]  # the end minute is not
        scenes = [(Scene(self, "chime at " + wall, due, wall, features=quiet), expected)
                  for wall, expected in table]
        for scene, _ in scenes:
            scene.ready()
        self.check(scenes)

    def test_a_skipped_hour_chimes_at_three_and_never_at_two(self):
        due = due_in()
        tz = spring_forward_zone(due)
        # The zone's own arithmetic, checked against the C library: 01:59:59, then 03:00:00.
        self.assertEqual(clock_reading(tz, due - 1).strftime("%H:%M:%S"), "01:59:59", tz)
        scene = Scene(self, "spring forward", due, "03:00", tz=tz,
                      features={"hourlyChime": dict(NO_QUIET, enabled=True)})
        scene.ready()
        scene.expect([chime("3 am")])


# ---- Changes around the due instant ----

def evening_one_left(today):
    return {iso(today): TASKS[:4]}


class ChangesBeforeTheDueTime(FeatureAlertsTestCase):
    def test_a_change_seconds_before_the_due_time_leaves_nothing_to_show(self):
        due = due_in()
        streak = {"streakSaver": {"enabled": True, "minutesBeforeBed": 90}}
        scenes = [
            (Scene(self, "chime switched off", due, "12:00",
                   features={"hourlyChime": {"enabled": True}}),
             lambda s: s.switch_on(hourlyChime={"enabled": False})),
            (Scene(self, "last task ticked before the evening check-in", due, "19:45",
                   features={"checkIns": {"enabled": True, "eveningTime": "19:45"}},
                   daily_log=evening_one_left),
             lambda s: s.tick("Stretch")),
            (Scene(self, "second task ticked before the streak warning", due, "21:30",
                   features=streak, settings=STREAK_SETTINGS, daily_log=streak_log),
             lambda s: s.tick("Read a chapter")),
            (Scene(self, "focus timer started before the nudge", due, "14:10",
                   features={"movementNudges": {"enabled": True, "intervalMinutes": 30,
                                                "activeStart": "14:10",
                                                "activeEnd": "18:00"}}),
             lambda s: s.mutate({"kind": "start_timer", "timerType": "focus",
                                 "minutes": 25})),
        ]
        scenes[2][0].log_wake("07:00")
        sleep_until(due - 2)
        for scene, change in scenes:
            change(scene)
        for scene, _ in scenes:
            scene.ready()
        self.check([(scene, []) for scene, _ in scenes])


class ChangesAroundTheDueTime(FeatureAlertsTestCase):
    def test_repeated_saves_and_rewrites_around_the_due_time_show_one_notification(self):
        due = due_in()
        saves = Scene(self, "preferences saved again and again", due, "12:00",
                      features={"hourlyChime": {"enabled": True}})
        rewrites = Scene(self, "data files rewritten again and again", due, "19:45",
                         features={"checkIns": {"enabled": True, "eveningTime": "19:45"}},
                         daily_log=evening_one_left)
        ticks = Scene(self, "another task ticked on and off", due, "14:10",
                      features={"movementNudges": {"enabled": True, "intervalMinutes": 30,
                                                   "activeStart": "14:10",
                                                   "activeEnd": "18:00"}})
        for scene in (saves, rewrites, ticks):
            scene.ready()

        failures = []
        saved = {path: read_bytes(path) for path in (rewrites.settings_path, rewrites.log_path)}

        def save_preferences(n):
            record = saves.orvane.snapshot()["preferences"]
            # Each save differs a little, and none moves the noon chime.
            record["features"]["hourlyChime"]["quietStart"] = "22:%02d" % (n % 60)
            response = saves.orvane.ipc("set_preferences", {"preferences": record})
            if response.status != 200:
                failures.append(("set_preferences", response))

        def rewrite_files(n):
            for path, data in saved.items():
                replace_file(path, data)

        def tick_task(n):
            response = ticks.orvane.mutate({"kind": "set_task", "date": iso(ticks.today),
                                            "task": "Take a walk", "done": n % 2 == 0})
            if response.status != 200:
                failures.append(("set_task", response))

        def hammer(action):
            # From two seconds before the due instant to two after it.
            sleep_until(due - 2)
            n = 0
            while time.time() < due + 2:
                action(n)
                n += 1
                time.sleep(0.1)

        marks = [scene.events.mark() for scene in (saves, rewrites, ticks)]
        threads = [threading.Thread(target=hammer, args=(action,))
                   for action in (save_preferences, rewrite_files, tick_task)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [])
        # Each kind of change reached the loop, again and again.
        for scene, mark in zip((saves, rewrites, ticks), marks):
            self.assertGreaterEqual(len(scene.events.since(mark, "orvane://changed")), 2,
                                    scene.label)
        self.check([
            (saves, [chime("12 pm")]),
            (rewrites, [shown("1 task left today", "Still to do: Stretch")]),
            (ticks, [shown("Stand up and stretch", nudge_text(due, 30))]),
        ])


# ---- Order of one instant ----

class OneInstant(FeatureAlertsTestCase):
    def test_alerts_due_together_come_in_order(self):
        due = due_in()
        # A focus timer of one minute that runs out at the due instant.
        focus = {"state": {"type": "focus", "minutes": 1, "start": (due - 60) * 1000,
                           "end": due * 1000},
                 "days": {}, "sessions": {}, "baseline": {}}
        scene = Scene(self, "everything at 20:00", due, "20:00", focus=focus,
                      settings=STREAK_SETTINGS, daily_log=streak_log,
                      features={"sleep": True,
                                "hourlyChime": {"enabled": True},
                                "checkIns": {"enabled": True, "morningTime": "20:00",
                                             "eveningTime": "20:00"},
                                # Awake from 07:00 for 16 h: warned three hours before 23:00,
                                # still before the wind-down that ends the nudges.
                                "streakSaver": {"enabled": True, "minutesBeforeBed": 180},
                                "movementNudges": {"enabled": True, "intervalMinutes": 60,
                                                   "activeStart": "20:00",
                                                   "activeEnd": "23:00"}})
        scene.log_wake("07:00")
        scene.ready()
        scene.expect([
            shown("Focus session done", "Nice work. Take a break."),
            chime("8 pm", "3h 0m until bed"),
            shown("Plan your day", "5 tasks today \u00b7 12 days left"),
            shown("4 tasks left today",
                  "Still to do: Read a chapter, Sketch a scene, Water the plants and 1 more"),
            STREAK_WARNING,
            shown("Stand up and stretch", nudge_text(due, 60)),
        ])


# ---- Lateness ----

class Lateness(FeatureAlertsTestCase):
    """The one slow test: processes stopped across the due instant for minutes."""

    def stopped_scene(self, label, due):
        scene = Scene(self, label, due, "12:00", features={"hourlyChime": {"enabled": True}})
        pid = scene.orvane.proc.pid
        # Cleanups run last first: a process a failed test left stopped is resumed before it
        # is asked to end.
        self.addCleanup(lambda: scene.orvane.alive() and os.kill(pid, signal.SIGCONT))
        return scene

    def test_a_stopped_process_shows_a_chime_60_s_late_once_and_none_130_s_late(self):
        due = due_in()
        late = self.stopped_scene("resumed 60 s after the chime", due)
        too_late = self.stopped_scene("resumed 130 s after the chime", due)
        # The loop's own alert, due while stopped, knows no lateness limit.
        too_late.mutate({"kind": "start_timer", "timerType": "focus", "minutes": 1})
        timer_end = too_late.orvane.snapshot()["focus"]["state"]["end"] / 1000
        for scene in (late, too_late):
            scene.ready()
        sleep_until(due - 2)
        for scene in (late, too_late):
            os.kill(scene.orvane.proc.pid, signal.SIGSTOP)
        self.assertLess(timer_end, due + 120)

        sleep_until(due + 60)
        os.kill(late.orvane.proc.pid, signal.SIGCONT)
        resumed = time.time()
        with self.subTest(late.label):
            late.expect([chime("12 pm")], quiet_until=resumed + QUIET)

        sleep_until(due + 130)
        os.kill(too_late.orvane.proc.pid, signal.SIGCONT)
        with self.subTest(too_late.label):
            done = shown("Focus session done", "Nice work. Take a break.")
            wait_until(lambda: too_late.shown(), timeout=SEEN_WITHIN,
                       message="the timer's notification after resuming")
            too_late.expect([done], quiet_until=time.time() + QUIET)


# ---- Zone change while running ----

def tzif(east, abbreviation="ORV"):
    """A compiled zone file (version 2) with one fixed offset and no transitions."""
    names = abbreviation.encode("ascii") + b"\0"

    def block():
        header = b"TZif2" + b"\0" * 15 + struct.pack(">6l", 0, 0, 0, 0, 1, len(names))
        return header + struct.pack(">lBB", east, 0, 0) + names

    return block() + block() + b"\n" + fixed_zone(east).encode("ascii") + b"\n"


class ZoneChange(OrvaneTestCase):
    """With TZ unset the system zone is read again while running: a file bound over
    /etc/localtime in a private mount namespace stands in for the system's zone."""

    MOUNT = 'zone=$1; shift; mount --bind "$zone" /etc/localtime && exec "$@"'

    def namespace_command(self):
        unshare = shutil.which("unshare")
        if unshare is None:
            self.skipTest("no unshare command: cannot make a private mount namespace")
        if not os.path.exists("/etc/localtime"):
            self.skipTest("no /etc/localtime to bind a zone file over")
        command = [unshare, "-m" if os.geteuid() == 0 else "-rm", "sh", "-c", self.MOUNT, "sh"]
        probe_zone = os.path.join(self.sandbox().root, "probe")
        with open(probe_zone, "wb") as f:
            f.write(tzif(3600))
        probe = subprocess.run(command + [probe_zone, "date", "+%z"], capture_output=True,
                               text=True, env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
        if probe.returncode != 0 or probe.stdout.strip() != "+0100":
            self.skipTest("cannot bind a zone file over /etc/localtime in a private mount "
                          "namespace here (%s): %s"
                          % (" ".join(command[:2]), (probe.stderr or probe.stdout).strip()))
        return command

    def test_rewriting_the_system_zone_moves_the_next_chime(self):
        command = self.namespace_command()
        # The loop reads everything again at each new UTC minute; the chimes fall just after
        # the next one: the old zone's at 20 s past, the new zone's at 6 s past.
        minute = math.ceil((time.time() + 5) / 60) * 60
        old_zone, new_zone = offset_for(minute + 20, "15:00"), offset_for(minute + 6, "10:00")

        box = self.sandbox()
        zone_file = os.path.join(box.root, "localtime")
        with open(zone_file, "wb") as f:
            f.write(tzif(old_zone))
        an_hour_ago = time.time() - 3600
        os.utime(zone_file, (an_hour_ago, an_hour_ago))
        write_preferences(box, merged(ALL_OFF, {"hourlyChime": dict(NO_QUIET, enabled=True)}))
        orvane = Orvane(sandbox=box, binary=command[0],
                        args=command[1:] + [zone_file, BINARY, "--headless", "--port", "0"],
                        env=box.env(TZ=None))
        self.addCleanup(orvane.close)
        orvane.wait_started()
        events = orvane.events()
        orvane.wait_for_menu()  # the loop has run, in the old zone

        # Rewritten in place, as a package update or a zone tool may: same file, new time.
        with open(zone_file, "r+b") as f:
            f.write(tzif(new_zone))
            f.truncate()
        if time.time() > minute - 0.5:
            raise AssertionError("the zone file was rewritten after the minute began")

        sleep_until(minute + 20 + QUIET)
        expected = [chime("10 am")]
        self.assertEqual([e.payload for e in events.since(0, NOTIFICATION)], expected)
        self.assertEqual(orvane.state()["notifications"], expected)


if __name__ == "__main__":
    unittest.main()
