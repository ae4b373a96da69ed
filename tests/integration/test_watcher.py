"""Edits made to the data folder from outside reach the page as change events."""

import os
import shutil
import unittest

from orvane_process import OrvaneTestCase, local_today, read_bytes, wait_until

SEEN_WITHIN = 10.0   # generous: how long a noticed edit may take to be announced
QUIET_FOR = 3.0      # how long we watch for an announcement that must not come
EMPTY_FOCUS = '{"state":null,"days":{},"sessions":{}}'


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


class WatcherTestCase(OrvaneTestCase):
    def setUp(self):
        self.orvane = self.start()
        self.folder = self.orvane.sandbox.dev_data
        self.events = self.orvane.events()
        self.orvane.wait_for_menu()  # the loop has run, so the folder is watched

    def assertAnnounced(self, edit, message):
        mark = self.events.settle()
        edit()
        self.events.wait_for("orvane://changed", since=mark, timeout=SEEN_WITHIN)

    def assertNotAnnounced(self, edit):
        mark = self.events.settle()
        edit()
        self.events.expect_none("orvane://changed", since=mark, within=QUIET_FOR)

    def rewrite(self, name, folder=None):
        path = os.path.join(folder or self.folder, name)
        data = read_bytes(path)
        return lambda: write_bytes(path, data if data is not None else EMPTY_FOCUS.encode())

    def issue_files(self):
        return [issue["file"] for issue in self.orvane.snapshot()["issues"]]


class OutsideEdits(WatcherTestCase):
    def test_managed_files_and_conflict_copies_are_noticed(self):
        self.assertAnnounced(self.rewrite("focus-timer.json"), "a rewritten data file")
        copy = os.path.join(self.folder, "focus-timer 2.json")
        data = read_bytes(os.path.join(self.folder, "focus-timer.json"))
        self.assertAnnounced(lambda: write_bytes(copy, data), "a conflict copy")
        self.assertIn({"file": "focus-timer 2.json", "canonical": "focus-timer.json"},
                      self.orvane.snapshot()["conflicts"])
        self.assertAnnounced(lambda: os.remove(copy), "a removed conflict copy")
        placeholder = os.path.join(self.folder, ".sleep-data.json.icloud")
        self.assertAnnounced(lambda: write_bytes(placeholder, b"x"), "a cloud placeholder")

    def test_other_names_are_not_noticed(self):
        os.makedirs(os.path.join(self.folder, "sub"))
        for name in ("notes.txt", "focus-timer.json.swp", ".orvane-write-1.json",
                     os.path.join("sub", "focus-timer.json")):
            with self.subTest(name=name):
                path = os.path.join(self.folder, name)
                self.assertNotAnnounced(lambda: write_bytes(path, b"{}"))

    def test_an_outside_edit_moves_the_menu(self):
        task = self.orvane.snapshot()["settings"]["habits"]["tasks"][0]
        log_id = self.orvane.snapshot()["settings"]["habits"]["logId"]
        path = os.path.join(self.folder, "daily-log-%s.json" % log_id)
        write_bytes(path, ('{\n  "%s": [\n    "%s"\n  ]\n}' % (local_today(), task)).encode())
        self.orvane.wait_for_menu(
            lambda menu: any(entry.get("id") == "task:" + task and entry.get("checked")
                             for entry in menu),
            message="the task ticked from outside")


class ReplacedFolder(WatcherTestCase):
    def replace_folder(self, how):
        saved = {}
        for name in os.listdir(self.folder):
            path = os.path.join(self.folder, name)
            if os.path.isfile(path):
                saved[name] = read_bytes(path)
        mark = self.events.settle()
        if how == "deleted":
            shutil.rmtree(self.folder)
        else:
            os.rename(self.folder, self.folder + "-moved")
        # The loop hears of it and refreshes.
        self.events.wait_for("orvane://changed", since=mark, timeout=SEEN_WITHIN)
        os.makedirs(self.folder, exist_ok=True)
        for name, data in saved.items():
            write_bytes(os.path.join(self.folder, name), data)

    def test_a_replaced_folder_is_watched_again(self):
        for how in ("deleted", "moved away"):
            with self.subTest(how=how):
                self.replace_folder(how)
                # Any refresh sets the watch up again; a page change brings one at once.
                task = self.orvane.snapshot()["settings"]["habits"]["tasks"][0]
                response = self.orvane.mutate({"kind": "set_task", "date": local_today(),
                                               "task": task, "done": how == "deleted"})
                self.assertEqual(response.status, 200, response)
                wait_until(lambda: "runtime:watcher" not in self.issue_files(),
                           message="the watch to be set up again")
                self.assertAnnounced(self.rewrite("focus-timer.json"), "an edit after")
                if how == "moved away":
                    moved = self.folder + "-moved"
                    self.assertNotAnnounced(self.rewrite("focus-timer.json", moved))
                    shutil.rmtree(moved)

    def test_a_newly_chosen_folder_is_watched_and_the_old_one_is_not(self):
        connected = os.path.join(self.orvane.sandbox.root, "connected")
        os.makedirs(connected)
        record = self.orvane.snapshot()["preferences"]
        record.update(realData=True, dataFolder=connected)
        response = self.orvane.ipc("set_preferences", {"preferences": record})
        self.assertEqual(response.status, 200, response)
        new_file = os.path.join(connected, "focus-timer.json")
        self.assertAnnounced(lambda: write_bytes(new_file, EMPTY_FOCUS.encode()),
                             "an edit in the new folder")
        self.assertNotAnnounced(self.rewrite("focus-timer.json"))


if __name__ == "__main__":
    unittest.main()
