"""The reveal after an export, on the real binary: ORVANE_REVEAL, the file manager's ShowItems
on a private session bus (dbus-run-session with a python3-gi stand-in, no services to start),
and xdg-open when there is no bus or the call is refused in time. Whatever the file manager
does, the export answers within the reveal's bound, and a program still running then is left
running and reaped when it ends.

The stand-ins for xdg-open and dbus-launch are scripts first on PATH that record their
arguments.
"""

import json
import os
import shutil
import time
import unittest
import urllib.parse

from orvane_process import OrvaneTestCase, wait_until
from standin_bus import (RECORDER, SYSTEM_PYTHON, Standin, have_private_bus, on_private_bus,
                         write_executable)

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "file_manager_standin.py")

REVEAL_BOUND = 5.0  # seconds, as the program has it
# Room for the export itself and a loaded machine; the point is "not for ever".
MARGIN = 5.0

# Records its arguments, which descriptors it holds, where 0-2 lead and Orvane's variables it
# got, then waits for a file to appear (at most a minute).
REVEAL_PROGRAM = """#!/usr/bin/python3
import json, os, sys, time
fds = []
for fd in range(1024):
    try:
        os.fstat(fd)
        fds.append(fd)
    except OSError:
        pass
with open(%(record)r + ".tmp", "w") as f:
    json.dump({"args": [os.fsdecode(a) for a in sys.argv[1:]], "pid": os.getpid(),
               "ppid": os.getppid(), "fds": fds,
               "orvane_vars": sorted(k for k in os.environ if k.startswith("ORVANE_")),
               "streams": [os.readlink("/proc/self/fd/%%d" %% fd) for fd in (0, 1, 2)]}, f)
os.rename(%(record)r + ".tmp", %(record)r)
if %(hold)r:
    end = time.monotonic() + 60
    while not os.path.exists(%(release)r) and time.monotonic() < end:
        time.sleep(0.05)
"""


def read_record(path):
    """The JSON a program left at `path`, once it is there."""
    def read():
        try:
            with open(path, encoding="utf-8") as f:
                return json.load(f)
        except FileNotFoundError:
            return None
    return wait_until(read, message=path)


