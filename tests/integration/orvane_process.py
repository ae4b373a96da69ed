"""Runs the real Orvane binary headless for the integration tests.

Every process gets a sandbox of its own (HOME, XDG_DATA_HOME, XDG_CONFIG_HOME), a fixed time
zone and a fixed token; the helpers here start it, read its start line, talk to the bridge with
the right Host and token, follow /events and stop it again. Waiting is always polling against a
deadline: nothing here asserts how fast Orvane is.
"""

import datetime
import http.client
import json
import os
import re
import shutil
import signal
import socket
import stat
import struct
import subprocess
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.environ.get("ORVANE_BINARY") or os.path.join(HERE, "..", "..", "build", "orvane")
BINARY = os.path.abspath(BINARY)

TOKEN = "5f0e3a9c" * 8  # 64 hex digits
START_LINE = re.compile(
    r"^Orvane is running at http://127\.0\.0\.1:(\d+)/#token=([0-9A-Fa-f]+)\n$")
APP_ID = "app.orvane.desktop"
SETUP_FAILED = "Failed to setup app: error encountered during setup hook: "

START_TIMEOUT = 20.0
STOP_TIMEOUT = 10.0


# ---- The local time zone of the tests ----

def _midday_offset_hours():
    # A fixed-offset zone in which the suite runs around local noon: far from the default
    # bedtime (the focus-start guard and the sleep alerts) and from midnight (today's date and
    # the menu's task marks), whatever the hour on the machine.
    hour = datetime.datetime.now(datetime.timezone.utc).hour
    return 12 - hour


OFFSET_HOURS = _midday_offset_hours()
# POSIX zone strings count west of Greenwich as positive.
TZ = "ORV%+d" % (-OFFSET_HOURS) if OFFSET_HOURS else "ORV0"


def local_now():
    return datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(hours=OFFSET_HOURS)


def local_today():
    return local_now().strftime("%Y-%m-%d")


# ---- Polling ----

def wait_until(predicate, timeout=10.0, interval=0.05, message="condition"):
    """Polls `predicate` until it returns something truthy; returns that value."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = predicate()
        if last:
            return last
        if time.monotonic() >= deadline:
            raise AssertionError("timed out after %.0f s waiting for %s (last: %r)"
                                 % (timeout, message, last))
        time.sleep(interval)


# ---- Sandbox ----

class Sandbox:
    """A private home with its XDG folders, removed on cleanup."""

    def __init__(self, root=None):
        self.root = root or tempfile.mkdtemp(prefix="orvane-it-")
        self.home = os.path.join(self.root, "home")
        self.data = os.path.join(self.root, "data")
        self.config = os.path.join(self.root, "config")
        for folder in (self.home, self.data, self.config):
            os.makedirs(folder, exist_ok=True)
        self.extra_env = {}

    @property
    def data_home(self):
        return os.path.join(self.data, APP_ID)

    @property
    def dev_data(self):
        return os.path.join(self.data_home, ".dev-data")

    @property
    def preferences_path(self):
        return os.path.join(self.data_home, "preferences.json")

    @property
    def autostart_path(self):
        return os.path.join(self.config, "autostart", "orvane.desktop")

    def env(self, token=TOKEN, **overrides):
        env = {
            "HOME": self.home,
            "XDG_DATA_HOME": self.data,
            "XDG_CONFIG_HOME": self.config,
            "TZ": TZ,
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
        }
        if token is not None:
            env["ORVANE_TOKEN"] = token
        env.update(self.extra_env)
        for key, value in overrides.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def write_preferences(self, record):
        os.makedirs(self.data_home, exist_ok=True)
        with open(self.preferences_path, "w", encoding="utf-8") as f:
            json.dump(record, f)

    def listing(self):
        """Every path under the sandbox, relative to it."""
        found = []
        for folder, dirs, files in os.walk(self.root):
            for name in dirs + files:
                found.append(os.path.relpath(os.path.join(folder, name), self.root))
        return sorted(found)

    def cleanup(self):
        # Undo read-only folders a test may have left, then remove everything.
        for folder, dirs, _ in os.walk(self.root):
            for name in dirs:
                path = os.path.join(folder, name)
                try:
                    if not os.path.islink(path):
                        os.chmod(path, stat.S_IRWXU)
                except OSError:
                    pass
        shutil.rmtree(self.root, ignore_errors=True)


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def write_text(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# ---- Plain runs (exit statuses) ----

def run_once(args, env, timeout=STOP_TIMEOUT):
    """Runs the binary to its end; returns the completed process (text output)."""
    return subprocess.run([BINARY] + list(args), env=env, capture_output=True, text=True,
                          timeout=timeout, stdin=subprocess.DEVNULL)


# ---- HTTP ----

class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # list of (name, value)
        self.body = body

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def header_names(self):
        return [key.lower() for key, _ in self.headers]

    @property
    def text(self):
        return self.body.decode("utf-8")

    def json(self, ordered=False):
        if ordered:
            return json.loads(self.body, object_pairs_hook=list)
        return json.loads(self.body)

    def __repr__(self):
        return "<%d %s %r>" % (self.status, self.header("Content-Type"), self.body[:300])


def read_response(conn_response):
    body = conn_response.read()
    return Response(conn_response.status, conn_response.getheaders(), body)


def raw_exchange(port, data, timeout=10.0):
    """Sends raw bytes, returns everything read until the peer closes or goes quiet."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        sock.sendall(data)
        chunks = []
        try:
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                chunks.append(chunk)
                head = b"".join(chunks)
                if b"\r\n\r\n" in head:
                    header, _, rest = head.partition(b"\r\n\r\n")
                    match = re.search(rb"(?im)^content-length:\s*(\d+)", header)
                    if match and len(rest) >= int(match.group(1)):
                        break
        except socket.timeout:
            pass
        return b"".join(chunks)


