"""The deadline radar on the real binary, reading a real calendar store (evolution-data-server)
on a private session bus of the test's own (eds_sandbox.py): no test reads the user's calendars.

Each class shares one store and, where it can, one Orvane process; the store's data files are
written before the store starts, later changes go through libecal (tests/tools/calendar_edit.py).
The expected instants come from the C library (`date`) in the process's own zone, so floating
times follow the POSIX zone's rules exactly as the program must.
"""

import datetime
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import zoneinfo

import eds_sandbox
from eds_sandbox import EdsBus, calendar_text
from orvane_process import BINARY, Orvane, OrvaneTestCase, Sandbox, wait_until
from standin_bus import BUS_CONFIG
from test_feature_alerts import clock_reading, due_in, zone_reading_at

MISSING = eds_sandbox.missing()
MODULE = "orvane-calendar-eds.so"
# A build without the calendar library has no module: the store is then "unsupported".
if not MISSING and not os.path.exists(os.path.join(os.path.dirname(BINARY), MODULE)):
    MISSING = "this build has no calendar module beside the binary"

SUPPORTED = {"supported": True, "events": "fullAccess", "reminders": "fullAccess",
             "google": False, "googleSupported": True}
UNSUPPORTED = {"supported": False, "events": "unsupported", "reminders": "unsupported",
               "google": False, "googleSupported": True}
ON_THIS_COMPUTER = "On This Computer"
BUILT_IN_CALENDARS = [{"title": "Birthdays & Anniversaries", "account": "Contacts"},
                      {"title": "Personal", "account": ON_THIS_COMPUTER}]
BUILT_IN_TASK_LISTS = [{"title": "Personal", "account": ON_THIS_COMPUTER}]

RADAR = "orvane://radar"
CHANGED = "orvane://changed"
NOTIFICATION = "platform://notification"
CHANGE_SEEN_WITHIN = 20.0  # generous: the store's signal, the radar's pause and its refresh
STOPPED_FETCH_TIMEOUT = 120.0  # the fetch's own deadline is 40 s


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def ordered(value):
    """`value` in the form of Response.json(ordered=True): objects as lists of pairs."""
    if isinstance(value, dict):
        return [(k, ordered(v)) for k, v in value.items()]
    if isinstance(value, list):
        return [ordered(v) for v in value]
    return value


def threads_of(pid):
    names = []
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid), encoding="utf-8") as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return names


def maps_module(pid):
    with open("/proc/%d/maps" % pid, encoding="utf-8", errors="replace") as f:
        return MODULE in f.read()


# ---- Local times by the C library ----

