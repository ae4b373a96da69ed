"""Starting and ending the real binary: the start line, flags, the token, exit statuses."""

import os
import re
import signal
import socket
import unittest

from orvane_process import (SETUP_FAILED, TOKEN, Orvane, OrvaneTestCase, local_today,
                            read_bytes, run_once, wait_until, write_text)

LOWER_HEX_64 = re.compile(r"^[0-9a-f]{64}$")


class StartLine(OrvaneTestCase):
    def test_the_start_line_is_the_only_output_on_stdout(self):
        orvane = self.start()
        self.assertEqual(orvane.start_line,
                         "Orvane is running at http://127.0.0.1:%d/#token=%s\n"
                         % (orvane.port, TOKEN))
        self.assertNotEqual(orvane.port, 0)
        # Work that touches every layer, then a clean stop: stdout still holds the one line.
        orvane.snapshot()
        orvane.mutate({"kind": "start_timer", "timerType": "focus", "minutes": 25})
        orvane.state()
        orvane.ipc("nope")
        self.assertEqual(orvane.stop(), 0)
        self.assertEqual(orvane.stdout, orvane.start_line)

    def test_the_token_appears_nowhere_but_the_start_line(self):
        orvane = self.start()
        events = orvane.events()
        orvane.mutate({"kind": "start_timer", "timerType": "focus", "minutes": 25})
        events.wait_for("orvane://changed")
        answers = [
            orvane.state(),
            orvane.snapshot(),
        ]
        for answer in answers:
            self.assertNotIn(TOKEN, str(answer))
        for refused in (orvane.ipc("get_snapshot", token="0" * 64),
                        orvane.ipc("nope"), orvane.ipc("mutate", {})):
            self.assertNotIn(TOKEN.encode(), refused.body)
        for event in events.since(0):
            self.assertNotIn(TOKEN, event.data)
        self.assertEqual(orvane.stop(), 0)
        self.assertNotIn(TOKEN, orvane.stderr)

    def test_a_given_token_is_used_as_given_in_capitals_too(self):
        token = "ABCDEF0123456789" * 4
        orvane = self.start(token=token)
        self.assertTrue(orvane.start_line.endswith("#token=%s\n" % token))
        self.assertEqual(orvane.ipc("get_snapshot").status, 200)
        self.assertEqual(orvane.ipc("get_snapshot", token=token.lower()).status, 403)

    def test_without_a_given_token_each_launch_makes_a_new_one(self):
        tokens = []
        for given in (None, ""):  # unset and empty both mean "make one"
            sandbox = self.sandbox()
            orvane = Orvane(sandbox=sandbox, token=None,
                            env=sandbox.env(token=None, ORVANE_TOKEN=given))
            self.addCleanup(orvane.close)
            orvane.wait_started()
            token = orvane.start_line.rsplit("#token=", 1)[1].strip()
            self.assertRegex(token, LOWER_HEX_64)
            orvane.token = token
            self.assertEqual(orvane.ipc("shell:app_version").status, 200)
            tokens.append(token)
        self.assertNotEqual(tokens[0], tokens[1])