def read_head(sock, timeout=10.0):
    """Reads from the socket until the end of an answer's head, or until it closes."""
    sock.settimeout(timeout)
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = sock.recv(4096)
        if not chunk:
            break
        head += chunk
    return head


def parse_status(raw):
    line = raw.split(b"\r\n", 1)[0]
    parts = line.split(b" ", 2)
    return int(parts[1]) if len(parts) >= 2 and parts[1].isdigit() else None


# ---- The running process ----

class Orvane:
    """One headless Orvane process in a sandbox."""

    def __init__(self, sandbox=None, args=("--headless", "--port", "0"), token=TOKEN,
                 env=None, binary=BINARY):
        self.sandbox = sandbox or Sandbox()
        self.owns_sandbox = sandbox is None
        self.token = token
        env = env if env is not None else self.sandbox.env(token=token)
        self.proc = subprocess.Popen([binary] + list(args), env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.stdout_lines = []
        self.stderr_lines = []
        self._lock = threading.Condition()
        self._readers = [
            threading.Thread(target=self._drain, args=(self.proc.stdout, self.stdout_lines),
                             daemon=True),
            threading.Thread(target=self._drain, args=(self.proc.stderr, self.stderr_lines),
                             daemon=True),
        ]
        for reader in self._readers:
            reader.start()
        self.port = None
        self.start_line = None
        self.streams = []

    def _drain(self, pipe, lines):
        for line in iter(pipe.readline, b""):
            with self._lock:
                lines.append(line.decode("utf-8", "replace"))
                self._lock.notify_all()
        with self._lock:
            lines.append(None)  # end of output
            self._lock.notify_all()

    def wait_started(self, timeout=START_TIMEOUT):
        """Waits for the start line; fails with the process's stderr when it ends instead."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while not self.stdout_lines:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("no start line after %.0f s; stderr: %s"
                                         % (timeout, "".join(self._stderr_text())))
                self._lock.wait(left)
            first = self.stdout_lines[0]
        if first is None:
            self.proc.wait(STOP_TIMEOUT)
            self._join_readers()
            raise AssertionError("Orvane ended (status %s) without a start line; stderr: %s"
                                 % (self.proc.returncode, self._stderr_text()))
        match = START_LINE.match(first)
        if not match:
            raise AssertionError("unexpected first line on stdout: %r" % first)
        self.start_line = first
        self.port = int(match.group(1))
        return self

    def _stderr_text(self):
        return "".join(line for line in self.stderr_lines if line is not None)

    @property
    def stderr(self):
        with self._lock:
            return self._stderr_text()

    @property
    def stdout(self):
        with self._lock:
            return "".join(line for line in self.stdout_lines if line is not None)

    def _join_readers(self):
        for reader in self._readers:
            reader.join(STOP_TIMEOUT)

    def alive(self):
        return self.proc.poll() is None

    # ---- requests ----

    def host(self):
        return "127.0.0.1:%d" % self.port

    def connection(self, timeout=30.0):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None, token=True, host=None,
                connection=None, timeout=30.0):
        """One request with the right Host and token unless told otherwise."""
        all_headers = {"Host": host if host is not None else self.host()}
        if token is True:
            all_headers["X-Orvane-Token"] = self.token
        elif token:
            all_headers["X-Orvane-Token"] = token
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
        if isinstance(body, str):
            body = body.encode("utf-8")
        if body is not None:
            all_headers.setdefault("Content-Type", "application/json")
        all_headers.update(headers or {})
        conn = connection or self.connection(timeout)
        try:
            conn.request(method, path, body=body, headers=all_headers)
            return read_response(conn.getresponse())
        finally:
            if connection is None:
                conn.close()

    def ipc(self, name, args=None, body=None, **kwargs):
        """POST /ipc/NAME with `args` as JSON, or `body` as given."""
        if body is None:
            body = args if args is not None else {}
        return self.request("POST", "/ipc/" + name, body=body, **kwargs)

    def call(self, name, args=None):
        """A command that must succeed; returns its parsed answer."""
        response = self.ipc(name, args)
        if response.status != 200:
            raise AssertionError("%s answered %r" % (name, response))
        return response.json()

    def snapshot(self):
        return self.call("get_snapshot")

    def mutate(self, operation):
        return self.ipc("mutate", {"operation": operation})

    def state(self):
        response = self.request("GET", "/platform/state")
        if response.status != 200:
            raise AssertionError("/platform/state answered %r" % response)
        return response.json()

    def platform(self, what, body=None):
        return self.request("POST", "/platform/" + what, body=body if body is not None else {})

    def menu(self):
        return self.state()["statusItem"]["menu"]

    def wait_for_menu(self, predicate=lambda menu: bool(menu), timeout=15.0, message="menu"):
        return wait_until(lambda: (lambda m: m if predicate(m) else None)(self.menu()),
                          timeout=timeout, message=message)

    def events(self, **kwargs):
        stream = EventStream(self.port, self.token, **kwargs)
        self.streams.append(stream)
        return stream

    # ---- ending ----

    def stop(self, sig=signal.SIGTERM, timeout=STOP_TIMEOUT):
        """Sends `sig` and returns the exit status."""
        for stream in self.streams:
            stream.close()
        if self.alive():
            self.proc.send_signal(sig)
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(timeout)
            raise AssertionError("Orvane did not end within %.0f s of signal %d"
                                 % (timeout, sig))
        self._join_readers()
        return status

    def wait_exit(self, timeout=STOP_TIMEOUT):
        status = self.proc.wait(timeout)
        self._join_readers()
        return status

    def close(self):
        """Cleanup: SIGTERM must end the process with status 0, having printed only the start
        line on stdout."""
        try:
            if self.proc.returncode is None:
                status = self.stop()
                if status != 0:
                    raise AssertionError("SIGTERM ended Orvane with status %s; stderr: %s"
                                         % (status, self.stderr))
                if self.start_line is not None and self.stdout != self.start_line:
                    raise AssertionError("stdout holds more than the start line: %r"
                                         % self.stdout)
        finally:
            if self.proc.returncode is None:
                self.proc.kill()
                self.proc.wait()
            for pipe in (self.proc.stdout, self.proc.stderr):
                pipe.close()
            if self.owns_sandbox:
                self.sandbox.cleanup()


# ---- /events ----

class Event:
    def __init__(self, name, data):
        self.name = name
        self.data = data
        try:
            self.payload = json.loads(data)
        except ValueError:
            self.payload = ValueError
        self.at = time.monotonic()

    def __repr__(self):
        return "<%s %s>" % (self.name, self.data[:200])


class EventStream:
    """One /events client on a raw socket, read line by line on its own thread."""

    def __init__(self, port, token, host=None, timeout=10.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        request = ("GET /events HTTP/1.1\r\nHost: %s\r\nX-Orvane-Token: %s\r\n"
                   "Accept: text/event-stream\r\n\r\n" % (host or "127.0.0.1:%d" % port, token))
        self.sock.sendall(request.encode("ascii"))
        self.file = self.sock.makefile("rb")
        status_line = self.file.readline()
        self.status = parse_status(status_line)
        self.headers = []
        while True:
            line = self.file.readline()
            if line in (b"\r\n", b"\n", b""):
                break
            name, _, value = line.decode("latin-1").partition(":")
            self.headers.append((name.strip(), value.strip()))
        self.sock.settimeout(None)
        self.opened_at = time.monotonic()
        self.events = []
        self.comments = []
        self.ended = False
        self._cond = threading.Condition()
        self._closed = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def _body_lines(self):
        chunked = (self.header("Transfer-Encoding") or "").lower() == "chunked"
        if not chunked:
            yield from iter(self.file.readline, b"")
            return
        pending = b""
        while True:
            size_line = self.file.readline()
            if not size_line:
                return
            size = int(size_line.split(b";")[0].strip() or b"0", 16)
            if size == 0:
                return
            pending += self.file.read(size)
            self.file.readline()  # the chunk's CRLF
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                yield line + b"\n"

    def _run(self):
        name, data = None, []
        try:
            for raw in self._body_lines():
                line = raw.decode("utf-8").rstrip("\r\n")
                if line == "":
                    if name is not None or data:
                        event = Event(name or "message", "\n".join(data))
                        with self._cond:
                            self.events.append(event)
                            self._cond.notify_all()
                    name, data = None, []
                elif line.startswith(":"):
                    with self._cond:
                        self.comments.append(line)
                elif line.startswith("event:"):
                    name = line[len("event:"):].lstrip(" ")
                elif line.startswith("data:"):
                    data.append(line[len("data:"):].lstrip(" "))
        except (OSError, ValueError):
            pass
        with self._cond:
            self.ended = True
            self._cond.notify_all()

    def mark(self):
        with self._cond:
            return len(self.events)

    def since(self, mark, name=None):
        with self._cond:
            return [e for e in self.events[mark:] if name is None or e.name == name]

    def wait_for(self, name, predicate=None, since=0, timeout=10.0):
        """The first event called `name` after index `since` that satisfies `predicate`."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for event in self.events[since:]:
                    if event.name == name and (predicate is None or predicate(event)):
                        return event
                left = deadline - time.monotonic()
                if left <= 0 or self.ended:
                    raise AssertionError("no %s event within %.0f s (stream ended: %s); got %r"
                                         % (name, timeout, self.ended, self.events[since:]))
                self._cond.wait(left)

    def expect_none(self, name, since, within, predicate=None):
        """Fails if an event called `name` (and satisfying `predicate`) arrives after `since`
        within `within` seconds."""
        deadline = time.monotonic() + within
        with self._cond:
            while True:
                found = [e for e in self.events[since:]
                         if e.name == name and (predicate is None or predicate(e))]
                if found:
                    raise AssertionError("unexpected %s event: %r" % (name, found))
                left = deadline - time.monotonic()
                if left <= 0:
                    return
                self._cond.wait(left)

    def settle(self, name="orvane://changed", quiet=2.0, timeout=30.0):
        """Waits until no `name` event has arrived for `quiet` seconds; returns the mark."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                times = [e.at for e in self.events if e.name == name]
                last = max(times) if times else self.opened_at
                now = time.monotonic()
                if now - last >= quiet:
                    return len(self.events)
                if now >= deadline:
                    raise AssertionError("%s events did not stop within %.0f s" % (name, timeout))
                self._cond.wait(min(quiet - (now - last), deadline - now))

    def close(self, abort=False):
        if self._closed:
            return
        self._closed = True
        try:
            if abort:
                # An abrupt end: the peer sees a reset, not an orderly close.
                self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            else:
                self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        self.file.close()
        self._thread.join(5)


# ---- Test base ----

class OrvaneTestCase(unittest.TestCase):
    """Starts processes that are stopped (SIGTERM, status 0) when the test ends."""

    maxDiff = None

    def start(self, sandbox=None, **kwargs):
        if sandbox is None:
            sandbox = Sandbox()
            self.addCleanup(sandbox.cleanup)
        orvane = Orvane(sandbox=sandbox, **kwargs)
        self.addCleanup(orvane.close)
        return orvane.wait_started()

    def sandbox(self):
        sandbox = Sandbox()
        self.addCleanup(sandbox.cleanup)
        return sandbox

    def assertForbidden(self, response):
        self.assertEqual(response.status, 403, response)
        self.assertTrue((response.header("Content-Type") or "").startswith("text/plain"),
                        response)
