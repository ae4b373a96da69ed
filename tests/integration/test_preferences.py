"""set_preferences on the real binary: the login item file, the shortcut, the Dock, refusals
and the undo after the store refuses."""

import json
import os
import stat
import unittest

from orvane_process import BINARY, OrvaneTestCase, read_bytes, wait_until, write_text


class PreferencesTestCase(OrvaneTestCase):
    def setUp(self):
        self.orvane = self.start()
        self.box = self.orvane.sandbox
        self.events = self.orvane.events()

    def preferences(self):
        return self.orvane.snapshot()["preferences"]

    def set_preferences(self, **changes):
        record = self.preferences()
        record.update(changes)
        return self.orvane.ipc("set_preferences", {"preferences": record})

    def issue_files(self):
        return [issue["file"] for issue in self.orvane.snapshot()["issues"]]


class LoginItem(PreferencesTestCase):
    def test_launch_at_login_writes_and_removes_the_autostart_entry(self):
        mark = self.events.settle()
        response = self.set_preferences(launchAtLogin=True)
        self.assertEqual(response.status, 200, response)
        self.assertIs(response.json()["preferences"]["launchAtLogin"], True)
        self.events.wait_for("orvane://changed", since=mark)

        path = self.box.autostart_path
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(lines, ["[Desktop Entry]", "Type=Application", "Name=Orvane",
                                 "Exec=" + os.path.realpath(BINARY), "Terminal=false"])
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o644)
        self.assertEqual(self.orvane.state()["loginItem"], {"enabled": True, "path": path})
        with open(self.box.preferences_path, encoding="utf-8") as f:
            self.assertIs(json.load(f)["launchAtLogin"], True)

        response = self.set_preferences(launchAtLogin=False)
        self.assertEqual(response.status, 200, response)
        self.assertFalse(os.path.exists(path))
        self.assertEqual(self.orvane.state()["loginItem"], {"enabled": False, "path": None})
        # Turning off what is already off is done.
        self.assertEqual(self.set_preferences(launchAtLogin=False).status, 200)

    def test_hide_dock_is_applied(self):
        self.assertEqual(self.set_preferences(hideDock=True).status, 200)
        self.assertIs(self.orvane.state()["dockHidden"], True)
        self.assertEqual(self.set_preferences(hideDock=False).status, 200)
        self.assertIs(self.orvane.state()["dockHidden"], False)


class Refusals(PreferencesTestCase):
    def test_refused_preferences_change_nothing(self):
        missing = os.path.join(self.box.root, "no", "such", "folder")
        elsewhere = os.path.join(self.box.root, "elsewhere")
        os.makedirs(elsewhere)
        cases = [
            ("unknown key", {"globalShortcut": "Ctrl+Shift+Bogus"}, None, "Bogus"),
            ("empty part", {"globalShortcut": "Ctrl++F"}, None, None),
            ("no key", {"globalShortcut": "Ctrl+Shift"}, None, None),
            ("two keys", {"globalShortcut": "Ctrl+F+G"}, None, None),
            ("missing folder", {"realData": True, "dataFolder": missing},
             "Select an existing data folder; Orvane will not create it", None),
            ("no consent", {"realData": False, "dataFolder": elsewhere},
             "Non-sandbox folders require explicit real-data consent", None),
        ]
        preferences_before = read_bytes(self.box.preferences_path)
        state_before = self.orvane.state()
        mark = self.events.settle()
        for label, changes, text, named in cases:
            with self.subTest(label):
                response = self.set_preferences(launchAtLogin=True, hideDock=True, **changes)
                self.assertEqual(response.status, 422, response)
                if text is not None:
                    self.assertEqual(response.text, text)
                if named is not None:
                    self.assertIn(named, response.text)
                self.assertFalse(os.path.exists(self.box.autostart_path))
                self.assertEqual(self.orvane.state()["shortcuts"], state_before["shortcuts"])
                self.assertEqual(self.orvane.state()["loginItem"], state_before["loginItem"])
                self.assertEqual(self.orvane.state()["dockHidden"], state_before["dockHidden"])
                self.assertEqual(read_bytes(self.box.preferences_path), preferences_before)
        self.assertFalse(os.path.exists(os.path.join(self.box.root, "no")))
        self.events.expect_none("orvane://changed", since=mark, within=1.0)

    def test_a_store_refusal_puts_the_system_back_and_still_announces_a_change(self):
        self.assertEqual(self.orvane.state()["shortcuts"], ["Ctrl+Shift+F"])
        # A preferences file that no longer reads: the store will not overwrite it, while every
        # check before the store passes.
        write_text(self.box.preferences_path, "{ edited by hand")
        broken = read_bytes(self.box.preferences_path)
        mark = self.events.settle()
        response = self.set_preferences(launchAtLogin=True, hideDock=True,
                                        globalShortcut="Alt+G")
        self.assertEqual(response.status, 422, response)
        self.events.wait_for("orvane://changed", since=mark)
        state = self.orvane.state()
        self.assertEqual(state["shortcuts"], ["Ctrl+Shift+F"])
        self.assertEqual(state["loginItem"], {"enabled": False, "path": None})
        self.assertIs(state["dockHidden"], False)
        self.assertFalse(os.path.exists(self.box.autostart_path))
        self.assertEqual(read_bytes(self.box.preferences_path), broken)
        self.assertEqual(self.preferences()["globalShortcut"], "CommandOrControl+Shift+F")
        # The old shortcut still works.
        self.assertEqual(self.orvane.platform("shortcut").status, 204)
        wait_until(lambda: self.orvane.snapshot()["focus"]["state"],
                   message="the restored shortcut to start a timer")


