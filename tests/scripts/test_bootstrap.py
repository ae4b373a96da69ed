"""The install step: waiting for another package installation instead of failing at once."""

import fcntl
import os
import subprocess
import tempfile
import time
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WAIT = os.path.join(REPO, "scripts", "wait-for-dpkg-lock")
SAYS = "bootstrap: another package installation holds %s; waiting for it to finish\n"


class WaitForDpkgLock(unittest.TestCase):
    def setUp(self):
        folder = tempfile.mkdtemp(prefix="orvane-lock-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder], check=False))
        self.lock = os.path.join(folder, "lock-frontend")
        with open(self.lock, "w"):
            pass

    def hold(self, seconds):
        """Holds the lock the way apt does (a POSIX record lock) from another process."""
        holder = subprocess.Popen(
            ["python3", "-c",
             "import fcntl, os, sys, time\n"
             "fd = os.open(sys.argv[1], os.O_RDWR)\n"
             "fcntl.lockf(fd, fcntl.LOCK_EX)\n"
             "print('held', flush=True)\n"
             "time.sleep(float(sys.argv[2]))\n", self.lock, str(seconds)],
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline(), "held\n")
        return holder

    def run_wait(self, *extra):
        started = time.monotonic()
        done = subprocess.run([WAIT, self.lock, *extra], capture_output=True, text=True,
                              timeout=60)
        return done, time.monotonic() - started

    def test_a_free_or_missing_lock_goes_on_at_once_and_silently(self):
        for label, path in (("free", self.lock), ("missing", self.lock + ".gone")):
            with self.subTest(label):
                done = subprocess.run([WAIT, path], capture_output=True, text=True, timeout=60)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))

    def test_a_held_lock_is_waited_for_and_said_once(self):
        holder = self.hold(3)
        done, took = self.run_wait()
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr, SAYS % self.lock)
        self.assertGreaterEqual(took, 1.5)
        holder.wait(10)

    def test_it_gives_up_after_its_limit_and_leaves_the_error_to_apt(self):
        self.hold(30)
        done, _ = self.run_wait("1")
        self.assertEqual((done.returncode, done.stderr), (0, SAYS % self.lock))


if __name__ == "__main__":
    unittest.main()
