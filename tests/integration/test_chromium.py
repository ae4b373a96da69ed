"""The printed address opens the page in a real Chromium under the content policy the shell
sends: the page loads, the bridge script is in its head, and the browser reports nothing on
its console (a policy violation or a missing file would be reported there)."""

import os
import shutil
import subprocess
import tempfile
import unittest

from orvane_process import Orvane

CHROMIUM = os.environ.get("ORVANE_CHROMIUM", "/usr/bin/chromium")


class ChromiumOpensThePage(unittest.TestCase):
    def setUp(self):
        self.orvane = Orvane().wait_started()
        self.profile = tempfile.mkdtemp(prefix="orvane-chromium-")

    def tearDown(self):
        self.orvane.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def test_page_loads_without_console_messages(self):
        address = self.orvane.start_line.split(" at ", 1)[1].strip()
        run = subprocess.run(
            [CHROMIUM, "--headless=new", "--no-sandbox", "--disable-gpu",
             "--no-first-run", "--enable-logging=stderr", "--v=0",
             "--user-data-dir=" + self.profile, "--virtual-time-budget=3000",
             "--dump-dom", address],
            stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        dom = run.stdout.decode("utf-8", "replace")
        log = run.stderr.decode("utf-8", "replace")
        self.assertIn("<title>Orvane</title>", dom)
        self.assertIn("window.__ORVANE_BRIDGE__", dom)
        # The token travels in the address only, never in the served page.
        self.assertNotIn(self.orvane.token, dom)
        console = [line for line in log.splitlines() if ":CONSOLE" in line]
        self.assertEqual(console, [], "console messages:\n" + "\n".join(console))


if __name__ == "__main__":
    unittest.main()
