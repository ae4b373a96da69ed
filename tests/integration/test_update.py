"""Self-update on a temporary copy of the real binary, against a stand-in release server on
loopback: checks, installs and the relaunch."""

import hashlib
import json
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import unittest

from orvane_process import BINARY, Orvane, OrvaneTestCase, Sandbox, wait_until
from release_standin import ReleaseServer, Route, Signer, manifest, payload_script

PROGRESS = "shell://update-progress"
INVALID = "Could not fetch a valid release JSON from"
NO_PLATFORM = "the platform `linux-x86_64` was not found in the response `platforms` object"
BUSY = "An update is already in progress."
NOT_CHECKED = "No update has been checked yet."


class UpdateCase(OrvaneTestCase):
    @classmethod
    def setUpClass(cls):
        cls.signer = Signer()
        cls.other_signer = Signer()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.signer.folder, ignore_errors=True)
        shutil.rmtree(cls.other_signer.folder, ignore_errors=True)

    def setUp(self):
        self.server = ReleaseServer()
        self.addCleanup(self.server.close)
        self.folder = tempfile.mkdtemp(prefix="orvane-update-")
        self.addCleanup(self._remove_folder)
        self.bin = os.path.join(self.folder, "bin")
        os.makedirs(self.bin)
        self.target = os.path.join(self.bin, "orvane")
        shutil.copy2(BINARY, self.target)
        self.files = os.path.join(self.folder, "files")
        os.makedirs(self.files)

    def _remove_folder(self):
        os.chmod(self.bin, 0o755)
        shutil.rmtree(self.folder, ignore_errors=True)

    # ---- helpers ----

    def start_copy(self, url=None, key=None, args=("--headless", "--port", "0"),
                   as_nobody=False, **env):
        sandbox = Sandbox()
        self.addCleanup(sandbox.cleanup)
        environment = sandbox.env(
            ORVANE_UPDATE_URL=url or self.server.url("/latest.json"),
            ORVANE_UPDATE_PUBKEY=key or self.signer.public_base64, **env)
        binary = self.target
        if as_nobody:
            for folder, _, _ in os.walk(sandbox.root):
                os.chmod(folder, 0o777)
            args = ("--reuid=65534", "--regid=65534", "--clear-groups", self.target) + args
            binary = shutil.which("setpriv")
        orvane = Orvane(sandbox=sandbox, args=args, env=environment, binary=binary)
        self.addCleanup(orvane.close)
        return orvane.wait_started()

    def release_file(self, name, body, signer=None, legacy=False):
        """Serves `body` at /NAME; answers (url, signature)."""
        path = os.path.join(self.files, name)
        with open(path, "wb") as f:
            f.write(body)
        signature = (signer or self.signer).sign(path, legacy=legacy)
        return path, signature

    def publish(self, version, body, route=None, signer=None, legacy=False, module=None,
                **fields):
        _, signature = self.release_file("orvane-" + version, body, signer, legacy)
        self.server.routes["/orvane-" + version] = route or Route(body)
        if route is not None:
            route.body = body
        program = (self.server.url("/orvane-" + version), signature)
        module_entry = None
        if module is not None:
            _, module_signature = self.release_file("module-" + version, module)
            self.server.routes["/module-" + version] = Route(module)
            module_entry = (self.server.url("/module-" + version), module_signature)
        record = manifest(version, program, module_entry, **fields)
        self.server.routes["/latest.json"] = Route(json.dumps(record).encode("utf-8"))
        return record

    def target_state(self):
        info = os.stat(self.target)
        with open(self.target, "rb") as f:
            return info.st_ino, hashlib.sha256(f.read()).hexdigest()

    def leftovers(self, folder=None):
        return sorted(n for n in os.listdir(folder or self.bin) if n.startswith(".orvane-update-"))

    def assert_unchanged(self, before):
        self.assertEqual(self.target_state(), before)
        self.assertEqual(self.leftovers(), [])


