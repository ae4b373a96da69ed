"""Focus Shortcuts on the real binary: programs in the Shortcuts folder run when focus starts
and ends (over the bridge and when the loop settles a timer), the test command's answers and
the folder's rules, a failure listed until something clears it, and what a Shortcut inherits.

Every process gets ORVANE_SHORTCUTS_DIR pointing into its sandbox; the Shortcuts are small
shell scripts that append their name to a log and leave their environment beside it.
"""

import json
import os
import stat
import time
import unittest

from orvane_process import OrvaneTestCase, TOKEN, wait_until

LEAD = 6.0  # seconds from seeding a timer to its end
STARTER_MARKER = (".orvane-starter", b"blank start\n")
START_FOCUS = {"kind": "start_timer", "timerType": "focus", "minutes": 25}
START_BREAK = {"kind": "start_timer", "timerType": "break", "minutes": 5}
STOP = {"kind": "stop_timer"}
TYPE_A_NAME = "Type the exact name of a Shortcut first."


def now_ms():
    return int(time.time() * 1000)


def write_executable(path, text, mode=stat.S_IRWXU):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, mode)


def shortcut_issues(snapshot):
    return [issue for issue in snapshot["issues"] if issue["file"] == "runtime:shortcuts"]


class ShortcutsCase(OrvaneTestCase):
    def start_with_folder(self, focus=None, **env):
        """Orvane with a Shortcuts folder of its own; `focus` seeds the focus file."""
        box = self.sandbox()
        self.folder = os.path.join(box.root, "shortcuts")
        os.makedirs(self.folder)
        self.log = os.path.join(box.root, "ran.log")
        box.extra_env["ORVANE_SHORTCUTS_DIR"] = self.folder
        box.extra_env.update(env)
        if focus is not None:
            os.makedirs(box.dev_data)
            with open(os.path.join(box.dev_data, STARTER_MARKER[0]), "wb") as f:
                f.write(STARTER_MARKER[1])
            with open(os.path.join(box.dev_data, "focus-timer.json"), "w",
                      encoding="utf-8") as f:
                json.dump(focus, f)
        self.orvane = self.start(sandbox=box)
        return self.orvane

    def recorder(self, name):
        """A Shortcut that logs its name and leaves its environment and working folder."""
        base = os.path.join(os.path.dirname(self.log), name)
        write_executable(os.path.join(self.folder, name),
                         "#!/bin/sh\n"
                         "env > '%s.env'\n"
                         "pwd -P > '%s.cwd'\n"
                         "echo '%s' >> '%s'\n" % (base, base, name, self.log))

    def ran(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return f.read().split("\n")[:-1]
        except FileNotFoundError:
            return []

    def wait_ran(self, expected, timeout=15.0):
        wait_until(lambda: self.ran() == expected, timeout=timeout,
                   message="Shortcuts %r (ran %r)" % (expected, self.ran()))

    def set_shortcuts(self, on_start, on_end, focus=True):
        record = self.orvane.snapshot()["preferences"]
        record["features"]["focus"] = focus
        record["features"]["focusShortcuts"].update({"onStart": on_start, "onEnd": on_end})
        response = self.orvane.ipc("set_preferences", {"preferences": record})
        self.assertEqual(response.status, 200, response)
        return response.json()

    def mutate(self, operation):
        response = self.orvane.mutate(operation)
        self.assertEqual(response.status, 200, response)


class FocusShortcuts(ShortcutsCase):
    def test_focus_starting_and_stopping_runs_its_shortcuts(self):
        orvane = self.start_with_folder()
        self.recorder("Begin")
        self.recorder("Finish")
        self.set_shortcuts("  Begin ", "Finish")

        self.mutate(START_FOCUS)
        self.wait_ran(["Begin"])
        self.mutate(STOP)
        self.wait_ran(["Begin", "Finish"])
        # A break is no focus: its start and stop run nothing. The queue runs in order, so the
        # next focus start shows that nothing came before it.
        self.mutate(START_BREAK)
        self.mutate(STOP)
        self.mutate(START_FOCUS)
        self.wait_ran(["Begin", "Finish", "Begin"])
        # With the focus module off, nothing runs.
        self.mutate(STOP)
        self.wait_ran(["Begin", "Finish", "Begin", "Finish"])
        self.set_shortcuts("Begin", "Finish", focus=False)
        self.mutate(START_FOCUS)
        self.mutate(STOP)
        self.set_shortcuts("Begin", "Finish")
        self.mutate(START_FOCUS)
        self.wait_ran(["Begin", "Finish", "Begin", "Finish", "Begin"])

        # They ran on Orvane's Shortcut thread, and nothing is listed.
        tasks = os.path.join("/proc", str(orvane.proc.pid), "task")
        names = set()
        for task in os.listdir(tasks):
            with open(os.path.join(tasks, task, "comm"), encoding="utf-8") as f:
                names.add(f.read().strip())
        self.assertIn("orvane-shortcut", names)
        self.assertEqual(shortcut_issues(orvane.snapshot()), [])

    def test_a_shortcut_inherits_no_orvane_setting(self):
        orvane = self.start_with_folder()
        self.recorder("Begin")
        self.set_shortcuts("Begin", "")
        self.mutate(START_FOCUS)
        self.wait_ran(["Begin"])
        base = os.path.join(os.path.dirname(self.log), "Begin")
        with open(base + ".env", encoding="utf-8") as f:
            variables = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        # The bridge token would let the Shortcut drive Orvane.
        self.assertEqual([key for key in variables if key.startswith("ORVANE_")], [])
        self.assertNotIn(TOKEN, json.dumps(variables))
        self.assertEqual(variables.get("HOME"), orvane.sandbox.home)
        self.assertEqual(variables.get("TZ"), orvane.sandbox.env()["TZ"])
        with open(base + ".cwd", encoding="utf-8") as f:
            self.assertEqual(f.read().strip(),
                             os.path.realpath("/proc/%d/cwd" % orvane.proc.pid))

    def test_a_timer_the_loop_settles_runs_the_end_shortcut(self):
        end = now_ms() + int(LEAD * 1000)
        start = end - 60_000
        timer = {"type": "focus", "minutes": 1, "start": start, "end": end}
        self.start_with_folder({"state": timer, "days": {}, "sessions": {}, "baseline": {}})
        self.recorder("Begin")
        self.recorder("Finish")
        self.set_shortcuts("Begin", "Finish")
        self.assertLess(now_ms(), end, "arranging ran past the timer's end; raise LEAD")
        self.assertEqual(self.ran(), [])

        self.wait_ran(["Finish"], timeout=LEAD + 30)
        focus = self.orvane.snapshot()["focus"]
        self.assertIn(str(start), focus["sessions"])
        self.assertIsNone(focus["state"])


class TestRuns(ShortcutsCase):
    def assertAnswer(self, name, status, body):
        response = self.orvane.ipc("run_focus_shortcut", {"name": name})
        self.assertEqual(response.status, status, (name, response))
        self.assertEqual(response.text, body, name)

    def test_the_folders_rules(self):
        self.start_with_folder()
        folder = self.folder
        self.recorder("Deep work")
        os.makedirs(os.path.join(folder, "sub"))
        self.recorder(os.path.join("sub", "inner"))
        os.symlink("sub/inner", os.path.join(folder, "inside"))
        outside = os.path.join(os.path.dirname(folder), "outside")
        write_executable(outside, "#!/bin/sh\necho outside >> '%s'\n" % self.log)
        os.symlink(outside, os.path.join(folder, "escape"))
        os.symlink("gone", os.path.join(folder, "dangling"))
        write_executable(os.path.join(folder, "plain"), "#!/bin/sh\n", stat.S_IRUSR | stat.S_IWUSR)
        write_executable(os.path.join(folder, "no-hash-bang"), "exit 0\n")
        write_executable(os.path.join(folder, "fails"),
                         "#!/bin/sh\nprintf '\\n  Focus mode missing\\r\\nmore\\n' >&2\nexit 3\n")
        write_executable(os.path.join(folder, "quiet"), "#!/bin/sh\nexit 4\n")
        before = sorted(os.listdir(folder))

        path_rule = ("A Shortcut name cannot contain \u201c/\u201d or be \u201c.\u201d or "
                     "\u201c..\u201d.")
        cases = [
            ("  Deep work  ", 200, "null"),
            ("inside", 200, "null"),
            ("   ", 422, TYPE_A_NAME),
            ("-v", 422, "A Shortcut name cannot start with \u201c-\u201d."),
            ("sub/inner", 422, path_rule),
            ("..", 422, path_rule),
            ("missing", 422, "Shortcut \u201cmissing\u201d not found in %s." % folder),
            ("dangling", 422, "Shortcut \u201cdangling\u201d not found in %s." % folder),
            ("escape", 422, "Shortcut \u201cescape\u201d leads outside %s; only files inside it "
                            "run." % folder),
            ("plain", 422, "Shortcut \u201cplain\u201d is not an executable file."),
            ("sub", 422, "Shortcut \u201csub\u201d is not an executable file."),
            ("no-hash-bang", 422,
             "Could not run Shortcut \u201cno-hash-bang\u201d: Exec format error"),
            ("fails", 422, "Shortcut \u201cfails\u201d failed: Focus mode missing"),
            ("quiet", 422, "Shortcut \u201cquiet\u201d failed (exit status: 4)."),
        ]
        for name, status, body in cases:
            with self.subTest(name=name):
                self.assertAnswer(name, status, body)
        self.assertEqual(self.ran(), ["Deep work", "sub/inner"])
        self.assertEqual(sorted(os.listdir(folder)), before)

    def test_where_the_folder_is(self):
        # Not an absolute path: the setting is ignored and the XDG folder is used.
        box = self.sandbox()
        xdg = os.path.join(box.config, "orvane", "shortcuts")
        os.makedirs(xdg)
        log = os.path.join(box.root, "ran.log")
        write_executable(os.path.join(xdg, "Go"), "#!/bin/sh\necho xdg >> '%s'\n" % log)
        box.extra_env["ORVANE_SHORTCUTS_DIR"] = "relative/shortcuts"
        self.orvane = self.start(sandbox=box)
        self.assertAnswer("Go", 200, "null")
        with open(log, encoding="utf-8") as f:
            self.assertEqual(f.read(), "xdg\n")
        self.orvane.close()

        # Without XDG_CONFIG_HOME the folder is under HOME; missing, it is not made.
        self.orvane = self.start(sandbox=box, env=box.env(ORVANE_SHORTCUTS_DIR=None,
                                                          XDG_CONFIG_HOME=None))
        under_home = os.path.join(box.home, ".config", "orvane", "shortcuts")
        self.assertAnswer("Go", 422, "Shortcut \u201cGo\u201d not found: the folder %s does not "
                                     "exist." % under_home)
        self.assertFalse(os.path.exists(os.path.join(box.home, ".config", "orvane")))

    def test_a_failure_is_listed_until_a_run_or_a_save_clears_it(self):
        orvane = self.start_with_folder()
        events = orvane.events()
        self.recorder("Begin")
        self.set_shortcuts("Begin", "Missing")
        missing = "Shortcut \u201cMissing\u201d not found in %s." % self.folder
        listed = [{"file": "runtime:shortcuts", "message": missing}]

        def wait_listed(expected):
            return wait_until(
                lambda: (lambda s: s if shortcut_issues(s) == expected else None)(
                    orvane.snapshot()),
                message="shortcuts issues %r" % expected)

        # A queued failure: listed, told as an error, then as a change.
        mark = events.settle()
        self.mutate(START_FOCUS)
        self.mutate(STOP)
        failed = events.wait_for("orvane://error", since=mark, timeout=15)
        self.assertEqual(failed.payload, {"file": "shortcuts", "message": missing})
        at = mark + events.since(mark).index(failed) + 1
        events.wait_for("orvane://changed", since=at)
        wait_listed(listed)
        # The next queued success clears it.
        self.mutate(START_FOCUS)
        wait_listed([])

        # A test run that fails changes nothing; one that runs clears it.
        self.mutate(STOP)
        wait_listed(listed)
        self.assertEqual(orvane.ipc("run_focus_shortcut", {"name": "Missing"}).status, 422)
        self.assertEqual(shortcut_issues(orvane.snapshot()), listed)
        mark = events.mark()
        self.assertEqual(orvane.ipc("run_focus_shortcut", {"name": "Begin"}).text, "null")
        self.assertEqual(shortcut_issues(orvane.snapshot()), [])
        events.wait_for("orvane://changed", since=mark)

        # A save that runs the same Shortcuts keeps it; one with other names clears it.
        self.mutate(START_FOCUS)
        self.mutate(STOP)
        wait_listed(listed)
        self.assertEqual(shortcut_issues(self.set_shortcuts(" Begin", "Missing\t")), listed)
        self.assertEqual(shortcut_issues(orvane.snapshot()), listed)
        self.assertEqual(shortcut_issues(self.set_shortcuts("Begin", "Begin")), [])
        self.assertEqual(shortcut_issues(orvane.snapshot()), [])


if __name__ == "__main__":
    unittest.main()
