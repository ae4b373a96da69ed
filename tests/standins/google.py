"""Starting and steering the Google stand-in from a test, and the browser stand-in's settings.

    with GoogleStandin(folder, tls=True, proxy=True) as google:
        env.update(google.env())                       # the five ORVANE_GOOGLE_* addresses
        env.update(browser_env(record_path, "foreground"))
        google.mode("events", "html_500", times=1)
        google.data(events={"user@example.com": [timed_event("e1", "Standup", start)]})
        ...
        google.requests("refresh")                     # the recorded token refreshes
"""

import datetime
import json
import os
import queue
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "google_standin.py")
BROWSER = os.path.join(HERE, "browser_standin.py")
# An opener path that does not exist.
MISSING_BROWSER = os.path.join(HERE, "no-such-browser")

sys.path.insert(0, HERE)
from google_standin import (CALENDAR_SCOPE, CLIENT_ID, CLIENT_SECRET, MIB16,  # noqa: E402
                            SCOPES, TASKS_SCOPE, challenge_of, form_encode)

__all__ = ["GoogleStandin", "browser_env", "browser_records", "wait_for", "calendar",
           "task_list", "timed_event", "all_day_event", "task", "rfc3339", "BROWSER",
           "MISSING_BROWSER", "CALENDAR_SCOPE", "TASKS_SCOPE", "SCOPES", "CLIENT_ID",
           "CLIENT_SECRET", "MIB16", "challenge_of", "form_encode"]

PATHS = {"AUTH": "/auth", "TOKEN": "/token", "REVOKE": "/revoke",
         "CALENDAR": "/calendar/v3", "TASKS": "/tasks/v1"}


def wait_for(predicate, timeout=10.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


class GoogleStandin:
    """The stand-in as a child process; its log and standard error are kept in `folder`."""

    def __init__(self, folder, tls=False, proxy=False):
        self.log = os.path.join(folder, "google-requests.jsonl")
        self.stderr_path = os.path.join(folder, "google-standin.stderr")
        self.url = self.tls_url = self.cert = self.proxy_url = None
        args = [sys.executable, STANDIN, "--log", self.log]
        args += ["--tls"] if tls else []
        args += ["--proxy"] if proxy else []
        with open(self.stderr_path, "wb") as stderr:
            self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=stderr)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        try:
            ready = self._line(30.0)
            if not ready.startswith("ready "):
                raise AssertionError("the Google stand-in did not start: %r %r"
                                     % (ready, self.stderr()))
            self.url = ready.split()[1]
            if tls:
                _, self.tls_url, self.cert = self._line(10.0).split()
            if proxy:
                self.proxy_url = self._line(10.0).split()[1]
        except BaseException:
            self.close()
            raise

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.decode("utf-8").rstrip("\n"))
        self.lines.put("")

    def _line(self, timeout):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return ""

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def env(self, base=None):
        """The five addresses, at the plain port unless `base` is given (such as tls_url)."""
        base = base or self.url
        return {"ORVANE_GOOGLE_%s_URL" % name: base + path for name, path in PATHS.items()}

    # Commands.

    def tell(self, cmd, **fields):
        """Sends one command; "ok", or the answer's JSON for "state"."""
        self.proc.stdin.write((json.dumps(dict(fields, cmd=cmd)) + "\n").encode("utf-8"))
        self.proc.stdin.flush()
        answer = self._line(10.0)
        if answer == "ok":
            return answer
        if answer.startswith("{"):
            return json.loads(answer)
        raise AssertionError("the Google stand-in did not take %s %r: %r"
                             % (cmd, fields, answer))

    def mode(self, route, mode, **params):
        return self.tell("mode", route=route, mode=mode, **params)

    def data(self, **parts):
        """calendars=[...], events={id: [...]}, tasklists=[...], tasks={id: [...]}."""
        return self.tell("data", **parts)

    def token(self, **shape):
        """expires_in, scope (None leaves either out), refresh_token, access_token, rotate,
        extra."""
        return self.tell("token", **shape)

    def paging(self, listing, **split):
        return self.tell("paging", listing=listing, **split)

    def client(self, client_id=CLIENT_ID, client_secret=CLIENT_SECRET):
        return self.tell("client", client_id=client_id, client_secret=client_secret)

    def strict(self, on=True):
        return self.tell("strict", on=on)

    def expire_access(self):
        return self.tell("expire_access")

    def revoke_all(self):
        return self.tell("revoke_all")

    def release(self):
        return self.tell("release")

    def reset(self):
        return self.tell("reset")

    def state(self):
        return self.tell("state")

    # The record.

    def requests(self, route=None, port=None, since=None):
        """The recorded requests, oldest first; `since` a mark() leaves out earlier ones."""
        try:
            with open(self.log, encoding="utf-8") as f:
                entries = [json.loads(line) for line in f]
        except FileNotFoundError:
            return []
        return [e for e in entries if (route is None or e.get("route") == route)
                and (port is None or e.get("port") == port)
                and (since is None or e["seq"] > since)]

    def mark(self):
        """The number of the last request recorded so far."""
        entries = self.requests()
        return entries[-1]["seq"] if entries else 0

    def problems(self, since=None):
        """Every problem recorded, as (route, problem) pairs."""
        return [(e.get("route"), p) for e in self.requests(since=since)
                for p in e.get("problems", [])]

    def wait_for_requests(self, route, count=1, timeout=10.0):
        return wait_for(lambda: len(self.requests(route)) >= count and self.requests(route),
                        timeout)

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
            except OSError:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def browser_env(record, mode=None, hold=None, delay=None, opener=BROWSER):
    """The variables that make the browser stand-in the URL opener."""
    env = {"ORVANE_URL_OPENER": opener, "BROWSER_STANDIN_RECORD": record}
    if mode:
        env["BROWSER_STANDIN_MODE"] = mode if isinstance(mode, str) else ",".join(mode)
    if hold is not None:
        env["BROWSER_STANDIN_HOLD"] = str(hold)
    if delay is not None:
        env["BROWSER_STANDIN_DELAY"] = str(delay)
    return env