def process_state(pid):
    """The one-letter state of a process ('Z' for a zombie), or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        return None


class FileManagerBus(Standin):
    """A private session bus with the file manager stand-in in one MODE."""

    def __init__(self, root, mode):
        self.runtime = os.path.join(root, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        self.socket = os.path.join(self.runtime, "bus")
        log = os.path.join(root, "file-manager.jsonl")
        super().__init__(on_private_bus(root, self.socket, [SYSTEM_PYTHON, STANDIN, mode, log]),
                         log, env={"PATH": "/usr/bin:/bin", "HOME": root, "LANG": "C.UTF-8"},
                         name="the file manager stand-in")

    def fail_held_calls(self):
        self.tell("fail", answer=b"failed")


@unittest.skipUnless(have_private_bus(), "needs dbus-run-session and python3-gi")
class RevealCase(OrvaneTestCase):
    def setUp(self):
        self.box = self.sandbox()
        self.bin = os.path.join(self.box.root, "bin")
        os.makedirs(self.bin)
        self.xdg_open_record = os.path.join(self.box.root, "xdg-open.args")
        self.launch_record = os.path.join(self.box.root, "dbus-launch.args")
        write_executable(os.path.join(self.bin, "xdg-open"), RECORDER % self.xdg_open_record)
        write_executable(os.path.join(self.bin, "dbus-launch"), RECORDER % self.launch_record)
        self.box.extra_env["PATH"] = self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin")
        # Downloads with a space, a percent sign, a non-ASCII letter and a byte that is not
        # UTF-8, as the user-dirs file names it.
        self.downloads = os.path.join(os.fsencode(self.box.home), b"Down loads %\xc3\xa9\xff")
        os.makedirs(self.downloads)
        with open(os.path.join(self.box.config, "user-dirs.dirs"), "wb") as f:
            f.write(b'XDG_DOWNLOAD_DIR="$HOME/Down loads %\xc3\xa9\xff"\n')

    def bus(self, mode):
        bus = FileManagerBus(self.box.root, mode)
        self.addCleanup(bus.close)
        return bus

    def export(self, **env):
        """Starts Orvane with `env` and exports; answers (response, seconds, folder bytes)."""
        self.box.extra_env.update(env)
        self.orvane = self.start(sandbox=self.box)
        began = time.monotonic()
        response = self.orvane.ipc("export_history", {"format": "csv"})
        took = time.monotonic() - began
        self.assertEqual(response.status, 200, response)
        folders = [name for name in os.listdir(self.downloads)
                   if name.startswith(b"Orvane export ")]
        self.assertEqual(len(folders), 1, folders)
        return response, took, os.path.join(self.downloads, folders[0])

    def xdg_open_args(self):
        try:
            with open(self.xdg_open_record, "rb") as f:
                return f.read().split(b"\0")[:-1]
        except FileNotFoundError:
            return None

    def assertShown(self, bus, folder):
        uri = "file://" + urllib.parse.quote(folder, safe="/")
        self.assertEqual(bus.calls(), [{"method": "ShowItems", "uris": [uri], "startup": ""}])

    def test_show_items_with_the_folder_uri_on_the_named_bus(self):
        bus = self.bus("answer")
        response, _, folder = self.export(DBUS_SESSION_BUS_ADDRESS=bus.address)
        self.assertShown(bus, folder)
        self.assertIn("/Down%20loads%20%25%C3%A9%FF/Orvane%20export%20",
                      bus.calls()[0]["uris"][0])
        # The text has U+FFFD where the bytes are not UTF-8; the reveal had the real ones.
        self.assertEqual(response.json(), folder.decode("utf-8", "replace"))
        self.assertIsNone(self.xdg_open_args())

    def test_show_items_on_the_bus_of_the_runtime_folder(self):
        bus = self.bus("answer")
        _, _, folder = self.export(XDG_RUNTIME_DIR=bus.runtime)
        self.assertShown(bus, folder)
        self.assertIsNone(self.xdg_open_args())

    def test_no_owner_runs_xdg_open(self):
        bus = self.bus("none")
        _, _, folder = self.export(DBUS_SESSION_BUS_ADDRESS=bus.address)
        wait_until(self.xdg_open_args, message="xdg-open")
        self.assertEqual(self.xdg_open_args(), [folder])

    def test_an_error_answer_runs_xdg_open(self):
        bus = self.bus("error")
        _, _, folder = self.export(DBUS_SESSION_BUS_ADDRESS=bus.address)
        self.assertShown(bus, folder)
        wait_until(self.xdg_open_args, message="xdg-open")
        self.assertEqual(self.xdg_open_args(), [folder])

    def test_no_bus_runs_xdg_open_and_never_starts_one(self):
        runtime = os.path.join(self.box.root, "empty-runtime")
        os.makedirs(runtime)
        for address in ("", "autolaunch:"):
            with self.subTest(address=address):
                if os.path.exists(self.xdg_open_record):
                    os.remove(self.xdg_open_record)
                # A display named: GIO would autolaunch only with one.
                _, _, folder = self.export(DBUS_SESSION_BUS_ADDRESS=address,
                                           XDG_RUNTIME_DIR=runtime, DISPLAY=":99")
                wait_until(self.xdg_open_args, message="xdg-open")
                self.assertEqual(self.xdg_open_args(), [folder])
                self.assertFalse(os.path.exists(self.launch_record))
                self.orvane.close()
                for name in os.listdir(self.downloads):
                    shutil.rmtree(os.path.join(self.downloads, name))

    def test_no_answer_holds_the_export_no_longer_than_the_bound(self):
        bus = self.bus("silent")
        _, took, folder = self.export(DBUS_SESSION_BUS_ADDRESS=bus.address)
        self.assertShown(bus, folder)
        self.assertLess(took, REVEAL_BOUND + MARGIN)
        # A refusal after the deadline changes nothing: no xdg-open, no second window.
        bus.fail_held_calls()
        time.sleep(1.0)
        self.assertIsNone(self.xdg_open_args())
        self.assertTrue(self.orvane.alive())

    def test_orvane_reveal_gets_the_folder_alone(self):
        bus = self.bus("answer")
        record = os.path.join(self.box.root, "reveal.json")
        # A bare name is looked up on PATH.
        write_executable(os.path.join(self.bin, "show-folder"),
                         REVEAL_PROGRAM % {"record": record, "hold": False, "release": ""})
        _, _, folder = self.export(ORVANE_REVEAL="show-folder",
                                   DBUS_SESSION_BUS_ADDRESS=bus.address)
        seen = read_record(record)
        self.assertEqual(seen["args"], [os.fsdecode(folder)])
        self.assertEqual(seen["ppid"], self.orvane.proc.pid)
        self.assertEqual(seen["fds"], [0, 1, 2])
        self.assertEqual(seen["streams"], ["/dev/null"] * 3)
        # Not even the token or the setting that named it.
        self.assertEqual(seen["orvane_vars"], [])
        # Nothing else is tried.
        self.assertEqual(bus.calls(), [])
        self.assertIsNone(self.xdg_open_args())

    def test_a_slow_orvane_reveal_is_left_running_and_reaped(self):
        record = os.path.join(self.box.root, "reveal.json")
        release = os.path.join(self.box.root, "release")
        program = os.path.join(self.box.root, "slow-reveal")
        write_executable(program, REVEAL_PROGRAM % {"record": record, "hold": True,
                                                    "release": release})
        _, took, _ = self.export(ORVANE_REVEAL=program)
        self.assertLess(took, REVEAL_BOUND + MARGIN)
        seen = read_record(record)
        # Still running after the answer: never killed.
        self.assertNotIn(process_state(seen["pid"]), (None, "Z"))
        with open(release, "w"):
            pass
        # Once it ends, Orvane reaps it: no zombie stays behind.
        wait_until(lambda: process_state(seen["pid"]) is None, timeout=15.0,
                   message="the reveal program reaped, not a zombie")
        self.assertTrue(self.orvane.alive())


if __name__ == "__main__":
    unittest.main()
