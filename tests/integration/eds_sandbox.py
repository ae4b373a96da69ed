"""A real calendar store (evolution-data-server) on a private session bus, for the tests only.

The bus is a `dbus-daemon` with the default session configuration, so it activates the
system's calendar services; they inherit the daemon's environment, which is this sandbox's:
its own HOME, XDG folders and runtime folder, and LANG=C.UTF-8 (the built-in source names
follow the locale). No user's calendar is ever read. Sources and their data are files written
before the first client: a running backend ignores later edits of its data file and a running
registry later .source files, so changes while Orvane runs go through libecal and the registry
(tests/tools/calendar_edit.py).

Everything the bus starts carries a marker variable in its environment; `stop` ends the
daemon's process group and then whatever still carries the marker.
"""

import glob
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

from standin_bus import bus_config

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"  # Debian's, with python3-gi and the calendar bindings
CALENDAR_EDIT = os.path.abspath(os.path.join(HERE, "..", "tools", "calendar_edit.py"))
MARKER = "ORVANE_EDS_SANDBOX"
SERVICES = "/usr/share/dbus-1/services"
CALENDAR_SERVICE = "org.gnome.evolution.dataserver.Calendar8.service"
SOURCES_SERVICE = "org.gnome.evolution.dataserver.Sources5.service"
FACTORY_NAMES = ("evolution-calendar-factory", "evolution-calendar-factory-subprocess")

START_TIMEOUT = 20.0
STOP_TIMEOUT = 10.0


def missing():
    """Why the real store cannot run here, or None."""
    if not shutil.which("dbus-daemon"):
        return "dbus-daemon is not installed"
    for service in (SOURCES_SERVICE, CALENDAR_SERVICE):
        if not os.path.exists(os.path.join(SERVICES, service)):
            return "evolution-data-server is not installed"
    if not os.path.exists(SYSTEM_PYTHON):
        return SYSTEM_PYTHON + " is missing"
    probe = subprocess.run(
        [SYSTEM_PYTHON, "-c",
         "import gi; gi.require_version('ECal', '2.0'); "
         "gi.require_version('EDataServer', '1.2'); "
         "from gi.repository import ECal, EDataServer"],
        capture_output=True)
    if probe.returncode != 0:
        return "the calendar bindings (gir1.2-ecal-2.0, gir1.2-edataserver-1.2) are missing"
    return None


def source_text(title, kind="calendar", backend="local", parent="local-stub", enabled=True,
                extra=""):
    section = {"calendar": "Calendar", "tasks": "Task List"}[kind]
    return ("[Data Source]\nDisplayName=%s\nEnabled=%s\nParent=%s\n\n[%s]\nBackendName=%s\n%s"
            % (title, "true" if enabled else "false", parent, section, backend, extra))


def calendar_text(*components, timezones=()):
    """A VCALENDAR around component texts (each "BEGIN:…" to "END:…", lines by \\n)."""
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Orvane tests//EN"]
    for part in list(timezones) + list(components):
        lines.extend(line for line in part.strip().split("\n"))
    lines.append("END:VCALENDAR")
    return "\r\n".join(lines) + "\r\n"


def pids_with_marker(value):
    """Processes whose environment holds MARKER=value."""
    wanted = ("%s=%s" % (MARKER, value)).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if wanted in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            pass
    return sorted(found)


def comm_of(pid):
    try:
        with open("/proc/%d/comm" % pid, encoding="utf-8") as f:
            return f.read().strip()
    except OSError:
        return None


