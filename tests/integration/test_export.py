"""The history export on the real binary: export_history writes the CSV set or the JSON
document into a new dated folder of the download folder, answers its path, shows it through
ORVANE_REVEAL and leaves the data folder exactly as it was.

Every process gets ORVANE_REVEAL pointing at a script of its sandbox that appends its one
argument to a log, so no file manager is ever asked.
"""

import datetime
import json
import os
import stat
import time
import unittest

from orvane_process import OrvaneTestCase, local_today, wait_until

CSV_FILES = ["focus-days.csv", "focus-sessions.csv", "habits.csv", "sleep.csv"]
DATA_ISSUES = "Some data files have problems. Resolve them in Orvane before exporting."
DOCUMENT_KEYS = ["app", "dailyLog", "exportVersion", "exportedAt", "focus", "settings", "sleep"]


def folder_state(root):
    """Every entry under `root`: its kind, inode and, for files, bytes."""
    state = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            content = None
            if stat.S_ISREG(info.st_mode):
                with open(path, "rb") as f:
                    content = f.read()
            state[os.path.relpath(path, root)] = (stat.S_IFMT(info.st_mode), info.st_ino, content)
    return state


def utc_seconds(text):
    return int(datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ")
               .replace(tzinfo=datetime.timezone.utc).timestamp())


