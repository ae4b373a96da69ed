"""The desktop portal seen from the real binary under Xvfb in a desktop session: "Auto" follows
the Settings portal's color-scheme while Orvane runs, and the folder chooser's portal dialog
sits on Orvane's window, or GTK's own folder dialog opens when there is no portal."""

import os
import threading
import unittest

import desktop_support as ds
from desktop_support import wait_until
from orvane_process import OrvaneTestCase
from standin_bus import Standin

STANDIN = os.path.join(ds.HERE, "..", "integration", "portal_standin.py")
DIALOG_TITLE = "Choose a synced folder"

wm = None


def setUpModule():
    global wm
    wm = ds.WindowManager()


def tearDownModule():
    wm.stop()


class Portal(Standin):
    """The portal stand-in on the test's session bus."""

    def __init__(self, root, chooser, scheme=None):
        log = os.path.join(root, "portal.jsonl")
        args = [ds.PYTHON, STANDIN, log, chooser] + ([str(scheme)] if scheme is not None else [])
        super().__init__(args, log, name="the portal stand-in")


def brightness(window, picture):
    """The window content's mean grey level, 0 (black) to 1 (white)."""
    ds.run(["import", "-window", str(window), picture], check=True)
    return float(ds.run(["convert", picture, "-colorspace", "Gray", "-format", "%[fx:mean]",
                         "info:"]))


class PortalTestCase(OrvaneTestCase):
    def portal(self, sandbox, chooser, scheme=None):
        portal = Portal(sandbox.root, chooser, scheme)
        self.addCleanup(portal.close)
        return portal

    def home(self, **preferences):
        sandbox = self.sandbox()
        ds.write_preferences(sandbox, setupDone=True, **preferences)
        return sandbox

    def choose_in_background(self, orvane):
        answers = []

        def choose():
            response = orvane.ipc("shell:choose_folder", {}, timeout=120.0)
            answers.append((response.status,
                            response.json() if response.status == 200 else response.text))

        thread = threading.Thread(target=choose, daemon=True)
        thread.start()
        return thread, answers


class Appearance(PortalTestCase):
    def test_auto_follows_the_color_scheme_as_it_changes(self):
        # A current portal answers ReadOne; an older one only Read.
        for scheme, method in (("1", "ReadOne"), ("old:1", "Read")):
            with self.subTest(method):
                self.follows(scheme, method)

    def follows(self, scheme, method):
        sandbox = self.home(themeMode="auto")
        portal = Portal(sandbox.root, '{"code": 1}', scheme)
        orvane = ds.start_desktop(self, sandbox=sandbox)
        try:
            window = wait_until(ds.orvane_window, timeout=20, message="the window")
            picture = os.path.join(sandbox.root, "window.png")
            wait_until(lambda: ds.painted(window, picture), timeout=30, interval=1,
                       message="a painted page")
            self.assertEqual(portal.calls(method),
                             [{"method": method, "namespace": "org.freedesktop.appearance",
                               "key": "color-scheme"}])

            def settles(predicate, message):
                return wait_until(lambda: (lambda b: b if predicate(b) else None)(
                    brightness(window, picture)), timeout=30, interval=0.5, message=message)

            dark = settles(lambda b: b < 0.5, "a dark page")
            portal.tell("scheme 2")
            light = settles(lambda b: b > dark + 0.3,
                            "a light page once the desktop prefers light")
            portal.tell("scheme 1")
            settles(lambda b: b < light - 0.3, "dark again")
            # No preference: the GTK theme's own choice, light on this display.
            portal.tell("scheme 0")
            settles(lambda b: b > dark + 0.3, "the theme's light")
        finally:
            orvane.close()
            portal.close()


class FolderChooser(PortalTestCase):
    def test_the_portal_dialog_is_given_orvanes_window(self):
        sandbox = self.home()
        folder = os.path.join(sandbox.root, "Synced")
        os.makedirs(folder)
        portal = self.portal(sandbox, '{"code": 0, "results": {"uris": ["file://%s"]}}' % folder)
        orvane = ds.start_desktop(self, sandbox=sandbox)
        window = wait_until(ds.orvane_window, timeout=20, message="the window")
        self.assertEqual(orvane.call("shell:choose_folder", {}), os.path.realpath(folder))
        (call,) = portal.calls("OpenFile")
        self.assertEqual(call["parent_window"], "x11:%x" % window)

    def test_without_a_portal_gtks_folder_dialog_answers(self):
        sandbox = self.home()
        folder = os.path.join(sandbox.root, "Typed in")
        os.makedirs(folder)
        link = os.path.join(sandbox.root, "link to it")
        os.symlink(folder, link)
        orvane = ds.start_desktop(self, sandbox=sandbox)
        wait_until(ds.orvane_window, timeout=20, message="the window")

        # Closed with Escape: cancelled.
        thread, answers = self.choose_in_background(orvane)
        dialog = wait_until(lambda: ds.windows_named(DIALOG_TITLE), timeout=20,
                            message="the folder dialog")[0]
        ds.run(["xdotool", "windowactivate", "--sync", str(dialog)])
        ds.run(["xdotool", "key", "Escape"])
        thread.join(30)
        self.assertEqual(answers, [(200, None)])
        wait_until(lambda: not ds.windows_named(DIALOG_TITLE), message="the dialog closed")

        # A folder typed into its location, through a link, and chosen.
        thread, answers = self.choose_in_background(orvane)
        dialog = wait_until(lambda: ds.windows_named(DIALOG_TITLE), timeout=20,
                            message="the folder dialog")[0]
        ds.run(["xdotool", "windowactivate", "--sync", str(dialog)])
        ds.run(["xdotool", "key", "ctrl+l"])
        ds.run(["xdotool", "type", "--delay", "20", link + "/"])
        ds.run(["xdotool", "key", "Return"])
        thread.join(30)
        self.assertEqual(answers, [(200, os.path.realpath(folder))])


if __name__ == "__main__":
    unittest.main()