class Shortcuts(PreferencesTestCase):
    def test_respelling_the_same_keys_keeps_the_shortcut(self):
        self.assertEqual(self.orvane.state()["shortcuts"], ["Ctrl+Shift+F"])
        for text in ("Ctrl+Shift+F", "shift+cmdorctrl+f", "CommandOrControl+Shift+F"):
            with self.subTest(text=text):
                response = self.set_preferences(globalShortcut=text)
                self.assertEqual(response.status, 200, response)
                self.assertEqual(response.json()["preferences"]["globalShortcut"], text)
                self.assertEqual(self.orvane.state()["shortcuts"], ["Ctrl+Shift+F"])
        self.assertEqual(self.orvane.platform("shortcut").status, 204)

    def test_changing_and_clearing_the_shortcut(self):
        for text, registered in (("Alt+Shift+G", ["Alt+Shift+G"]),
                                 ("Super+F5", ["Super+F5"]),
                                 ("", [])):
            with self.subTest(text=text):
                self.assertEqual(self.set_preferences(globalShortcut=text).status, 200)
                self.assertEqual(self.orvane.state()["shortcuts"], registered)
        self.assertEqual(self.orvane.platform("shortcut").status, 409)


class StoredPreferencesAtStart(OrvaneTestCase):
    def test_a_bad_stored_shortcut_is_reported_and_the_rest_still_applied(self):
        box = self.sandbox()
        box.write_preferences({"dataFolder": box.dev_data, "realData": False,
                               "launchAtLogin": True, "hideDock": True,
                               "globalShortcut": "Ctrl+Nope", "featuresVersion": 2})
        orvane = self.start(sandbox=box)
        state = orvane.state()
        self.assertEqual(state["shortcuts"], [])
        self.assertEqual(state["loginItem"], {"enabled": True, "path": box.autostart_path})
        self.assertTrue(os.path.exists(box.autostart_path))
        self.assertIs(state["dockHidden"], True)
        issues = orvane.snapshot()["issues"]
        self.assertIn("runtime:OS preferences", [issue["file"] for issue in issues])

        # A set_preferences that applies and stores clears the problem.
        record = orvane.snapshot()["preferences"]
        record["globalShortcut"] = "Alt+G"
        self.assertEqual(orvane.ipc("set_preferences", {"preferences": record}).status, 200)
        self.assertEqual(orvane.state()["shortcuts"], ["Alt+G"])
        self.assertNotIn("runtime:OS preferences",
                         [issue["file"] for issue in orvane.snapshot()["issues"]])


if __name__ == "__main__":
    unittest.main()
