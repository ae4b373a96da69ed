"""shell:choose_folder on the real binary, headless: the desktop portal's FileChooser on a
private session bus (dbus-run-session with the python3-gi stand-in), its answers and refusals,
and a run with no portal or no bus at all, which has no chooser to offer.
"""

import json
import os
import threading
import unittest
import urllib.parse

from orvane_process import OrvaneTestCase, wait_until
from standin_bus import (RECORDER, SYSTEM_PYTHON, Standin, have_private_bus, on_private_bus,
                         write_executable)

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "portal_standin.py")

NO_CHOOSER = "No folder chooser is available here; type the folder path instead."
NOT_UTF8 = ("The chosen folder\u2019s path is not valid UTF-8, so Orvane cannot use it. Rename "
            "the folder, then try again.")
GONE = "The folder chooser closed without an answer."


def file_uri(path):
    """The URI a portal gives for `path` (bytes): every byte but the unreserved percent-encoded."""
    return "file://" + urllib.parse.quote(path, safe="/")


def chosen(uris, code=0):
    return json.dumps({"code": code, "results": {"uris": uris}})


class PortalBus(Standin):
    """A private session bus with the portal stand-in doing CHOOSER."""

    def __init__(self, root, chooser, scheme=None):
        self.root = os.path.join(root, "bus-%d" % id(self))
        os.makedirs(self.root)
        log = os.path.join(self.root, "portal.jsonl")
        args = [SYSTEM_PYTHON, STANDIN, log, chooser]
        args += [str(scheme)] if scheme is not None else []
        super().__init__(on_private_bus(self.root, os.path.join(self.root, "bus"), args), log,
                         env={"PATH": "/usr/bin:/bin", "HOME": root, "LANG": "C.UTF-8"},
                         name="the portal stand-in")

    def calls(self, method="OpenFile"):
        return super().calls(method)