class Flags(unittest.TestCase):
    def setUp(self):
        from orvane_process import Sandbox
        self.box = Sandbox()
        self.addCleanup(self.box.cleanup)
        self.before = self.box.listing()

    def test_version_and_help_print_on_stdout_and_touch_no_file(self):
        for args, expected in ((["--version"], "^Orvane 0\\.4\\.0\n$"),
                               (["--help"], "Usage"),
                               (["--headless", "--version"], "^Orvane 0\\.4\\.0\n$")):
            with self.subTest(args=args):
                done = run_once(args, self.box.env())
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertRegex(done.stdout, expected)
                self.assertEqual(done.stderr, "")
                self.assertEqual(self.box.listing(), self.before)
                self.assertFalse(os.path.exists(self.box.data_home))

    def test_a_bad_flag_prints_the_usage_on_stderr_and_exits_2(self):
        for args in (["--bogus"], ["--port"], ["--port", "65536"], ["--port", "-1"],
                     ["--port", "eighty"], ["extra"]):
            with self.subTest(args=args):
                done = run_once(args, self.box.env())
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn("Usage", done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertEqual(self.box.listing(), self.before)

    def test_a_bad_token_exits_2_before_anything_starts(self):
        for token in ("a" * 63, "a" * 65, "g" * 64, "0x" + "a" * 62, " " + "a" * 63):
            with self.subTest(token=token):
                done = run_once(["--headless", "--port", "0"], self.box.env(token=token))
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertNotEqual(done.stderr.strip(), "")
                self.assertFalse(os.path.exists(self.box.data_home))

    def test_a_bad_google_address_exits_2_before_anything_starts(self):
        for name, value in (("ORVANE_GOOGLE_TOKEN_URL", "http://example.org/token"),
                            ("ORVANE_GOOGLE_CALENDAR_URL", "https://x.example/v3?key=1")):
            with self.subTest(name=name):
                done = run_once(["--headless", "--port", "0"], self.box.env(**{name: value}))
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertTrue(done.stderr.startswith("orvane: " + name + " must be"),
                                done.stderr)
                self.assertEqual(done.stderr.count("\n"), 1)
                self.assertFalse(os.path.exists(self.box.data_home))


class Ending(OrvaneTestCase):
    def test_sigterm_and_sigint_end_with_status_0(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                orvane = self.start()
                stream = orvane.events()  # a live client does not hold the exit back
                orvane.snapshot()
                self.assertEqual(orvane.stop(sig), 0)
                self.assertEqual(orvane.stdout, orvane.start_line)
                stream.close()

    def test_a_taken_port_exits_101_without_a_start_line(self):
        taken = socket.socket()
        self.addCleanup(taken.close)
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        port = taken.getsockname()[1]
        box = self.sandbox()
        done = run_once(["--headless", "--port", str(port)], box.env())
        self.assertEqual(done.returncode, 101, done.stderr)
        self.assertEqual(done.stdout, "")
        self.assertIn("error running Orvane: ", done.stderr)

    def test_a_missing_connected_data_folder_exits_101_and_leaves_the_preferences(self):
        box = self.sandbox()
        box.write_preferences({
            "dataFolder": os.path.join(box.root, "gone", "planner"),
            "realData": True,
            "launchAtLogin": False,
            "hideDock": False,
            "globalShortcut": "",
        })
        before = read_bytes(box.preferences_path)
        done = run_once(["--headless", "--port", "0"], box.env())
        self.assertEqual(done.returncode, 101, done.stderr)
        self.assertEqual(done.stdout, "")
        lines = done.stderr.splitlines()
        self.assertTrue(lines, "nothing on stderr")
        self.assertTrue(lines[-1].endswith(SETUP_FAILED + "Data folder does not exist"),
                        done.stderr)
        self.assertEqual(read_bytes(box.preferences_path), before)
        self.assertFalse(os.path.exists(os.path.join(box.root, "gone")))

    def test_an_unreadable_preferences_file_exits_101_and_stays_untouched(self):
        box = self.sandbox()
        os.makedirs(box.data_home)
        write_text(box.preferences_path, '{"dataFolder": ')
        before = read_bytes(box.preferences_path)
        done = run_once(["--headless", "--port", "0"], box.env())
        self.assertEqual(done.returncode, 101, done.stderr)
        self.assertEqual(done.stdout, "")
        self.assertIn(SETUP_FAILED, done.stderr)
        self.assertEqual(read_bytes(box.preferences_path), before)


class JunkUnderStarterNames(OrvaneTestCase):
    def test_an_entry_that_is_no_file_under_a_starter_name_is_reported_not_fatal(self):
        box = self.sandbox()
        first = self.start(sandbox=box)
        self.assertEqual(first.stop(), 0)
        folder = os.path.join(box.data_home, ".dev-data")
        elsewhere = os.path.join(box.root, "elsewhere.json")
        write_text(elsewhere, "{}")
        junk = {
            "orvane-settings.json": ("a pipe", lambda p: os.mkfifo(p)),
            "focus-timer.json": ("a folder", lambda p: os.mkdir(p)),
            "sleep-data.json": ("a link", lambda p: os.symlink(elsewhere, p)),
            "daily-log-Daily_Tasks.json": ("a file over 8 MiB",
                                           lambda p: write_text(p, " " * (8 * 1024 * 1024 + 1))),
        }
        for name, (_, make) in junk.items():
            os.unlink(os.path.join(folder, name))
            make(os.path.join(folder, name))
        before = {name: os.lstat(os.path.join(folder, name)) for name in junk}

        second = self.start(sandbox=box)
        snapshot = second.snapshot()
        reported = {issue["file"]: issue["message"] for issue in snapshot["issues"]}
        for name, (label, _) in junk.items():
            with self.subTest(label):
                self.assertIn(name, reported)
                after = os.lstat(os.path.join(folder, name))
                self.assertEqual((after.st_mode, after.st_ino, after.st_size, after.st_mtime_ns),
                                 (before[name].st_mode, before[name].st_ino,
                                  before[name].st_size, before[name].st_mtime_ns))
        self.assertEqual(reported["sleep-data.json"], "Symlinks are not allowed")
        # Writes stay paused while the issues are open.
        answer = second.ipc("mutate", {"operation": {"kind": "stop_plan"}})
        self.assertEqual(answer.status, 422, answer.text)
        self.assertEqual(second.stop(), 0)


class DataHome(OrvaneTestCase):
    def test_the_data_home_follows_xdg_data_home_or_falls_back_to_the_home(self):
        for xdg in ("data", "", "relative/share", None):
            with self.subTest(XDG_DATA_HOME=xdg):
                box = self.sandbox()
                value = box.data if xdg == "data" else xdg
                env = box.env(XDG_DATA_HOME=value)
                orvane = Orvane(sandbox=box, env=env)
                self.addCleanup(orvane.close)
                orvane.wait_started()
                self.assertEqual(orvane.ipc("get_snapshot").status, 200)
                expected_home = (box.data_home if xdg == "data" else
                                 os.path.join(box.home, ".local", "share", "app.orvane.desktop"))
                wait_until(lambda: os.path.isdir(os.path.join(expected_home, ".dev-data")),
                           message="the private data folder under " + expected_home)
                self.assertEqual(orvane.stop(), 0)

    def test_a_home_reached_through_a_symbolic_link_starts(self):
        for through in ("HOME", "XDG_DATA_HOME"):
            with self.subTest(through=through):
                box = self.sandbox()
                real = os.path.join(box.root, "var", "home")
                os.makedirs(real)
                link = os.path.join(box.root, "linked-home")
                os.symlink(real, link)
                if through == "HOME":
                    env = box.env(HOME=link, XDG_DATA_HOME=None)
                    expected = os.path.join(real, ".local", "share", "app.orvane.desktop")
                else:
                    env = box.env(XDG_DATA_HOME=link)
                    expected = os.path.join(real, "app.orvane.desktop")
                orvane = Orvane(sandbox=box, env=env)
                self.addCleanup(orvane.close)
                orvane.wait_started()
                snapshot = orvane.snapshot()
                self.assertEqual(snapshot["issues"], [])
                self.assertTrue(os.path.isdir(os.path.join(expected, ".dev-data")))
                if through == "HOME":
                    self.assertEqual(orvane.call("shell:home_dir"), link)
                self.assertEqual(orvane.stop(), 0)

    def test_a_data_home_whose_path_is_not_utf8_starts_and_writes_there(self):
        box = self.sandbox()
        # A folder named in Latin-1: "café" with the byte 0xE9, as Python passes it on.
        odd = os.path.join(box.root, os.fsdecode(b"caf\xe9"))
        orvane = Orvane(sandbox=box, env=box.env(XDG_DATA_HOME=odd))
        self.addCleanup(orvane.close)
        orvane.wait_started()
        snapshot = orvane.snapshot()
        self.assertEqual(snapshot["issues"], [])
        folder = os.path.join(odd, "app.orvane.desktop", ".dev-data")
        self.assertTrue(os.path.isdir(folder))
        self.assertTrue(snapshot["preferences"]["dataFolder"].endswith("caf\ufffd/app.orvane.desktop/.dev-data"))
        task = snapshot["settings"]["habits"]["tasks"][0]
        answer = orvane.ipc("mutate", {"operation": {
            "kind": "set_task", "date": local_today(), "task": task, "done": True}})
        self.assertEqual(answer.status, 200, answer.text)
        log = os.path.join(folder, "daily-log-%s.json" % snapshot["settings"]["habits"]["logId"])
        with open(log, encoding="utf-8") as f:
            self.assertIn(task, f.read())
        self.assertEqual(orvane.stop(), 0)


if __name__ == "__main__":
    unittest.main()