class Checks(UpdateCase):
    def test_check_outcomes(self):
        newer_without_platform = manifest("9.0.0")
        cases = [
            ("not found", Route(b"gone", status=404), INVALID),
            ("server error", Route(b"oops", status=500), INVALID),
            ("bad JSON", Route(b"{\"version\": "), INVALID),
            ("not SemVer", Route(json.dumps(manifest("9.0")).encode()), INVALID),
            ("too large", Route(b" " * (1024 * 1024 + 1)), INVALID),
            ("no platform", Route(json.dumps(newer_without_platform).encode()), NO_PLATFORM),
        ]
        orvane = self.start_copy()
        for name, route, expected in cases:
            with self.subTest(name):
                self.server.routes["/latest.json"] = route
                answer = orvane.ipc("shell:update_check")
                self.assertEqual(answer.status, 422, answer)
                self.assertIn(expected, answer.text)
                # A failed check clears the slot.
                self.assertEqual(orvane.ipc("shell:update_install", {"version": "9.0.0"}).text,
                                 NOT_CHECKED)

    def test_current_or_older_answers_null_whatever_platforms_holds(self):
        orvane = self.start_copy()
        for version in ("0.4.0", "v0.4.0", "0.3.9", "0.4.0+build.7", "0.4.0-rc.1"):
            with self.subTest(version):
                self.server.routes["/latest.json"] = Route(json.dumps(manifest(version)).encode())
                self.assertIsNone(orvane.call("shell:update_check"))

    def test_a_newer_release_is_answered_without_its_v(self):
        orvane = self.start_copy()
        self.publish("v9.1.0", payload_script("9.1.0"), notes="Faster.",
                     date="2026-12-01T10:00:00Z")
        self.assertEqual(orvane.call("shell:update_check"),
                         {"version": "9.1.0", "notes": "Faster.", "date": "2026-12-01T10:00:00Z"})
        self.publish("9.2.0", payload_script("9.2.0"))
        self.assertEqual(orvane.call("shell:update_check"),
                         {"version": "9.2.0", "notes": "", "date": None})

    def test_a_closed_port_fails_as_a_request_that_could_not_be_sent(self):
        closed = ReleaseServer()
        url = closed.url("/latest.json")
        closed.close()
        orvane = self.start_copy(url=url)
        answer = orvane.ipc("shell:update_check")
        self.assertEqual(answer.status, 422)
        self.assertTrue(answer.text.startswith("error sending request for " + url + ": "),
                        answer.text)

    def test_plain_http_away_from_loopback_is_refused_unsent(self):
        # 127.0.0.2 reaches the same listener but is not one of the loopback names allowed.
        self.server.server.server_close()
        self.server = ReleaseServer(host="0.0.0.0")
        self.addCleanup(self.server.close)
        self.server.routes["/latest.json"] = Route(json.dumps(manifest("9.0.0")).encode())
        self.server.routes["/hop"] = Route(redirect=self.server.url("/latest.json", "127.0.0.2"))
        for url, asked in ((self.server.url("/latest.json", "127.0.0.2"), []),
                           (self.server.url("/hop"), ["/hop"])):
            with self.subTest(url):
                self.server.requests.clear()
                orvane = self.start_copy(url=url)
                answer = orvane.ipc("shell:update_check")
                self.assertEqual(answer.status, 422)
                self.assertIn("Refused", answer.text)
                self.assertEqual(self.server.requests, asked)

    def test_redirects_are_followed_up_to_five(self):
        self.publish("9.0.0", payload_script("9.0.0"))
        for i in range(6):
            self.server.routes["/r%d" % i] = Route(
                redirect=self.server.url("/r%d" % (i + 1) if i < 5 else "/latest.json"))
        orvane = self.start_copy(url=self.server.url("/r1"))
        self.assertEqual(orvane.call("shell:update_check")["version"], "9.0.0")
        orvane2 = self.start_copy(url=self.server.url("/r0"))
        answer = orvane2.ipc("shell:update_check")
        self.assertEqual(answer.status, 422)
        self.assertIn("error sending request for", answer.text)

    def test_a_malformed_key_fails_the_check_and_names_it(self):
        self.publish("9.0.0", payload_script("9.0.0"))
        orvane = self.start_copy(key="bm90IGEga2V5")
        answer = orvane.ipc("shell:update_check")
        self.assertEqual(answer.status, 422)
        self.assertIn("public key", answer.text)
        self.assertIn("ORVANE_UPDATE_PUBKEY", answer.text)
        self.assertEqual(self.server.requests, [])