class Export(OrvaneTestCase):
    def start_exporting(self, downloads="Downloads", linked_home=False, **env):
        """Orvane whose reveal is a recording script; `downloads` is made in the home, which
        HOME names through a symbolic link when `linked_home`."""
        box = self.sandbox()
        self.box = box
        if linked_home:
            link = os.path.join(box.root, "home-link")
            os.symlink(box.home, link)
            env["HOME"] = link
        self.log = os.path.join(box.root, "revealed.log")
        script = os.path.join(box.root, "reveal")
        with open(script, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % self.log)
        os.chmod(script, stat.S_IRWXU)
        if downloads:
            os.makedirs(os.path.join(box.home, downloads))
        box.extra_env["ORVANE_REVEAL"] = script
        box.extra_env.update(env)
        self.orvane = self.start(sandbox=box)
        return self.orvane

    def revealed(self):
        try:
            with open(self.log, "rb") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def export(self, format_):
        response = self.orvane.ipc("export_history", {"format": format_})
        self.assertEqual(response.status, 200, response)
        return response.json()

    def test_both_formats_land_in_new_dated_folders_and_the_data_folder_is_untouched(self):
        orvane = self.start_exporting()
        snapshot = orvane.snapshot()
        task = snapshot["settings"]["habits"]["tasks"][0]
        done = orvane.mutate({"kind": "set_task", "date": local_today(), "task": task,
                              "done": True})
        self.assertEqual(done.status, 200, done)
        snapshot = orvane.snapshot()
        data_before = folder_state(self.box.dev_data)
        downloads = os.path.join(self.box.home, "Downloads")

        csv_folder = self.export("csv")
        self.assertEqual(csv_folder, os.path.join(downloads, "Orvane export " + local_today()))
        self.assertEqual(sorted(os.listdir(csv_folder)), CSV_FILES)
        with open(os.path.join(csv_folder, "habits.csv"), "rb") as f:
            habits = f.read()
        self.assertTrue(habits.startswith(b"date,task,done\r\n"), habits[:80])
        self.assertIn(("%s,%s,true\r\n" % (local_today(), task)).encode(), habits)
        with open(os.path.join(csv_folder, "focus-sessions.csv"), "rb") as f:
            self.assertTrue(f.read().startswith(
                b"date,type,planned_minutes,credited_minutes,start_utc,end_utc,task\r\n"))

        before = time.time()
        json_folder = self.export("json")
        after = time.time()
        self.assertEqual(json_folder, csv_folder + " (2)")
        self.assertEqual(os.listdir(json_folder), ["orvane-export.json"])
        with open(os.path.join(json_folder, "orvane-export.json"), "rb") as f:
            text = f.read()
        self.assertTrue(text.endswith(b"}\n") and text.startswith(b"{\n  \"app\": \"Orvane\",\n"))
        document = json.loads(text, object_pairs_hook=list)
        self.assertEqual([key for key, _ in document], DOCUMENT_KEYS)
        document = json.loads(text)
        self.assertEqual(document["exportVersion"], 1)
        self.assertLessEqual(int(before), utc_seconds(document["exportedAt"]))
        self.assertLessEqual(utc_seconds(document["exportedAt"]), after)
        for key in ("settings", "dailyLog", "focus", "sleep"):
            self.assertEqual(document[key], snapshot[key], key)

        self.assertEqual(self.revealed(), [csv_folder.encode(), json_folder.encode()])
        self.assertEqual(folder_state(self.box.dev_data), data_before)
        self.assertEqual(sorted(os.listdir(downloads)),
                         ["Orvane export " + local_today(), "Orvane export %s (2)" % local_today()])

    def test_the_format_is_checked_before_anything_runs(self):
        orvane = self.start_exporting()
        for given in ("CSV", " csv", "xlsx"):
            with self.subTest(format=given):
                response = orvane.ipc("export_history", {"format": given})
                self.assertEqual(response.status, 422)
                self.assertEqual(response.text, "Unknown export format \u201c%s\u201d. Choose csv "
                                                "or json." % given)
        self.assertEqual(orvane.ipc("export_history", {}).status, 422)
        self.assertEqual(os.listdir(os.path.join(self.box.home, "Downloads")), [])
        self.assertEqual(self.revealed(), [])

    def test_the_download_folder_comes_from_user_dirs_else_the_home_folder(self):
        orvane = self.start_exporting(downloads="Téléchargements")
        home = self.box.home
        # No user-dirs file and no Downloads: the home folder itself.
        folder = self.export("csv")
        self.assertEqual(folder, os.path.join(home, "Orvane export " + local_today()))
        with open(os.path.join(self.box.config, "user-dirs.dirs"), "w", encoding="utf-8") as f:
            f.write('# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR="$HOME/Téléchargements/"\n')
        folder = self.export("json")
        self.assertEqual(folder, os.path.join(home, "Téléchargements",
                                              "Orvane export " + local_today()))

    def test_a_data_file_problem_refuses_the_export_and_creates_nothing(self):
        orvane = self.start_exporting()
        orvane.snapshot()
        with open(os.path.join(self.box.dev_data, "focus-timer.json"), "w",
                  encoding="utf-8") as f:
            f.write("{ not json")
        wait_until(lambda: any(issue["file"] == "focus-timer.json"
                               for issue in orvane.snapshot()["issues"]),
                   message="the focus file's problem")
        data_before = folder_state(self.box.dev_data)
        response = orvane.ipc("export_history", {"format": "json"})
        self.assertEqual(response.status, 422, response)
        self.assertEqual(response.text, DATA_ISSUES)
        self.assertEqual(os.listdir(os.path.join(self.box.home, "Downloads")), [])
        self.assertEqual(self.revealed(), [])
        self.assertEqual(folder_state(self.box.dev_data), data_before)

    def test_a_home_reached_through_a_link_answers_real_paths(self):
        self.start_exporting(linked_home=True)
        folder = self.export("csv")
        real = os.path.realpath(self.box.home)
        self.assertEqual(folder, os.path.join(real, "Downloads", "Orvane export " + local_today()))
        self.assertEqual(self.revealed(), [folder.encode()])

    def test_a_folder_path_that_is_not_utf8_is_shown_replaced_but_used_as_it_is(self):
        orvane = self.start_exporting(downloads=None)
        home = os.fsencode(self.box.home)
        raw_downloads = home + b"/Down\xffloads"
        os.mkdir(raw_downloads)
        with open(os.path.join(self.box.config, "user-dirs.dirs"), "wb") as f:
            f.write(b'XDG_DOWNLOAD_DIR="$HOME/Down\xffloads"\n')
        folder = self.export("csv")
        name = "Orvane export " + local_today()
        self.assertEqual(folder, os.path.join(self.box.home, "Down\ufffdloads", name))
        raw_folder = raw_downloads + b"/" + name.encode()
        self.assertEqual(sorted(os.listdir(raw_folder)), [n.encode() for n in CSV_FILES])
        self.assertEqual(self.revealed(), [raw_folder])


if __name__ == "__main__":
    unittest.main()