def cmdline_of(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return [part.decode("utf-8", "replace") for part in f.read().split(b"\0") if part]
    except OSError:
        return []


SYSTEM_SERVICES = "/usr/share/dbus-1/services"



class EdsBus:
    """A private session bus whose activated calendar services live in this sandbox.

    Write sources with `add_source` before `start`; `client_env` is the environment of a
    program that should talk to this store (Orvane, calendar_edit.py)."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="orvane-eds-")
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.root, "config")
        self.data = os.path.join(self.root, "data")
        self.cache = os.path.join(self.root, "cache")
        self.runtime = os.path.join(self.root, "run")
        for folder in (self.home, self.config, self.data, self.cache):
            os.makedirs(folder)
        os.makedirs(self.runtime, mode=0o700)
        os.chmod(self.runtime, 0o700)
        self.sources = os.path.join(self.config, "evolution", "sources")
        os.makedirs(self.sources)
        self.socket = os.path.join(self.runtime, "bus")
        self.address = None
        self.proc = None
        self.log_path = os.path.join(self.root, "bus.log")

    # ---- environment ----

    def env(self):
        return {
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": self.data,
            "XDG_CACHE_HOME": self.cache,
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "C.UTF-8",
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            # The services read no user's settings database.
            "GSETTINGS_BACKEND": "memory",
            MARKER: self.root,
        }

    def client_env(self):
        env = self.env()
        del env[MARKER]
        env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        return env

    def orvane_env(self, sandbox, **overrides):
        """An Orvane sandbox's environment pointed at this bus."""
        return sandbox.env(DBUS_SESSION_BUS_ADDRESS=self.address, **overrides)

    # ---- sources and their data, before start (or before the registry hears of them) ----

    def add_source(self, uid, title, kind="calendar", ics=None, backend="local",
                   parent="local-stub", enabled=True):
        """A source key file, and its data file when `ics` is given (text or bytes)."""
        self.write_source(uid, source_text(title, kind, backend, parent, enabled))
        if ics is not None:
            folder = os.path.join(self.data, "evolution",
                                  "calendar" if kind == "calendar" else "tasks", uid)
            os.makedirs(folder, exist_ok=True)
            name = "calendar.ics" if kind == "calendar" else "tasks.ics"
            mode = "wb" if isinstance(ics, bytes) else "w"
            with open(os.path.join(folder, name), mode,
                      **({} if isinstance(ics, bytes) else {"encoding": "utf-8",
                                                            "newline": ""})) as f:
                f.write(ics)

    def source_path(self, uid):
        return os.path.join(self.sources, uid + ".source")

    def write_source(self, uid, text):
        # As an editor saves: a whole file moved into place, so the registry reads it whole.
        temporary = os.path.join(self.root, ".%s.source" % uid)
        with open(temporary, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(temporary, self.source_path(uid))

    def remove_source(self, uid):
        os.remove(self.source_path(uid))

    # ---- the bus ----

    def write_config(self):
        """A session bus that can start the calendar services and nothing else the system
        offers (no keyring, no portal), so a test meets only what it brings itself."""
        services = os.path.join(self.root, "services")
        os.makedirs(services, exist_ok=True)
        for path in glob.glob(os.path.join(SYSTEM_SERVICES, "org.gnome.evolution.dataserver.*"
                                                            ".service")):
            with open(path, encoding="utf-8") as f:
                lines = [line for line in f if not line.startswith("SystemdService=")]
            with open(os.path.join(services, os.path.basename(path)), "w",
                      encoding="utf-8") as f:
                f.writelines(lines)
        config = os.path.join(self.root, "bus.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(bus_config(self.socket, services))
        return config

    def start(self):
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--config-file=" + self.write_config(), "--nofork",
             "--print-address=1"],
            env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=self.log, start_new_session=True)
        line = self.proc.stdout.readline().decode().strip()
        if not line:
            self.stop()
            raise AssertionError("the private bus did not start: %s" % self.bus_log())
        self.address = line
        return self

    def bus_log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def processes(self):
        """The pids this sandbox started (the daemon and every service it activated)."""
        return pids_with_marker(self.root)

    def factories(self):
        """Running calendar factory processes of this sandbox."""
        return [pid for pid in self.processes()
                if os.path.basename((cmdline_of(pid) or [""])[0]) in FACTORY_NAMES]

    def stop(self):
        """Ends the bus and everything it started; fails if anything is left running."""
        if self.proc is not None and self.proc.poll() is None:
            # A stopped factory (SIGSTOP in a test) must see the signal too.
            for pid in self.processes():
                try:
                    os.kill(pid, signal.SIGCONT)
                except OSError:
                    pass
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except OSError:
                pass
        deadline = time.monotonic() + STOP_TIMEOUT
        while self.processes() and time.monotonic() < deadline:
            time.sleep(0.05)
        left = self.processes()
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if self.proc is not None:
            try:
                self.proc.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.proc.stdout.close()
            self.proc = None
            self.log.close()
        deadline = time.monotonic() + STOP_TIMEOUT
        while self.processes() and time.monotonic() < deadline:
            time.sleep(0.05)
        still = self.processes()
        if still:
            raise AssertionError("store processes left running: %r"
                                 % [(pid, comm_of(pid)) for pid in still])
        if left:
            raise AssertionError("store processes did not end on SIGTERM: %r" % left)

    def cleanup(self):
        try:
            self.stop()
        finally:
            shutil.rmtree(self.root, ignore_errors=True)

    # ---- talking to the store ----

    def edit(self, *args, check=True, timeout=60.0):
        """calendar_edit.py with `args` against this store; its JSON answer."""
        out = subprocess.run([SYSTEM_PYTHON, CALENDAR_EDIT] + [str(a) for a in args],
                             env=self.client_env(), capture_output=True, text=True,
                             timeout=timeout, stdin=subprocess.DEVNULL)
        if check and out.returncode != 0:
            raise AssertionError("calendar_edit.py %s failed (%d): %s"
                                 % (" ".join(map(str, args)), out.returncode, out.stderr))
        if out.returncode != 0:
            return {"error": out.stderr.strip(), "status": out.returncode}
        return json.loads(out.stdout) if out.stdout.strip() else None