class Installs(UpdateCase):
    def install(self, orvane, version):
        return orvane.ipc("shell:update_install", {"version": version}, timeout=120)

    def assert_progress(self, events, mark, size, total):
        progress = [e.payload for e in events.since(mark, PROGRESS)]
        self.assertGreaterEqual(len(progress), 2, progress)
        self.assertEqual(progress[0]["downloaded"], 0)
        self.assertEqual(progress[-1]["downloaded"], size)
        counts = [p["downloaded"] for p in progress]
        self.assertEqual(counts, sorted(counts))
        self.assertEqual({p["total"] for p in progress}, {total})
        self.assertEqual({p["version"] for p in progress}, {"9.0.0"})

    def test_before_a_check_or_for_another_version_nothing_is_installed(self):
        orvane = self.start_copy()
        self.assertEqual(self.install(orvane, "9.0.0").text, NOT_CHECKED)
        self.publish("9.0.0", payload_script("9.0.0"))
        orvane.call("shell:update_check")
        self.assertEqual(self.install(orvane, "9.0.1").text, NOT_CHECKED)
        self.assertEqual(self.server.asked("/orvane-9.0.0"), 0)

    def test_installs_with_a_known_and_an_unknown_length(self):
        body = payload_script("9.0.0", "exit 0\n") + b"#" * (3 * 1024 * 1024)
        for chunked in (False, True):
            with self.subTest(chunked=chunked):
                shutil.copy2(BINARY, self.target)
                os.chmod(self.target, 0o751)
                orvane = self.start_copy()
                self.publish("9.0.0", body, route=Route(chunked=chunked), legacy=chunked)
                self.assertEqual(orvane.call("shell:update_check")["version"], "9.0.0")
                events = orvane.events()
                mark = events.mark()
                self.assertEqual(self.install(orvane, "9.0.0").json(), None)
                # Every count was sent before the answer; the stream may deliver it a moment
                # after.
                events.wait_for(PROGRESS, since=mark, timeout=5,
                                predicate=lambda e: e.payload["downloaded"] == len(body))
                self.assert_progress(events, mark, len(body), None if chunked else len(body))
                with open(self.target, "rb") as f:
                    self.assertEqual(f.read(), body)
                self.assertEqual(stat.S_IMODE(os.stat(self.target).st_mode), 0o751)
                self.assertEqual(self.leftovers(), [])

    def test_failed_installs_change_nothing(self):
        good = payload_script("9.0.0")
        cases = [
            ("signed with another key", dict(signer=self.other_signer)),
            ("answers another version", dict(body=payload_script("8.0.0"))),
            ("answers a lower precedence", dict(body=payload_script("9.0.0-rc.1"))),
            ("fails its --version", dict(body=b"#!/bin/sh\nexit 3\n")),
            ("is not a program", dict(body=b"\x00" * 4096)),
            ("body cut short", dict(body=good + b"#" * 4096, route=Route(cut_at=2048))),
            ("download missing", dict(route=Route(status=404))),
        ]
        orvane = self.start_copy()
        before = self.target_state()
        for name, case in cases:
            with self.subTest(name):
                self.publish("9.0.0", case.get("body", good), route=case.get("route"),
                             signer=case.get("signer"))
                orvane.call("shell:update_check")
                answer = self.install(orvane, "9.0.0")
                self.assertEqual(answer.status, 422, answer)
                self.assert_unchanged(before)
        # A byte flipped after signing.
        _, signature = self.release_file("orvane-9.0.0", good)
        self.server.routes["/orvane-9.0.0"] = Route(good.replace(b"9.0.0", b"9.0.1"))
        self.server.routes["/latest.json"] = Route(json.dumps(manifest(
            "9.0.0", (self.server.url("/orvane-9.0.0"), signature))).encode())
        orvane.call("shell:update_check")
        answer = self.install(orvane, "9.0.0")
        self.assertIn("signature", answer.text)
        self.assert_unchanged(before)

    def test_a_folder_that_cannot_be_written_fails_before_downloading(self):
        self.publish("9.0.0", payload_script("9.0.0"))
        if os.geteuid() == 0:
            # Root writes into any folder: the program runs as nobody instead, on a copy in a
            # folder nobody may read but not write.
            if not shutil.which("setpriv"):
                self.skipTest("root writes into read-only folders and setpriv is missing")
            os.chmod(self.folder, 0o755)
            orvane = self.start_copy(as_nobody=True)
        else:
            orvane = self.start_copy()
        orvane.call("shell:update_check")
        before = self.target_state()
        os.chmod(self.bin, 0o555)
        answer = self.install(orvane, "9.0.0")
        self.assertEqual(answer.status, 422)
        self.assertIn(self.bin, answer.text)
        self.assertEqual(self.server.asked("/orvane-9.0.0"), 0)
        self.assert_unchanged(before)

    def test_a_killed_install_leaves_a_temporary_that_the_next_install_removes(self):
        hold = threading.Event()
        self.addCleanup(hold.set)
        body = payload_script("9.0.0") + b"#" * (1024 * 1024)
        self.publish("9.0.0", body, route=Route(hold=hold))
        orvane = self.start_copy()
        orvane.call("shell:update_check")
        events = orvane.events()
        def install_until_killed():
            try:
                orvane.ipc("shell:update_install", {"version": "9.0.0"}, timeout=60)
            except OSError:
                pass  # the process is killed under it
        installing = threading.Thread(target=install_until_killed, daemon=True)
        installing.start()
        events.wait_for(PROGRESS, predicate=lambda e: e.payload["downloaded"] > 0, timeout=30)
        orvane.proc.send_signal(signal.SIGKILL)
        orvane.wait_exit()
        hold.set()
        left = self.leftovers()
        self.assertEqual(len(left), 1, left)

        self.server.routes["/orvane-9.0.0"] = Route(body)
        again = self.start_copy()
        again.call("shell:update_check")
        self.assertEqual(self.install(again, "9.0.0").json(), None)
        self.assertEqual(self.leftovers(), [])
        with open(self.target, "rb") as f:
            self.assertEqual(f.read(), body)

    def test_one_update_at_a_time_over_all_clients(self):
        hold = threading.Event()
        self.addCleanup(hold.set)
        self.publish("9.0.0", payload_script("9.0.0") + b"#" * 65536, route=Route(hold=hold))
        orvane = self.start_copy()
        orvane.call("shell:update_check")
        events = orvane.events()
        answers = []
        installing = threading.Thread(target=lambda: answers.append(self.install(orvane, "9.0.0")))
        installing.start()
        events.wait_for(PROGRESS, timeout=30)
        for name, args in (("shell:update_check", {}), ("shell:update_install",
                                                         {"version": "9.0.0"})):
            self.assertEqual(orvane.ipc(name, args).text, BUSY)
        hold.set()
        installing.join(60)
        self.assertEqual(answers[0].status, 200, answers)

    def test_a_desktop_module_beside_the_program(self):
        module = os.path.join(self.bin, "orvane-desktop.so")
        with open(module, "wb") as f:
            f.write(b"old module")
        os.chmod(module, 0o644)
        orvane = self.start_copy()
        before = self.target_state()
        # A release without a module for it fails before downloading.
        self.publish("9.0.0", payload_script("9.0.0"))
        orvane.call("shell:update_check")
        answer = self.install(orvane, "9.0.0")
        self.assertEqual(answer.status, 422)
        self.assertIn("desktop back end", answer.text)
        self.assertEqual(self.server.asked("/orvane-9.0.0"), 0)
        self.assert_unchanged(before)
        # A module whose signature fails leaves both files as they were.
        self.publish("9.0.0", payload_script("9.0.0"), module=b"new module")
        self.server.routes["/module-9.0.0"] = Route(b"new modulf")
        orvane.call("shell:update_check")
        self.assertEqual(self.install(orvane, "9.0.0").status, 422)
        self.assert_unchanged(before)
        with open(module, "rb") as f:
            self.assertEqual(f.read(), b"old module")
        # With one, both are replaced.
        self.publish("9.0.0", payload_script("9.0.0"), module=b"new module")
        orvane.call("shell:update_check")
        answer = self.install(orvane, "9.0.0")
        self.assertEqual(answer.status, 200, answer)
        with open(module, "rb") as f:
            self.assertEqual(f.read(), b"new module")
        self.assertEqual(stat.S_IMODE(os.stat(module).st_mode), 0o644)
        with open(self.target, "rb") as f:
            self.assertEqual(f.read(), payload_script("9.0.0"))
        self.assertEqual(self.leftovers(), [])