def browser_records(record, event=None):
    try:
        with open(record, encoding="utf-8") as f:
            entries = [json.loads(line) for line in f]
    except FileNotFoundError:
        return []
    return [e for e in entries if event is None or e["event"] == event]


# Google's entries, as the stand-in serves them.

def rfc3339(moment):
    """An aware datetime as Google writes it; a text passes through."""
    if isinstance(moment, str):
        return moment
    return moment.isoformat(timespec="seconds").replace("+00:00", "Z")


def _date(day):
    return day if isinstance(day, str) else day.isoformat()


def calendar(ident, summary=None, primary=None, **extra):
    entry = {"kind": "calendar#calendarListEntry", "id": ident}
    if summary is not None:
        entry["summary"] = summary
    if primary is not None:
        entry["primary"] = primary
    entry.update(extra)
    return entry


def task_list(ident, title=None, **extra):
    entry = {"kind": "tasks#taskList", "id": ident}
    if title is not None:
        entry["title"] = title
    entry.update(extra)
    return entry


def timed_event(ident, summary, start, end=None, **extra):
    entry = {"kind": "calendar#event", "id": ident, "status": "confirmed",
             "start": {"dateTime": rfc3339(start)}}
    if summary is not None:
        entry["summary"] = summary
    if end is not None:
        entry["end"] = {"dateTime": rfc3339(end)}
    entry.update(extra)
    return entry


def all_day_event(ident, summary, day, end_day=None, **extra):
    """`end_day` is exclusive, as Google writes it; by default the day after."""
    if end_day is None and not isinstance(day, str):
        end_day = day + datetime.timedelta(days=1)
    entry = {"kind": "calendar#event", "id": ident, "status": "confirmed",
             "start": {"date": _date(day)}}
    if summary is not None:
        entry["summary"] = summary
    if end_day is not None:
        entry["end"] = {"date": _date(end_day)}
    entry.update(extra)
    return entry


def task(ident, title, due, **extra):
    """`due` a date: Google writes it as that day's UTC midnight."""
    entry = {"kind": "tasks#task", "id": ident, "status": "needsAction"}
    if title is not None:
        entry["title"] = title
    if due is not None:
        entry["due"] = due if isinstance(due, str) and "T" in due else \
            _date(due) + "T00:00:00.000Z"
    entry.update(extra)
    return entry
