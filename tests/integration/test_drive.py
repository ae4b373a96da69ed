"""google_drive_folder on the real binary: the prepared folder for Insync and for mounts named
by the test's own mount table (ORVANE_MOUNTINFO), a home reached through a link, the Linux
text when nothing is found, a path that is not UTF-8, and that the data folder and the
preferences stay as they were.
"""

import os
import unittest

from orvane_process import OrvaneTestCase

NOT_FOUND = ("No Google Drive folder was found. Sync My Drive to a folder with Insync, or mount "
             "it with rclone or google-drive-ocamlfuse (Google Drive under Online Accounts "
             "cannot hold Orvane\u2019s files), then try again, or type the folder path.")
NOT_UTF8 = ("The Google Drive folder\u2019s path is not valid UTF-8, so Orvane cannot use it. "
            "Rename the folder, then try again.")


def mount_line(point, fs_type, source, uid=None):
    uid = os.getuid() if uid is None else uid
    # The kernel writes a space of a mount point as \040.
    escaped = point.replace("\\", "\\134").replace(" ", "\\040")
    return ("88 25 0:61 / %s rw,nosuid,nodev,relatime shared:301 - %s %s "
            "rw,user_id=%d,group_id=%d\n" % (escaped, fs_type, source, uid, os.getgid()))


def tree(root):
    """Every path below `root` (bytes), with its inode, for 'nothing changed' checks."""
    found = {}
    for folder, dirs, files in os.walk(os.fsencode(root)):
        for name in dirs + files:
            path = os.path.join(folder, name)
            found[path] = os.lstat(path).st_ino
    return found


class DriveFolderCase(OrvaneTestCase):
    def setUp(self):
        self.box = self.sandbox()
        self.table = os.path.join(self.box.root, "mountinfo")
        self.mounts("")
        # Never the machine's own mounts.
        self.box.extra_env["ORVANE_MOUNTINFO"] = self.table

    def mounts(self, text):
        with open(self.table, "w", encoding="utf-8") as f:
            f.write(text)

    def launch(self, **env):
        self.box.extra_env.update(env)
        self.orvane = self.start(sandbox=self.box)

    def drive_folder(self):
        return self.orvane.ipc("google_drive_folder", {})

    def assertAnswer(self, response, path):
        self.assertEqual(response.status, 200, response)
        self.assertEqual(response.json(), path)
        self.assertTrue(os.path.isdir(path) and not os.path.islink(path), path)

    def assertRefused(self, response, text):
        self.assertEqual(response.status, 422, response)
        self.assertEqual(response.text, text)

    def test_an_insync_account_folder(self):
        home = self.box.home
        for account in ("zed@example.org", "ann@example.org"):
            os.makedirs(os.path.join(home, "Insync", account, "Google Drive"))
        self.launch()
        self.orvane.snapshot()  # the data folder as a running Orvane keeps it
        data_before = tree(self.box.data)

        target = os.path.join(home, "Insync", "ann@example.org", "Google Drive", "Orvane")
        self.assertAnswer(self.drive_folder(), target)
        self.assertFalse(os.path.exists(os.path.join(home, "Insync", "zed@example.org",
                                                     "Google Drive", "Orvane")))
        # A repeat answers the same folder; neither call touched the data folder.
        inode = os.lstat(target).st_ino
        self.assertAnswer(self.drive_folder(), target)
        self.assertEqual(os.lstat(target).st_ino, inode)
        self.assertEqual(tree(self.box.data), data_before)

    def test_mounts_of_the_table(self):
        mnt = os.path.join(self.box.root, "mnt")
        rclone, ocaml, gvfs = (os.path.join(mnt, name) for name in ("My Drive", "ocaml", "a-gvfs"))
        for folder in (rclone, ocaml, gvfs):
            os.makedirs(folder)
        os.makedirs(os.path.join(self.box.config, "rclone"))
        with open(os.path.join(self.box.config, "rclone", "rclone.conf"), "w") as f:
            f.write("[gdrive]\ntype = drive\nscope = drive\n\n[team]\ntype = drive\n"
                    "team_drive = 0ABC\n")
        self.mounts(mount_line(gvfs, "fuse.gvfsd-fuse", "gvfsd-fuse")
                    + mount_line(rclone, "fuse.rclone", "gdrive:")
                    + mount_line(ocaml, "fuse.google-drive-ocamlfuse", "google-drive-ocamlfuse"))
        self.launch()

        # "My Drive" sorts before "ocaml"; gvfs never counts.
        self.assertAnswer(self.drive_folder(), os.path.join(rclone, "Orvane"))
        self.assertFalse(os.path.exists(os.path.join(gvfs, "Orvane")))

        # The table is read on every call: a shared drive's mount does not count, and a mount
        # of another user neither.
        self.mounts(mount_line(rclone, "fuse.rclone", "team:")
                    + mount_line(gvfs, "fuse.google-drive-ocamlfuse", "google-drive-ocamlfuse",
                                 uid=os.getuid() + 1)
                    + mount_line(ocaml, "fuse.google-drive-ocamlfuse", "google-drive-ocamlfuse"))
        self.assertAnswer(self.drive_folder(), os.path.join(ocaml, "Orvane"))
        self.assertFalse(os.path.exists(os.path.join(gvfs, "Orvane")))

    def test_a_home_reached_through_a_link(self):
        real = os.path.join(self.box.root, "var-home", "u")
        os.makedirs(os.path.join(real, "Google Drive", "My Drive"))
        os.symlink(os.path.join(self.box.root, "var-home"), os.path.join(self.box.root, "homes"))
        self.launch(HOME=os.path.join(self.box.root, "homes", "u"))
        self.assertAnswer(self.drive_folder(),
                          os.path.join(real, "Google Drive", "My Drive", "Orvane"))

    def test_a_link_below_home_is_refused(self):
        elsewhere = os.path.join(self.box.root, "elsewhere")
        os.makedirs(os.path.join(elsewhere, "My Drive"))
        os.symlink(elsewhere, os.path.join(self.box.home, "Google Drive"))
        self.launch()
        self.assertRefused(self.drive_folder(), "Symlinks are not allowed")
        self.assertEqual(os.listdir(os.path.join(elsewhere, "My Drive")), [])

    def test_nothing_found(self):
        os.makedirs(os.path.join(self.box.home, "Google Drive"))  # empty: maybe unmounted
        self.launch()
        self.orvane.snapshot()
        before = tree(self.box.root)
        self.assertRefused(self.drive_folder(), NOT_FOUND)
        self.assertEqual(tree(self.box.root), before)

    def test_a_path_that_is_not_utf8(self):
        account = os.path.join(os.fsencode(self.box.home), b"Insync", b"caf\xe9@example.org")
        os.makedirs(os.path.join(account, b"Google Drive"))
        self.launch()
        self.orvane.snapshot()
        before = tree(self.box.root)
        self.assertRefused(self.drive_folder(), NOT_UTF8)
        self.assertEqual(tree(self.box.root), before)

    def test_no_usable_home(self):
        self.launch(HOME="relative/home", USERPROFILE="")
        self.assertRefused(self.drive_folder(), "Could not find your home folder.")


if __name__ == "__main__":
    unittest.main()