class Restart(UpdateCase):
    def free_port(self):
        import socket
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            return s.getsockname()[1]

    def test_restart_runs_the_installed_program_with_the_same_arguments(self):
        out = os.path.join(self.folder, "payload-ran")
        script = payload_script("9.0.0", 'printf "%s\\n" "$0" "$@" "$PAYLOAD_MARK" > "$PAYLOAD_OUT"\n')
        self.publish("9.0.0", script)
        port = self.free_port()
        args = ("--headless", "--port", str(port))
        orvane = self.start_copy(args=args, PAYLOAD_OUT=out, PAYLOAD_MARK="same environment")
        orvane.call("shell:update_check")
        self.assertIsNone(orvane.ipc("shell:update_install", {"version": "9.0.0"},
                                     timeout=60).json())
        self.assertIsNone(orvane.call("shell:restart"))
        wait_until(lambda: os.path.exists(out) and os.path.getsize(out) > 0, timeout=15,
                   message="the payload to run")
        with open(out, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[1:], list(args) + ["same environment"])
        self.assertEqual(orvane.wait_exit(), 0)

    def test_restart_without_an_update_prints_the_start_line_again(self):
        port = self.free_port()
        orvane = self.start_copy(args=("--headless", "--port", str(port)))
        pid = orvane.proc.pid
        self.assertIsNone(orvane.call("shell:restart"))
        wait_until(lambda: orvane.stdout.count("Orvane is running at") == 2, timeout=20,
                   message="a second start line")
        self.assertEqual(orvane.proc.pid, pid)
        self.assertEqual(orvane.call("shell:app_version"), "0.4.0")
        # The helper's cleanup expects one start line on stdout.
        orvane.start_line = None


if __name__ == "__main__":
    unittest.main()