def local_ms(tz, day, clock="00:00:00"):
    """Unix ms of the local time `clock` on `day` in `tz`, or None when it does not exist."""
    out = subprocess.run(["date", "-d", "%s %s" % (day.isoformat(), clock), "+%s"],
                         env={"TZ": tz, "PATH": os.environ.get("PATH", "/usr/bin:/bin")},
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None
    seconds = int(out.stdout.strip())
    # `date` accepts some times in a gap by moving them; a time that reads back differently
    # does not exist.
    if clock_reading(tz, seconds).strftime("%H:%M:%S") != clock:
        return None
    return seconds * 1000


def day_start_ms(tz, day):
    """The first of 00:00, 01:00, 02:00, 03:00 of `day` that exists."""
    for hour in range(4):
        found = local_ms(tz, day, "%02d:00:00" % hour)
        if found is not None:
            return found
    raise AssertionError("no start for %s in %s" % (day, tz))


def utc_ms(day, clock):
    moment = datetime.datetime.combine(day, datetime.time.fromisoformat(clock),
                                       datetime.timezone.utc)
    return int(moment.timestamp()) * 1000


def zoned_ms(zone, day, clock):
    moment = datetime.datetime.combine(day, datetime.time.fromisoformat(clock),
                                       zoneinfo.ZoneInfo(zone))
    return int(moment.timestamp()) * 1000


def ical_date(day):
    return day.strftime("%Y%m%d")


def ical_utc(day, clock):
    return "%sT%sZ" % (ical_date(day), clock.replace(":", ""))


def ical_local(day, clock):
    return "%sT%s" % (ical_date(day), clock.replace(":", ""))


def iso_local(day, clock):
    return "%sT%s" % (day.isoformat(), clock)


def spring_zone():
    """A POSIX zone with summer time whose local clock reads about noon now, and whose clocks
    jump from 00:00 to 01:00 at the start of the day 20 days ahead (its midnight does not
    exist; every floating time after it is an hour nearer UTC)."""
    utc = datetime.datetime.now(datetime.timezone.utc)
    west = utc.hour - 12
    if west < -11:
        west += 24
    probe = "ORV%+d" % west
    today = clock_reading(probe, int(utc.timestamp())).date()
    jump = today + datetime.timedelta(days=20)
    first = jump.timetuple().tm_yday - 1  # zero-based, leap days counted
    last = (first + 150) % 365
    return "ORV%+dORD%+d,%d/0,%d/0" % (west, west - 1, first, last), today, jump


def event(uid, summary, *lines):
    return "\n".join(["BEGIN:VEVENT", "UID:" + uid, "DTSTAMP:20260101T000000Z",
                      "SUMMARY:" + summary] + list(lines) + ["END:VEVENT"])


def task(uid, summary, *lines):
    return "\n".join(["BEGIN:VTODO", "UID:" + uid, "DTSTAMP:20260101T000000Z",
                      "SUMMARY:" + summary] + list(lines) + ["END:VTODO"])


OFFICE_TIME = """BEGIN:VTIMEZONE
TZID:Office Time
BEGIN:STANDARD
DTSTART:19700101T000000
TZOFFSETFROM:+0530
TZOFFSETTO:+0530
TZNAME:OT
END:STANDARD
END:VTIMEZONE"""


def item(source_uid, uid, title, date, end=None, all_day=False, source="", kind="event"):
    record = {"id": "%s/%s:%d" % (source_uid, uid, date), "title": title, "date": date}
    if kind == "event":
        record["end"] = end
    record.update({"allDay": all_day, "source": source, "kind": kind})
    return record


def radar_order(items):
    return sorted(items, key=lambda i: (i["date"], i["title"].encode(), i["kind"]))


def preferences_record(radar=None, tray_display=None, data_folder=None):
    record = {"dataFolder": data_folder, "realData": False, "launchAtLogin": False,
              "hideDock": False, "globalShortcut": "CommandOrControl+Shift+F",
              "featuresVersion": 2, "setupDone": True,
              "features": {"radar": dict(radar or {})}}
    if tray_display:
        record["trayDisplay"] = tray_display
    return record


def prepared_sandbox(radar=None, tray_display=None):
    """A sandbox whose preferences, written before start, carry these radar settings."""
    box = Sandbox()
    os.makedirs(box.dev_data)
    with open(os.path.join(box.dev_data, ".orvane-starter"), "wb") as f:
        f.write(b"blank start\n")
    box.write_preferences(preferences_record(radar, tray_display, box.dev_data))
    return box


def set_radar(orvane, **settings):
    record = orvane.snapshot()["preferences"]
    record["features"]["radar"].update(settings)
    response = orvane.ipc("set_preferences", {"preferences": record})
    if response.status != 200:
        raise AssertionError("set_preferences answered %r" % response)


# ---- Shared store per class ----

class StoreTestCase(OrvaneTestCase):
    """A class with one store of its own, started from the files of `write_store` (unless
    `start_bus` is off: the class starts it itself)."""

    start_bus = True

    @classmethod
    def write_store(cls, bus):
        pass

    @classmethod
    def setUpClass(cls):
        if MISSING:
            raise unittest.SkipTest(MISSING)
        cls.bus = EdsBus()
        cls.addClassCleanup(cls.bus.cleanup)
        cls.write_store(cls.bus)
        if cls.start_bus:
            cls.bus.start()

    @classmethod
    def start_shared(cls, sandbox=None, **env):
        """One Orvane for the whole class, on this class's store."""
        box = sandbox or Sandbox()
        cls.addClassCleanup(box.cleanup)
        orvane = Orvane(sandbox=box, env=cls.bus.orvane_env(box, **env))
        cls.addClassCleanup(orvane.close)
        orvane.wait_started()
        return orvane

    def start_on_store(self, sandbox=None, **env):
        box = sandbox or self.sandbox()
        if sandbox is not None:
            self.addCleanup(box.cleanup)
        orvane = self.start(sandbox=box, env=self.bus.orvane_env(box, **env))
        return orvane


# ---- Without a calendar store ----

class Unsupported(OrvaneTestCase):
    def unanswering_socket(self, root):
        """A socket that takes connections and never says a word."""
        path = os.path.join(root, "silent-bus")
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(path)
        server.listen(16)
        self.addCleanup(server.close)
        return "unix:path=" + path

    def bus_without_services(self, root):
        config = os.path.join(root, "bus.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(BUS_CONFIG % os.path.join(root, "bare-bus"))
        proc = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                                 "--print-address=1"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                start_new_session=True)

        def stop():
            proc.terminate()
            proc.wait(10)
            proc.stdout.close()
        self.addCleanup(stop)
        return proc.stdout.readline().decode().strip()

    def test_without_a_store_the_radar_is_unsupported_and_empty(self):
        if not shutil.which("dbus-daemon"):
            self.skipTest("dbus-daemon is not installed")
        root = tempfile.mkdtemp(prefix="orvane-nobus-")
        self.addCleanup(shutil.rmtree, root, True)
        empty_runtime = os.path.join(root, "run")
        os.makedirs(empty_runtime, mode=0o700)
        cases = [
            ("no bus address", {}),
            ("no address, a runtime folder without a bus", {"XDG_RUNTIME_DIR": empty_runtime}),
            ("an address at a missing socket",
             {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(root, "gone")}),
            ("a bus that never answers",
             {"DBUS_SESSION_BUS_ADDRESS": self.unanswering_socket(root)}),
            ("a bus without service folders",
             {"DBUS_SESSION_BUS_ADDRESS": self.bus_without_services(root)}),
        ]
        for label, env in cases:
            with self.subTest(label):
                box = self.sandbox()
                orvane = self.start(sandbox=box, env=box.env(**env))
                status = orvane.ipc("radar_status")
                self.assertEqual((status.status, status.body), (200, compact(UNSUPPORTED)))
                items = orvane.call("radar_items", {"refresh": True})
                self.assertEqual(items["items"], [])
                self.assertEqual(items["status"], UNSUPPORTED)
                self.assertIsNone(items["error"])
                calendars = orvane.ipc("radar_calendars")
                self.assertEqual((calendars.status, calendars.body),
                                 (200, b'{"events":[],"reminders":[]}'))
                access = orvane.ipc("radar_request_access")
                self.assertEqual((access.status, access.body), (200, compact(UNSUPPORTED)))
                if "DBUS_SESSION_BUS_ADDRESS" not in env:
                    # Without a bus address the calendar module stays unloaded.
                    self.assertFalse(maps_module(orvane.proc.pid))


# ---- Reading every kind of item ----

class Reading(StoreTestCase):
    """One store holding every kind of time and item, read under a POSIX zone with summer time
    starting at midnight 20 days ahead."""

    @classmethod
    def write_store(cls, bus):
        cls.tz, today, jump = spring_zone()
        cls.today = today
        D = lambda n: today + datetime.timedelta(days=n)  # noqa: E731
        cls.jump = jump
        tz = cls.tz
        work, errands = [], []
        expected = []

        def ev(uid, title, lines, date=None, end=None, all_day=False):
            work.append(event(uid, title, *lines))
            if date is not None:
                expected.append(item("work", uid, title, date, end, all_day, "Work"))

        def td(uid, title, lines, date=None, all_day=False):
            errands.append(task(uid, title, *lines))
            if date is not None:
                expected.append(item("errands", uid, title, date, None, all_day, "Errands",
                                     "reminder"))

        # Timed events: UTC, a zone of the zone database, the calendar's own zone, floating
        # before and after the clock change, an unknown zone (local time).
        ev("utc", "Review", ["DTSTART:" + ical_utc(D(1), "15:00:00"),
                             "DTEND:" + ical_utc(D(1), "16:00:00")],
           utc_ms(D(1), "15:00:00"), utc_ms(D(1), "16:00:00"))
        ev("new-york", "Call New York",
           ["DTSTART;TZID=America/New_York:" + ical_local(D(2), "09:00:00"),
            "DTEND;TZID=America/New_York:" + ical_local(D(2), "10:30:00")],
           zoned_ms("America/New_York", D(2), "09:00:00"),
           zoned_ms("America/New_York", D(2), "10:30:00"))
        ev("office", "Office hours",
           ["DTSTART;TZID=Office Time:" + ical_local(D(8), "09:00:00"),
            "DTEND;TZID=Office Time:" + ical_local(D(8), "10:00:00")],
           utc_ms(D(8), "03:30:00"), utc_ms(D(8), "04:30:00"))
        ev("floating-before", "Dentist",
           ["DTSTART:" + ical_local(D(3), "10:00:00"), "DTEND:" + ical_local(D(3), "11:00:00")],
           local_ms(tz, D(3), "10:00:00"), local_ms(tz, D(3), "11:00:00"))
        ev("floating-after", "Haircut",
           ["DTSTART:" + ical_local(D(25), "10:00:00"),
            "DTEND:" + ical_local(D(25), "11:00:00")],
           local_ms(tz, D(25), "10:00:00"), local_ms(tz, D(25), "11:00:00"))
        ev("unknown-zone", "Somewhere",
           ["DTSTART;TZID=Nowhere/Special:" + ical_local(D(4), "08:00:00"),
            "DTEND;TZID=Nowhere/Special:" + ical_local(D(4), "09:00:00")],
           local_ms(tz, D(4), "08:00:00"), local_ms(tz, D(4), "09:00:00"))
        # All-day: one day, several days, no end, and the day whose midnight does not exist.
        ev("all-day", "Alpha", ["DTSTART;VALUE=DATE:" + ical_date(D(5)),
                                "DTEND;VALUE=DATE:" + ical_date(D(6))],
           day_start_ms(tz, D(5)), day_start_ms(tz, D(6)) - 1000, True)
        ev("trip", "Trip", ["DTSTART;VALUE=DATE:" + ical_date(D(-2)),
                            "DTEND;VALUE=DATE:" + ical_date(D(3))],
           day_start_ms(tz, D(-2)), day_start_ms(tz, D(3)) - 1000, True)
        ev("jump-day", "Clocks change", ["DTSTART;VALUE=DATE:" + ical_date(jump)],
           day_start_ms(tz, jump), day_start_ms(tz, jump + datetime.timedelta(days=1)) - 1000,
           True)
        # Ends: none, a duration, one before the start.
        ev("no-end", "Deadline", ["DTSTART:" + ical_utc(D(6), "12:00:00")],
           utc_ms(D(6), "12:00:00"), utc_ms(D(6), "12:00:00"))
        ev("duration", "Workshop", ["DTSTART:" + ical_utc(D(6), "13:00:00"), "DURATION:PT2H"],
           utc_ms(D(6), "13:00:00"), utc_ms(D(6), "15:00:00"))
        ev("backwards", "Backwards", ["DTSTART:" + ical_utc(D(9), "12:00:00"),
                                      "DTEND:" + ical_utc(D(9), "11:00:00")],
           utc_ms(D(9), "12:00:00"), utc_ms(D(9), "12:00:00"))
        # A title that is not UTF-8 in the file.
        ev("bad-bytes", "@BAD-BYTES@", ["DTSTART:" + ical_utc(D(10), "12:00:00"),
                                         "DTEND:" + ical_utc(D(10), "13:00:00")])
        expected.append(item("work", "bad-bytes", "Caf\ufffd \ufffd end",
                             utc_ms(D(10), "12:00:00"), utc_ms(D(10), "13:00:00"), False,
                             "Work"))
        # A timed event still running (started yesterday), one past, one beyond the window.
        ev("running", "Conference", ["DTSTART:" + ical_utc(D(-1), "09:00:00"),
                                     "DTEND:" + ical_utc(D(1), "09:00:00")],
           utc_ms(D(-1), "09:00:00"), utc_ms(D(1), "09:00:00"))
        ev("past", "Yesterday's lunch", ["DTSTART:" + ical_utc(D(-2), "12:00:00"),
                                         "DTEND:" + ical_utc(D(-2), "13:00:00")])
        ev("far", "Far away", ["DTSTART:" + ical_utc(D(70), "12:00:00"),
                               "DTEND:" + ical_utc(D(70), "13:00:00")])
        ev("cancelled", "Cancelled party", ["DTSTART:" + ical_utc(D(2), "18:00:00"),
                                            "DTEND:" + ical_utc(D(2), "19:00:00"),
                                            "STATUS:CANCELLED"])
        # A daily series: one day excluded, one moved, one cancelled.
        ev("standup", "Standup", ["DTSTART:" + ical_utc(D(1), "07:00:00"),
                                  "DTEND:" + ical_utc(D(1), "07:15:00"),
                                  "RRULE:FREQ=DAILY;COUNT=5",
                                  "EXDATE:" + ical_utc(D(2), "07:00:00")])
        work.append(event("standup", "Standup (moved)",
                          "RECURRENCE-ID:" + ical_utc(D(3), "07:00:00"),
                          "DTSTART:" + ical_utc(D(3), "09:00:00"),
                          "DTEND:" + ical_utc(D(3), "09:15:00")))
        work.append(event("standup", "Standup",
                          "RECURRENCE-ID:" + ical_utc(D(4), "07:00:00"),
                          "DTSTART:" + ical_utc(D(4), "07:00:00"),
                          "DTEND:" + ical_utc(D(4), "07:15:00"), "STATUS:CANCELLED"))
        for n, start in ((1, "07:00:00"), (5, "07:00:00")):
            expected.append(item("work", "standup", "Standup", utc_ms(D(n), start),
                                 utc_ms(D(n), start) + 15 * 60000, False, "Work"))
        expected.append(item("work", "standup", "Standup (moved)", utc_ms(D(3), "09:00:00"),
                             utc_ms(D(3), "09:15:00"), False, "Work"))

        # Series across the clock change: weekly all-day (one of its days has no midnight)
        # and daily at a floating time, until the window's end.
        ev("bin-day", "Bin day", ["DTSTART;VALUE=DATE:" + ical_date(D(6)),
                                  "DTEND;VALUE=DATE:" + ical_date(D(7)), "RRULE:FREQ=WEEKLY"])
        for n in range(6, 60, 7):
            expected.append(item("work", "bin-day", "Bin day", day_start_ms(tz, D(n)),
                                 day_start_ms(tz, D(n + 1)) - 1000, True, "Work"))
        ev("morning-run", "Morning run", ["DTSTART:" + ical_local(D(18), "06:30:00"),
                                          "DTEND:" + ical_local(D(18), "07:00:00"),
                                          "RRULE:FREQ=DAILY;COUNT=5"])
        for n in range(18, 23):
            expected.append(item("work", "morning-run", "Morning run",
                                 local_ms(tz, D(n), "06:30:00"), local_ms(tz, D(n), "07:00:00"),
                                 False, "Work"))

        # Tasks: open ones with a due date or time inside [14 days back, 60 days ahead].
        td("due-date", "Alpha", ["DUE;VALUE=DATE:" + ical_date(D(5))],
           day_start_ms(tz, D(5)), True)
        td("due-time", "Pay rent", ["DUE:" + ical_utc(D(3), "18:00:00")],
           utc_ms(D(3), "18:00:00"))
        td("due-floating", "Return books", ["DUE:" + ical_local(D(25), "09:00:00")],
           local_ms(tz, D(25), "09:00:00"))
        td("overdue", "Tax", ["DUE;VALUE=DATE:" + ical_date(D(-5))],
           day_start_ms(tz, D(-5)), True)
        td("repeating", "Water plants", ["DUE;VALUE=DATE:" + ical_date(D(1)),
                                         "RRULE:FREQ=DAILY"],
           day_start_ms(tz, D(1)), True)
        td("too-old", "Ancient", ["DUE;VALUE=DATE:" + ical_date(D(-20))])
        td("beyond", "Someday", ["DUE;VALUE=DATE:" + ical_date(D(70))])
        td("completed", "Done already", ["DUE;VALUE=DATE:" + ical_date(D(2)),
                                         "COMPLETED:" + ical_utc(D(-1), "10:00:00")])
        td("status-done", "Also done", ["DUE;VALUE=DATE:" + ical_date(D(2)),
                                        "STATUS:COMPLETED"])
        td("status-cancelled", "Dropped", ["DUE;VALUE=DATE:" + ical_date(D(2)),
                                           "STATUS:CANCELLED"])
        td("no-due", "Whenever", [])

        bus.add_source("work", "Work", ics=calendar_text(*work, timezones=[OFFICE_TIME])
                       .encode().replace(b"@BAD-BYTES@", b"Caf\xe9 \xff end"))
        bus.add_source("errands", "Errands", kind="tasks", ics=calendar_text(*errands))
        # Listed by title, then account, as bytes; a disabled calendar is neither listed nor
        # read.
        bus.add_source("second-personal", "Personal", parent="contacts-stub", ics=calendar_text())
        bus.add_source("lower-case", "agenda", ics=calendar_text())
        bus.add_source("hidden", "Hidden", enabled=False, ics=calendar_text(event(
            "hidden", "Hidden meeting", "DTSTART:" + ical_utc(D(2), "12:00:00"))))
        bus.add_source("broken", "Broken", backend="no-such-backend")
        bus.add_source("garbled", "Garbled",
                       ics=b"BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n\xff\xfe\x00garbage")
        cls.expected = radar_order(expected)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # libecal's own words for the two broken sources, as any client sees them.
        cls.store_errors = [cls.bus.edit("objects", uid, check=False)["error"]
                            .removeprefix("calendar_edit.py: ") for uid in ("broken", "garbled")]
        cls.orvane = cls.start_shared(TZ=cls.tz)

    def test_the_zone_does_what_the_fixture_says(self):
        self.assertEqual(clock_reading(self.tz, int(time.time())).date(), self.today)
        self.assertIsNone(local_ms(self.tz, self.jump, "00:30:00"))
        self.assertEqual(day_start_ms(self.tz, self.jump), local_ms(self.tz, self.jump,
                                                                    "01:00:00"))
        before = local_ms(self.tz, self.jump - datetime.timedelta(days=1), "12:00:00")
        after = local_ms(self.tz, self.jump + datetime.timedelta(days=1), "12:00:00")
        self.assertEqual(after - before, 47 * 3600 * 1000)

    def test_items_of_every_kind_byte_for_byte(self):
        response = self.orvane.ipc("radar_items", {"refresh": True})
        self.assertEqual(response.status, 200, response)
        answer = response.json()
        self.assertIsInstance(answer["refreshedAt"], int)
        broken, garbled = self.store_errors
        expected = {"items": self.expected, "status": SUPPORTED,
                    "refreshedAt": answer["refreshedAt"],
                    "error": "Could not read \u201cBroken\u201d: %s \u00b7 "
                             "Could not read \u201cGarbled\u201d: %s" % (broken, garbled)}
        self.assertEqual(answer["items"], self.expected)
        self.assertEqual(answer["error"], expected["error"])
        self.assertEqual(response.json(ordered=True), ordered(expected))
        self.assertEqual(response.body, compact(expected))

    def test_calendars_list_every_enabled_source_by_title(self):
        response = self.orvane.ipc("radar_calendars")
        self.assertEqual(response.status, 200, response)
        source = lambda title: {"title": title, "account": ON_THIS_COMPUTER}  # noqa: E731
        expected = {"events": [BUILT_IN_CALENDARS[0], source("Broken"), source("Garbled"),
                               {"title": "Personal", "account": "Contacts"},
                               BUILT_IN_CALENDARS[1], source("Work"), source("agenda")],
                    "reminders": [source("Errands"), BUILT_IN_TASK_LISTS[0]]}
        self.assertEqual(response.body, compact(expected))

    def test_status_while_the_store_answers(self):
        stream = self.orvane.events()
        for command in ("radar_status", "radar_request_access"):
            with self.subTest(command):
                mark = stream.mark()
                response = self.orvane.ipc(command)
                self.assertEqual((response.status, response.body), (200, compact(SUPPORTED)))
        # Asking for access asks nobody, refreshes and tells the page.
        stream.wait_for(CHANGED, since=mark)

    def test_settings_select_what_is_listed(self):
        box = prepared_sandbox()
        orvane = self.start_on_store(sandbox=box, TZ=self.tz)
        D = lambda n: day_start_ms(self.tz, self.today + datetime.timedelta(days=n))  # noqa
        all_items = self.expected
        events = [i for i in all_items if i["kind"] == "event"]
        reminders = [i for i in all_items if i["kind"] == "reminder"]
        table = [
            ("the calendar filter names Work", {"calendars": ["Work"]}, all_items),
            ("a calendar filter matching nothing", {"calendars": ["work"]}, reminders),
            ("a task-list filter matching nothing", {"reminderLists": ["Nope"]}, events),
            ("reminders off", {"includeReminders": False}, events),
            ("keywords filter events only", {"keywords": [" ALPHA ", "stand"]},
             [i for i in all_items if i["kind"] == "reminder"
              or "alpha" in i["title"].lower() or "stand" in i["title"].lower()]),
            # An event must start before the window's end; a reminder may be due at it.
            ("a week ahead, three days back", {"daysAhead": 7, "overdueDaysBack": 3},
             [i for i in all_items
              if (i["date"] < D(7) if i["kind"] == "event" else D(-3) <= i["date"] <= D(7))]),
        ]
        defaults = {"calendars": [], "reminderLists": [], "includeReminders": True,
                    "keywords": [], "daysAhead": 60, "overdueDaysBack": 14}
        for label, settings, expected in table:
            with self.subTest(label):
                set_radar(orvane, **dict(defaults, **settings))
                answer = orvane.call("radar_items")
                self.assertEqual(answer["items"], expected)
                # Calendars left out by the filter are not read, so cannot fail.
                self.assertEqual(answer["error"] is None, "calendars" in settings)

    def test_the_bus_is_found_in_the_runtime_folder_without_an_address(self):
        box = self.sandbox()
        orvane = self.start(sandbox=box, env=box.env(TZ=self.tz,
                                                      XDG_RUNTIME_DIR=self.bus.runtime))
        self.assertEqual(orvane.ipc("radar_status").body, compact(SUPPORTED))
        self.assertEqual(orvane.call("radar_items", {"refresh": True})["items"], self.expected)


class MovedOccurrences(StoreTestCase):
    """Occurrences moved across the window's edges by their RECURRENCE-ID components."""

    @classmethod
    def write_store(cls, bus):
        today = datetime.datetime.now(datetime.timezone.utc).date()
        D = lambda n: today + datetime.timedelta(days=n)  # noqa: E731
        timed = lambda day: ["DTSTART:" + ical_utc(day, "08:00:00"),  # noqa: E731
                             "DTEND:" + ical_utc(day, "09:00:00")]
        bus.add_source("moves", "Moves", ics=calendar_text(
            # From last week into the window: shown at its new time.
            event("moved-in", "Planning", *timed(D(-7)), "RRULE:FREQ=WEEKLY;COUNT=2"),
            event("moved-in", "Planning (moved)", "RECURRENCE-ID:" + ical_utc(D(-7), "08:00:00"),
                  *timed(D(2))),
            # From the window to beyond its end: not shown at its old time.
            event("moved-out", "Retro", *timed(D(3)), "RRULE:FREQ=WEEKLY;COUNT=1"),
            event("moved-out", "Retro (moved)", "RECURRENCE-ID:" + ical_utc(D(3), "08:00:00"),
                  *timed(D(90)))))
        cls.expected = [item("moves", "moved-in", "Planning", utc_ms(D(0), "08:00:00"),
                             utc_ms(D(0), "09:00:00"), False, "Moves"),
                        item("moves", "moved-in", "Planning (moved)", utc_ms(D(2), "08:00:00"),
                             utc_ms(D(2), "09:00:00"), False, "Moves")]

    def test_a_moved_occurrence_counts_at_its_new_time_only(self):
        orvane = self.start_on_store(TZ="UTC0")
        answer = orvane.call("radar_items", {"refresh": True})
        # Today's occurrence at 08:00 may already have ended.
        now = time.time() * 1000
        expected = [i for i in self.expected if i["end"] > now]
        self.assertEqual((answer["items"], answer["error"]), (expected, None))


class Limits(StoreTestCase):
    @classmethod
    def write_store(cls, bus):
        cls.start_day = datetime.datetime.now(datetime.timezone.utc).date() + \
            datetime.timedelta(days=1)
        bus.add_source("busy", "Busy", ics=calendar_text(event(
            "hourly", "Hourly", "DTSTART:" + ical_utc(cls.start_day, "00:00:00"),
            "DTEND:" + ical_utc(cls.start_day, "00:30:00"), "RRULE:FREQ=HOURLY")))

    def test_a_series_keeps_its_first_thousand_occurrences(self):
        orvane = self.start_on_store(TZ="UTC0")
        items = orvane.call("radar_items", {"refresh": True})["items"]
        first = utc_ms(self.start_day, "00:00:00")
        self.assertEqual(items, [item("busy", "hourly", "Hourly", first + k * 3600000,
                                      first + k * 3600000 + 1800000, False, "Busy")
                                 for k in range(1000)])


def one_exam_store(cls, bus):
    """One calendar "Home" holding one timed event the day after tomorrow."""
    day = datetime.datetime.now(datetime.timezone.utc).date() + datetime.timedelta(days=2)
    cls.expected = [item("home", "exam", "Exam", utc_ms(day, "08:00:00"),
                         utc_ms(day, "10:00:00"), False, "Home")]
    bus.add_source("home", "Home", ics=calendar_text(event(
        "exam", "Exam", "DTSTART:" + ical_utc(day, "08:00:00"),
        "DTEND:" + ical_utc(day, "10:00:00"))))


class BusComingAndGoing(StoreTestCase):
    write_store = classmethod(one_exam_store)
    start_bus = False  # the test starts it late

    def test_a_bus_that_comes_later_is_found_at_the_next_read(self):
        box = self.sandbox()
        orvane = self.start(sandbox=box, env=box.env(
            TZ="UTC0", DBUS_SESSION_BUS_ADDRESS="unix:path=" + self.bus.socket))
        self.assertEqual(orvane.ipc("radar_status").body, compact(UNSUPPORTED))
        self.assertEqual(orvane.call("radar_items", {"refresh": True})["items"], [])
        self.bus.start()
        self.assertEqual(orvane.ipc("radar_status").body, compact(SUPPORTED))
        answer = orvane.call("radar_items", {"refresh": True})
        self.assertEqual((answer["items"], answer["error"]), (self.expected, None))
        # Gone: no access, so the next refresh empties the list, without an error.
        self.bus.stop()
        self.assertEqual(orvane.ipc("radar_status").body, compact(UNSUPPORTED))
        answer = orvane.call("radar_items", {"refresh": True})
        self.assertEqual((answer["items"], answer["error"]), ([], None))
        # Back on the same address: read as before.
        self.bus.start()
        self.assertEqual(orvane.ipc("radar_status").body, compact(SUPPORTED))
        answer = orvane.call("radar_items", {"refresh": True})
        self.assertEqual((answer["items"], answer["error"]), (self.expected, None))


# ---- Threads ----

class Threads(StoreTestCase):
    def test_the_store_worker_starts_with_the_first_calendar_read(self):
        # The radar switched off: nothing reads the store until a command does.
        orvane = self.start_on_store(sandbox=prepared_sandbox({"enabled": False}))
        pid = orvane.proc.pid
        # The radar's thread starts with the program, maybe just after the start line.
        wait_until(lambda: "orvane-radar" in threads_of(pid), timeout=10,
                   message="the radar's thread")
        self.assertEqual(orvane.ipc("radar_status").body, compact(SUPPORTED))
        self.assertNotIn("orvane-eventkit", threads_of(pid))
        self.assertEqual(orvane.ipc("radar_calendars").status, 200)
        self.assertIn("orvane-eventkit", threads_of(pid))

    def test_the_radar_thread_reads_the_store_after_start_and_announces_it(self):
        # Nothing nudges early (no due alerts, no deadline label): the thread's own first pass.
        orvane = self.start_on_store(sandbox=prepared_sandbox({"dueAlerts": False}))
        stream = orvane.events()
        radar = stream.wait_for(RADAR, timeout=30)
        self.assertEqual(radar.data, "null")
        stream.wait_for(CHANGED, since=stream.events.index(radar) + 1, timeout=10)
        self.assertIn("orvane-eventkit", threads_of(orvane.proc.pid))
        answer = orvane.call("radar_items")
        self.assertIsInstance(answer["refreshedAt"], int)
        self.assertEqual((answer["items"], answer["error"]), ([], None))


# ---- Changes while Orvane runs ----

class Changes(StoreTestCase):
    @classmethod
    def write_store(cls, bus):
        cls.today = datetime.datetime.now(datetime.timezone.utc).date()
        tomorrow = cls.today + datetime.timedelta(days=2)
        cls.first = utc_ms(tomorrow, "10:00:00")
        bus.add_source("home", "Home", ics=calendar_text(event(
            "first", "First", "DTSTART:" + ical_utc(tomorrow, "10:00:00"),
            "DTEND:" + ical_utc(tomorrow, "11:00:00"))))
        bus.add_source("chores", "Chores", kind="tasks", ics=calendar_text())

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.orvane = cls.start_shared(TZ="UTC0")

    def items(self, refresh=False):
        answer = self.orvane.call("radar_items", {"refresh": True} if refresh else {})
        return answer

    def titles(self):
        return [(i["title"], i["source"]) for i in self.items()["items"]]

    def expect_announced(self, stream, mark, change):
        """`change` brings "orvane://radar" with no payload, then "orvane://changed"."""
        change()
        radar = stream.wait_for(RADAR, since=mark, timeout=CHANGE_SEEN_WITHIN)
        self.assertEqual(radar.data, "null")
        index = stream.events.index(radar)
        stream.wait_for(CHANGED, since=index + 1, timeout=CHANGE_SEEN_WITHIN)
        return stream.settle(CHANGED, quiet=1.5)

    def test_1_a_quiet_store_is_not_read_again(self):
        stream = self.orvane.events()
        # The radar thread's first refresh and this command's may come in either order.
        first = self.items()
        mark = stream.settle(CHANGED, quiet=1.5)
        self.assertEqual(first["items"], [item("home", "first", "First", self.first,
                                               self.first + 3600000, False, "Home")])
        self.assertIsNone(first["error"])
        # Past the radar thread's first passes and any report of the store's views.
        stream.expect_none(RADAR, since=mark, within=8.0)
        self.assertEqual(self.items()["refreshedAt"], first["refreshedAt"])

    def test_2_changes_through_the_store_are_announced(self):
        stream = self.orvane.events()
        self.items(refresh=True)
        mark = stream.settle(CHANGED, quiet=1.5)
        day = self.today + datetime.timedelta(days=3)
        edits = [
            ("an event added",
             ("add-event", "home", "--uid", "second", "--summary", "Second",
              "--start", iso_local(day, "09:00:00Z"), "--end", iso_local(day, "10:00:00Z")),
             [("First", "Home"), ("Second", "Home")]),
            ("an event renamed", ("modify", "home", "--uid", "second", "--summary", "Later"),
             [("First", "Home"), ("Later", "Home")]),
            ("a task added", ("add-task", "chores", "--uid", "bins", "--summary", "Bins",
                              "--due", day.isoformat()),
             [("First", "Home"), ("Bins", "Chores"), ("Later", "Home")]),
            ("a task done", ("modify", "chores", "--uid", "bins", "--status", "COMPLETED"),
             [("First", "Home"), ("Later", "Home")]),
            ("an event removed", ("remove", "home", "--uid", "second"), [("First", "Home")]),
        ]
        for label, args, expected in edits:
            with self.subTest(label):
                mark = self.expect_announced(stream, mark, lambda: self.bus.edit(*args))
                self.assertEqual(self.titles(), expected)

    def test_3_sources_added_renamed_switched_and_removed_are_announced(self):
        # Through the registry, which writes, rewrites and deletes the .source file: a running
        # registry does not notice files changed behind its back.
        stream = self.orvane.events()
        self.items(refresh=True)
        mark = stream.settle(CHANGED, quiet=1.5)
        day = self.today + datetime.timedelta(days=4)
        folder = os.path.join(self.bus.data, "evolution", "calendar", "travel")
        os.makedirs(folder)
        with open(os.path.join(folder, "calendar.ics"), "w", encoding="utf-8") as f:
            f.write(calendar_text(event("flight", "Flight",
                                        "DTSTART:" + ical_utc(day, "06:00:00"),
                                        "DTEND:" + ical_utc(day, "08:00:00"))))
        steps = [
            ("a calendar added",
             lambda: self.bus.edit("add-source", "travel", "--title", "Travel"),
             [("First", "Home"), ("Flight", "Travel")], "Travel"),
            ("a calendar renamed",
             lambda: self.bus.edit("rename-source", "travel", "--title", "Trips"),
             [("First", "Home"), ("Flight", "Trips")], "Trips"),
            ("a calendar disabled", lambda: self.bus.edit("disable-source", "travel"),
             [("First", "Home")], None),
            ("a calendar enabled again", lambda: self.bus.edit("enable-source", "travel"),
             [("First", "Home"), ("Flight", "Trips")], "Trips"),
            ("a calendar removed", lambda: self.bus.edit("remove-source", "travel"),
             [("First", "Home")], None),
        ]
        for label, change, expected, listed in steps:
            with self.subTest(label):
                mark = self.expect_announced(stream, mark, change)
                self.assertEqual(self.titles(), expected)
                titles = [c["title"] for c in self.orvane.call("radar_calendars")["events"]]
                for title in ("Travel", "Trips"):
                    self.assertEqual(title in titles, title == listed, titles)


# ---- A calendar factory that dies or hangs ----

class Factory(StoreTestCase):
    write_store = classmethod(one_exam_store)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.orvane = cls.start_shared(TZ="UTC0")

    def factories(self):
        return wait_until(self.bus.factories, timeout=20, message="a calendar factory")

    def test_a_killed_factory_is_read_again_by_a_forced_refresh(self):
        first = self.orvane.call("radar_items", {"refresh": True})
        self.assertEqual((first["items"], first["error"]), (self.expected, None))
        killed = self.factories()
        for pid in killed:
            os.kill(pid, signal.SIGKILL)
        wait_until(lambda: not set(killed) & set(self.bus.processes()), timeout=10,
                   message="the factory to end")
        again = self.orvane.call("radar_items", {"refresh": True})
        self.assertEqual((again["items"], again["error"]), (self.expected, None))
        self.assertTrue(set(self.bus.factories()) - set(killed))

    def test_a_stopped_factory_costs_one_fetch_its_deadline(self):
        first = self.orvane.call("radar_items", {"refresh": True})
        self.assertEqual((first["items"], first["error"]), (self.expected, None))
        stopped = self.factories()
        self.addCleanup(self.resume, stopped)
        for pid in stopped:
            os.kill(pid, signal.SIGSTOP)
        answer = {}

        def fetch():
            answer["response"] = self.orvane.ipc("radar_items", {"refresh": True},
                                                 timeout=STOPPED_FETCH_TIMEOUT)
        fetcher = threading.Thread(target=fetch, daemon=True)
        fetcher.start()
        # The status is the bus's word, not the stopped factory's: it answers meanwhile.
        time.sleep(1.0)
        status = self.orvane.ipc("radar_status")
        self.assertEqual((status.status, status.body), (200, compact(SUPPORTED)))
        self.assertTrue(fetcher.is_alive(), "the fetch ended while the factory was stopped")
        fetcher.join(STOPPED_FETCH_TIMEOUT + 10)
        self.assertFalse(fetcher.is_alive())
        response = answer["response"]
        self.assertEqual(response.status, 200, response)
        late = response.json()
        self.assertEqual(late["items"], self.expected)
        self.assertTrue(late["error"], late)
        self.assertNotIn("GDBus.Error", late["error"])
        # The worker is free again at once, the factory still stopped.
        calendars = self.orvane.call("radar_calendars")
        self.assertEqual([c["title"] for c in calendars["events"]],
                         ["Birthdays & Anniversaries", "Home", "Personal"])
        # Once the factory runs again, so does the radar.
        self.resume(stopped)
        wait_until(lambda: (lambda a: a["error"] is None and a["items"] == self.expected)(
            self.orvane.call("radar_items", {"refresh": True})), timeout=60,
            message="a clean read after the factory resumed")

    def resume(self, pids):
        for pid in pids:
            try:
                os.kill(pid, signal.SIGCONT)
            except OSError:
                pass


# ---- The status item's label and the due alert ----

LABEL_LEAD = 14.0  # seconds from arranging to the alert minute


class LabelAndAlert(StoreTestCase):
    """Processes in a zone whose next local minute (18:00) starts a few seconds ahead; each
    shows the store through its own calendar and list filters."""

    @classmethod
    def write_store(cls, bus):
        # The store's dates are those of the zone made in the test, a few seconds later.
        today = clock_reading(zone_reading_at(due_in(LABEL_LEAD), "18:00"), int(time.time()))
        cls.today = today = today.date()
        D = lambda n: today + datetime.timedelta(days=n)  # noqa: E731
        bus.add_source("home", "Home", ics=calendar_text(event(
            "dentist", "Dentist", "DTSTART:" + ical_local(D(1), "10:00:00"),
            "DTEND:" + ical_local(D(1), "11:00:00"))))
        bus.add_source("work", "Work", ics=calendar_text(event(
            "review", "Quarterly planning review",
            "DTSTART;VALUE=DATE:" + ical_date(D(1)))))
        bus.add_source("trips", "Trips", ics=calendar_text(event(
            "trip", "Trip", "DTSTART;VALUE=DATE:" + ical_date(D(-2)),
            "DTEND;VALUE=DATE:" + ical_date(D(3)))))
        bus.add_source("office", "Office", ics=calendar_text(event(
            "standup", "Standup", "DTSTART:" + ical_local(D(0), "21:00:00"),
            "DTEND:" + ical_local(D(0), "21:15:00"))))
        bus.add_source("bills", "Bills", kind="tasks", ics=calendar_text(task(
            "tax", "Tax", "DUE;VALUE=DATE:" + ical_date(D(-3)))))

    def test_labels_and_the_due_alert(self):
        due = due_in(LABEL_LEAD)
        tz = zone_reading_at(due, "18:00")
        self.assertEqual(clock_reading(tz, due).date(), self.today, tz)
        nothing = ["-"]  # a filter that matches no calendar or list
        scenes = [
            ("Dentist \u00b7 1d", {"calendars": ["Home"], "reminderLists": nothing,
                                   "dueAlerts": True, "alertTime": "18:00"}),
            ("Quarterly planning\u2026 \u00b7 1d",
             {"calendars": ["Work"], "reminderLists": nothing, "dueAlerts": False}),
            # A trip that started two days ago is running: today, not late.
            ("Trip \u00b7 today", {"calendars": ["Trips"], "reminderLists": nothing,
                                   "dueAlerts": False}),
            ("Standup \u00b7 today", {"calendars": ["Office"], "reminderLists": nothing,
                                      "dueAlerts": False}),
            ("Tax \u00b7 3d late", {"calendars": nothing, "reminderLists": ["Bills"],
                                    "dueAlerts": False}),
        ]
        running = []
        for label, radar in scenes:
            orvane = self.start_on_store(sandbox=prepared_sandbox(radar, "nextDeadline"),
                                         TZ=tz)
            running.append((label, orvane, orvane.events()))
        if time.time() > due - 0.5:
            raise AssertionError("arranging ran past the alert minute; raise LABEL_LEAD")
        for label, orvane, _ in running:
            with self.subTest(label):
                self.wait_for_label(orvane, label)
        dentist = running[0]
        expected = [{"title": "Due tomorrow: Dentist", "body": "Dentist \u00b7 Home",
                     "sound": None}]
        wait_until(lambda: dentist[2].since(0, NOTIFICATION),
                   timeout=max(due - time.time(), 0) + 15, message="the due alert")
        time.sleep(max(due + 2 - time.time(), 0))
        self.assertEqual([e.payload for e in dentist[2].since(0, NOTIFICATION)], expected)
        self.assertEqual(dentist[1].state()["notifications"], expected)
        for label, orvane, stream in running[1:]:
            with self.subTest(label):
                self.assertEqual(orvane.state()["notifications"], [])
        # The label follows a change made in the store.
        self.bus.edit("modify", "home", "--uid", "dentist", "--summary", "Dentist at ten")
        self.wait_for_label(dentist[1], "Dentist at ten \u00b7 1d")

    def wait_for_label(self, orvane, label):
        titles = []
        try:
            wait_until(lambda: titles.append(orvane.state()["statusItem"]["title"])
                       or titles[-1] == label, timeout=30)
        except AssertionError:
            self.fail("the label stayed %r, not %r" % (titles[-1], label))


if __name__ == "__main__":
    unittest.main()