@unittest.skipUnless(have_private_bus(), "needs dbus-run-session and python3-gi")
class FolderChooserCase(OrvaneTestCase):
    def setUp(self):
        self.box = self.sandbox()
        # A place for folders whose names need escaping in a URI.
        self.places = os.path.join(os.fsencode(self.box.root), "Synced % \u00e9".encode())
        os.makedirs(self.places)

    def bus(self, chooser):
        bus = PortalBus(self.box.root, chooser)
        self.addCleanup(bus.close)
        return bus

    def orvane_on(self, bus, **env):
        self.box.extra_env.update(env)
        if bus is not None:
            self.box.extra_env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        return self.start(sandbox=self.box)

    def choose(self, orvane):
        response = orvane.ipc("shell:choose_folder", {})
        return response.status, response.json() if response.status == 200 else response.text

    def test_the_folder_a_link_names_answers_its_real_path(self):
        real = os.path.join(self.places, b"My Drive")
        os.makedirs(real)
        link = os.path.join(self.places, b"link to drive")
        os.symlink(real, link)
        bus = self.bus(chosen([file_uri(link)]))
        orvane = self.orvane_on(bus)
        self.assertEqual(self.choose(orvane), (200, os.fsdecode(real)))
        # One dialog, modal, for folders, with no window to sit on when headless; its token
        # named the request the answer came on.
        (call,) = bus.calls()
        self.assertEqual(call["parent_window"], "")
        self.assertEqual(call["title"], "Choose a synced folder")
        self.assertEqual({k: call["options"][k] for k in ("modal", "directory")},
                         {"modal": True, "directory": True})
        self.assertTrue(call["options"]["handle_token"])

    def test_anything_but_one_local_folder_answers_null(self):
        folder = os.path.join(self.places, b"Folder")
        os.makedirs(folder)
        cases = [
            ("cancelled", chosen([], code=1)),
            ("ended otherwise", chosen([file_uri(folder)], code=2)),
            ("no uris", json.dumps({"code": 0, "results": {}})),
            ("another scheme", chosen(["sftp://host/home/someone/Folder"])),
            ("another host", chosen(["file://elsewhere" + file_uri(folder)[7:]])),
            ("two folders", chosen([file_uri(folder), file_uri(folder)])),
        ]
        for name, answer in cases:
            with self.subTest(name):
                bus = self.bus(answer)
                orvane = self.orvane_on(bus)
                self.assertEqual(self.choose(orvane), (200, None))
                self.assertEqual(len(bus.calls()), 1)
                orvane.close()

    def test_a_path_that_is_not_utf8_is_refused_by_name(self):
        folder = os.path.join(self.places, b"caf\xe9")
        os.makedirs(folder)
        # A link with a UTF-8 name to it is refused too: the real path counts.
        link = os.path.join(self.places, b"cafe link")
        os.symlink(folder, link)
        for uri in (file_uri(folder), file_uri(link)):
            with self.subTest(uri):
                orvane = self.orvane_on(self.bus(chosen([uri])))
                self.assertEqual(self.choose(orvane), (422, NOT_UTF8))
                orvane.close()

    def test_a_folder_gone_before_the_answer_is_an_error(self):
        orvane = self.orvane_on(self.bus(chosen([file_uri(os.path.join(self.places, b"gone"))])))
        self.assertEqual(self.choose(orvane),
                         (422, "Could not open the chosen folder: No such file or directory."))

    def test_without_a_portal_or_its_chooser_headless_has_none(self):
        for chooser in ("absent", "bare"):
            with self.subTest(chooser):
                orvane = self.orvane_on(self.bus(chooser))
                self.assertEqual(self.choose(orvane), (422, NO_CHOOSER))
                orvane.close()

    def test_without_a_bus_headless_has_none_and_never_starts_one(self):
        bin_dir = os.path.join(self.box.root, "bin")
        os.makedirs(bin_dir)
        launched = os.path.join(self.box.root, "dbus-launch.args")
        write_executable(os.path.join(bin_dir, "dbus-launch"), RECORDER % launched)
        runtime = os.path.join(self.box.root, "empty-runtime")
        os.makedirs(runtime)
        for address in ("", "autolaunch:"):
            with self.subTest(address=address):
                orvane = self.orvane_on(None, DBUS_SESSION_BUS_ADDRESS=address,
                                        XDG_RUNTIME_DIR=runtime, DISPLAY=":99",
                                        PATH=bin_dir + ":" + os.environ.get("PATH", "/usr/bin"))
                self.assertEqual(self.choose(orvane), (422, NO_CHOOSER))
                self.assertFalse(os.path.exists(launched))
                orvane.close()

    def test_an_open_dialog_holds_nothing_else_and_its_answer_comes_whenever_given(self):
        folder = os.path.join(self.places, b"Later")
        os.makedirs(folder)
        bus = self.bus("hold")
        orvane = self.orvane_on(bus)
        waiting, answers = self.choose_in_background(orvane, bus)
        # Other commands, the store's among them, answer meanwhile.
        self.assertEqual(orvane.call("shell:app_version"), "0.4.0")
        self.assertIn("preferences", orvane.snapshot())
        self.assertEqual(answers, [])
        bus.tell("respond " + chosen([file_uri(folder)]))
        waiting.join(30)
        self.assertEqual(answers, [(200, os.fsdecode(folder))])

    def test_a_portal_that_leaves_ends_the_wait_and_quitting_does_not_wait(self):
        bus = self.bus("hold")
        orvane = self.orvane_on(bus)
        waiting, answers = self.choose_in_background(orvane, bus)
        bus.tell("leave")
        waiting.join(30)
        self.assertEqual(answers, [(422, GONE)])

        second = self.bus("hold")
        orvane.close()
        orvane = self.orvane_on(second)
        self.choose_in_background(orvane, second)
        # SIGTERM while the dialog is open: the cleanup's check that it ends with status 0.
        self.assertEqual(orvane.stop(), 0)

    def choose_in_background(self, orvane, bus):
        """Asks for a folder on a thread; answers (thread, answers) once the dialog is open."""
        answers = []
        waiting = threading.Thread(
            target=lambda: answers.append(self.choose_slowly(orvane)), daemon=True)
        waiting.start()
        wait_until(bus.calls, message="the dialog opened")
        return waiting, answers

    def choose_slowly(self, orvane):
        try:
            response = orvane.ipc("shell:choose_folder", {}, timeout=120.0)
        except OSError as error:
            return ("no answer", str(error))
        return response.status, response.json() if response.status == 200 else response.text


if __name__ == "__main__":
    unittest.main()
