"""A private session bus with a real keyring daemon (the Secret Service) in a temporary home,
for the tests that sign Google in: the bus has no service folders, so nothing else starts on
it, and the daemon and everything else live in the sandbox's folders, never the user's."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

from standin_bus import BUS_CONFIG

MISSING = None
for tool in ("dbus-daemon", "gnome-keyring-daemon", "secret-tool", "gdbus"):
    if not shutil.which(tool):
        MISSING = "%s is not installed" % tool

SERVICE = "Orvane \u00b7 Google Calendar"


class KeyringBus:
    """`start(keyring=False)` gives a bus on which nothing offers the Secret Service."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="orvane-keyring-")
        self.runtime = os.path.join(self.root, "run")
        os.makedirs(self.runtime, mode=0o700)
        for name in ("home", "config", "data", "cache"):
            os.makedirs(os.path.join(self.root, name))
        self.socket = os.path.join(self.runtime, "bus")
        self.address = "unix:path=" + self.socket
        self.bus = self.daemon = None

    def env(self):
        env = {"HOME": os.path.join(self.root, "home"),
               "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
               "XDG_DATA_HOME": os.path.join(self.root, "data"),
               "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
               "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8",
               "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "DBUS_SESSION_BUS_ADDRESS": self.address}
        return env

    def start(self, keyring=True):
        config = os.path.join(self.root, "bus.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(BUS_CONFIG % self.socket)
        self.bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                                     "--print-address=1"], env=self.env(),
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    start_new_session=True)
        if not self.bus.stdout.readline():
            raise AssertionError("the keyring's bus did not start")
        if keyring:
            # The daemon reads the login keyring's password on standard input, creates that
            # keyring unlocked and forks into the background.
            done = subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"],
                                  input=b"test password", env=self.env(),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=30)
            if done.returncode != 0:
                raise AssertionError("the keyring daemon did not start")
            # It answers before it owns its name on the bus.
            deadline = time.monotonic() + 20
            while not self.service_running():
                if time.monotonic() > deadline:
                    raise AssertionError("the keyring daemon never took its bus name")
                time.sleep(0.05)
        return self

    def service_running(self):
        done = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
             "org.freedesktop.secrets"], env=self.env(), capture_output=True, text=True,
            timeout=10)
        return done.returncode == 0 and "true" in done.stdout

    def secret_tool(self, *args):
        return subprocess.run(["secret-tool", *args], env=self.env(), capture_output=True,
                              text=True, timeout=30)

    def lookup(self):
        """The stored sign-in's text, or None."""
        done = self.secret_tool("lookup", "service", SERVICE, "account", "oauth")
        return done.stdout if done.returncode == 0 and done.stdout else None

    def stop(self):
        if self.bus and self.bus.poll() is None:
            # The keyring daemon leaves with its bus.
            os.killpg(self.bus.pid, signal.SIGTERM)
            self.bus.wait(10)
        if self.bus:
            self.bus.stdout.close()
        shutil.rmtree(self.root, ignore_errors=True)
