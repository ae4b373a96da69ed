"""`make install` and `make uninstall` into a staging folder (DESTDIR)."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("ORVANE_SOURCE") or os.path.join(os.path.dirname(__file__), "..", "..")
BUILD = os.environ.get("ORVANE_BUILD") or os.path.join(SOURCE, "build")
sys.path.insert(0, os.path.join(SOURCE, "tests", "integration"))

from orvane_process import Orvane, Sandbox, wait_until  # noqa: E402

ID = "app.orvane.desktop"
MODULE = "lib/orvane/orvane-desktop.so"
# The calendar store's and the keyring's modules, where the build has them.
OPTIONAL_MODULES = ["lib/orvane/orvane-calendar-eds.so", "lib/orvane/orvane-secrets.so"]
EXPECTED = sorted(["bin/orvane", MODULE, "share/applications/%s.desktop" % ID] + [
    "share/icons/hicolor/%s/apps/%s.png" % (size, ID)
    for size in ("32x32", "128x128", "256x256")] + [
    module for module in OPTIONAL_MODULES
    if os.path.exists(os.path.join(BUILD, os.path.basename(module)))])


def files_under(root):
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


class Install(unittest.TestCase):
    def script(self, action, prefix, destdir):
        return subprocess.run([os.path.join(SOURCE, "scripts", "install"), action, BUILD, prefix,
                               destdir], capture_output=True, text=True, timeout=60)

    def test_install_lays_out_the_files_and_uninstall_removes_exactly_them(self):
        destdir = tempfile.mkdtemp(prefix="orvane-install-")
        self.addCleanup(shutil.rmtree, destdir, True)
        prefix = "/opt/orvane test"
        root = destdir + prefix
        os.makedirs(os.path.join(root, "share", "applications"))
        keep = os.path.join(root, "share", "applications", "other.desktop")
        open(keep, "w").close()

        done = self.script("install", prefix, destdir)
        self.assertEqual(done.returncode, 0, done.stderr)
        installed = [f for f in files_under(root) if f in EXPECTED]
        self.assertEqual(installed, EXPECTED)
        with open(os.path.join(root, "share", "applications", ID + ".desktop")) as f:
            entry = f.read()
        self.assertIn('Exec="/opt/orvane test/bin/orvane"\n', entry)
        self.assertIn("Icon=%s\n" % ID, entry)
        self.assertIn("Name=Orvane\n", entry)
        validate = subprocess.run(["desktop-file-validate",
                                   os.path.join(root, "share", "applications", ID + ".desktop")],
                                  capture_output=True, text=True)
        self.assertEqual((validate.returncode, validate.stdout), (0, ""))
        for size in ("32x32", "128x128", "256x256"):
            path = os.path.join(root, "share/icons/hicolor/%s/apps/%s.png" % (size, ID))
            with open(path, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

        # The installed program finds its desktop module in ../lib/orvane: asked for a display
        # that does not exist, it is GTK that says so, and it goes on headless.
        sandbox = Sandbox()
        self.addCleanup(sandbox.cleanup)
        orvane = Orvane(sandbox=sandbox, args=("--port", "0"), binary=root + "/bin/orvane",
                        env=sandbox.env(DISPLAY=":987"))
        self.addCleanup(orvane.close)
        orvane.wait_started()
        line = wait_until(lambda: orvane.stderr, message="the reason on stderr")
        self.assertIn("Cannot open the display (DISPLAY=:987); running headless.", line)
        orvane.close()

        done = self.script("uninstall", prefix, destdir)
        self.assertEqual(done.returncode, 0, done.stderr)
        left = [f for f in files_under(root) if f in EXPECTED]
        self.assertEqual(left, [])
        self.assertFalse(os.path.exists(os.path.join(root, "lib", "orvane")))
        self.assertTrue(os.path.exists(keep))


if __name__ == "__main__":
    unittest.main()
