// The Google Drive folder finder on real temporary folders: Insync folders, mount tables,
// rclone configs, the home folders, links, names that are not UTF-8, and what an existing
// target or a repeat does. The mount table is always a file of the test's own, never the
// machine's.

#include "features/drive.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/home.hpp"
#include "platform/linux/posix_env.hpp"
#include "platform/linux/temp_dir.hpp"

namespace orvane::features::drive {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;

using Vars = std::map<std::string, std::string>;

// The returned function owns the map, so it may outlive the argument. A name that is absent gives
// nullopt, while one set to "" gives an empty string; the tests use both.
EnvLookup lookup(Vars vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto found = vars.find(std::string(name));
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

void make_dirs(const std::string& path) { fs::create_directories(path); }

// Missing parent folders are made and an existing file is replaced. The stream is a temporary, so
// it is closed, and its text written out, by the end of the statement.
void write_file(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every path below `root`, relative to it.
std::vector<std::string> listing(const std::string& root) {
  // Names only, no contents. Tests compare a listing taken before a call with one taken after it
  // to show that nothing was created or removed.
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    found.push_back(fs::relative(entry.path(), root).string());
  // The order of directory iteration is unspecified, so two listings could differ without sorting.
  std::ranges::sort(found);
  return found;
}

// An answer as readable text for the comparisons.
std::string shown(const std::expected<std::string, std::string>& answer) {
  // The prefix keeps a path and an error text apart even if their words were equal; created() and
  // refused() build the expected side in the same form.
  return answer ? "ok: " + *answer : "error: " + answer.error();
}
std::string created(const std::string& path) { return "ok: " + path; }
std::string refused(std::string_view text) { return "error: " + std::string(text); }

// The same user id that DriveFinder::search() passes on, so a line with the default options
// belongs to the searching user.
std::string uid_option() { return "user_id=" + std::to_string(::getuid()); }

// One mountinfo line; `point` is written as the kernel writes it (escapes included).
std::string line(std::string_view point, std::string_view type, std::string_view source,
                 std::string super = "", std::string_view root = "/") {
  // An empty `super` stands for a mount of the current user; tests about other users or missing
  // ids pass their own options.
  if (super.empty()) super = "rw," + uid_option() + ",group_id=" + std::to_string(::getgid());
  // The fields in order are mount id, parent id, device, root, point, mount options, one optional
  // field, the "-" separator, type, source and super options.
  return "61 25 0:53 " + std::string(root) + " " + std::string(point) +
         " rw,nosuid,nodev,relatime shared:211 - " + std::string(type) + " " +
         std::string(source) + " " + super + "\n";
}

// ---- The mount table ----

std::vector<std::string> fields(const Mount& m) {
  // Plain strings in a fixed order, so that whole mounts can be compared and a failure prints
  // their contents.
  return {m.root, m.point, m.type, m.source, m.super_options};
}

// The number of optional fields varies, so type, source and super options can only be found from
// the "-" on. Escapes are three octal digits: \040 is a space and \134 a backslash, so "\134x"
// becomes "\x", while "\9" and "\04" stay as written. A malformed line is dropped without losing
// its neighbours, and the last line needs no newline.
TEST(DriveMountTable, ReadsEachLinesFieldsWithItsEscapesDecoded) {
  const std::string table =
      // no optional field
      "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw,errors=remount-ro\n"
      // several optional fields, a space and a backslash in the point
      "61 25 0:53 / /home/u/My\\040Drive\\134x rw shared:211 master:3 - fuse.rclone gdrive: "
      "rw,user_id=1000,group_id=1000\n"
      // tab and newline escapes; a backslash not followed by three octal digits stays
      "62 25 0:54 /sub\\011dir /mnt/a\\012b\\9 rw - tmpfs none\\04 rw\n"
      // malformed: no separator, too few fields after it, too few before it
      "63 25 0:55 / /mnt/x rw fuse.rclone gdrive: rw\n"
      "64 25 0:56 / /mnt/y rw - fuse.rclone gdrive:\n"
      "65 25 / - fuse.rclone gdrive: rw\n"
      "\n"
      "garbage";
  const std::vector<std::vector<std::string>> want = {
      {"/", "/", "ext4", "/dev/sda1", "rw,errors=remount-ro"},
      {"/", "/home/u/My Drive\\x", "fuse.rclone", "gdrive:", "rw,user_id=1000,group_id=1000"},
      {"/sub\tdir", "/mnt/a\nb\\9", "tmpfs", "none\\04", "rw"},
  };
  std::vector<std::vector<std::string>> got;
  for (const Mount& m : parse_mountinfo(table)) got.push_back(fields(m));
  EXPECT_EQ(got, want);
}

// A mount counts when its root is "/", its user_id is exactly the one asked for, and its type and
// source fit: for rclone the source must be a known remote name followed by a bare colon, so even
// "gdrive:/" is left out. Where several lines share a point, the last one is on top and decides:
// /mnt/h ends as a tmpfs and drops out, /mnt/i ends as rclone and stays.
TEST(DriveMountTable, CountsOnlyThisUsersWholeMyDrivesOncePerPointInByteOrder) {
  const std::string me = "rw,user_id=1000,group_id=1000";
  const std::string table =
      line("/mnt/a", "fuse.rclone", "gdrive:", me) +
      line("/mnt/b", "fuse.rclone", "gdrive:", "rw,user_id=1001,group_id=1001") +  // another user
      line("/mnt/b2", "fuse.rclone", "gdrive:", "rw,user_id=10000") +  // not a prefix match
      line("/mnt/c", "fuse.rclone", "gdrive:Sub", me) +             // a folder of the remote
      line("/mnt/c2", "fuse.rclone", "gdrive:/", me) +
      line("/mnt/d", "fuse.rclone", "shared:", me) +                // not a My Drive remote
      line("/mnt/d2", "fuse.rclone", ":drive:", me) +               // a remote without a section
      line("/mnt/e", "fuse.google-drive-ocamlfuse", "google-drive-ocamlfuse", me) +
      line("/mnt/f", "fuse.gvfsd-fuse", "gvfsd-fuse", me) +         // ids for names
      line("/mnt/g", "fuse.rclone", "gdrive:", me, "/sub") +        // a bind of a folder below
      line("/mnt/h", "fuse.rclone", "gdrive:", me) +                // hidden below a tmpfs
      line("/mnt/h", "tmpfs", "tmpfs", "rw") +
      line("/mnt/i", "tmpfs", "tmpfs", "rw") +                      // an rclone mount on top
      line("/mnt/i", "fuse.rclone", "gdrive:", me) +
      line("/mnt/j", "fuse.rclone", "gdrive:", me) +                // listed twice, counts once
      line("/mnt/j", "fuse.rclone", "gdrive:", me) +
      line("/mnt/k", "fuse.rclone", "gdrive:", "rw,group_id=1000") +  // no user_id
      line("/mnt/\\303\\251", "fuse.rclone", "gdrive:", me) +
      line("/mnt/Z", "fuse.rclone", "gdrive:", me) +
      line("/mnt/My\\040Drive", "fuse.rclone", "gdrive:", me);
  // Byte order puts capitals before small letters, and the two bytes of the accented name after
  // all ASCII, whatever the locale.
  const std::vector<std::string> want = {"/mnt/My Drive", "/mnt/Z", "/mnt/a", "/mnt/e",
                                         "/mnt/i",        "/mnt/j", "/mnt/\xc3\xa9"};
  // The id 1000 matches `me` and not the user running the test, so the result is the same for
  // everyone.
  EXPECT_EQ(drive_mounts(parse_mountinfo(table), 1000, {"gdrive"}), want);
}

// ---- rclone's config ----

TEST(DriveRcloneConfig, RecognisesRemotesThatAreAWholeMyDrive) {
  struct Case {
    const char* name;
    std::string config;
    std::vector<std::string> remotes;
  };
  // A remote counts when its type is drive and neither team_drive nor root_folder_id has a value;
  // an empty value is the same as no key. The decision needs the whole section, since a later line
  // can clear an earlier one: team_drive = x followed by an empty team_drive leaves the remote in.
  // The encrypted text has no section, so it yields no remotes rather than an error.
  const std::vector<Case> cases = {
      {"a drive remote", "[gdrive]\ntype = drive\nscope = drive\ntoken = {\"a\":\"b\"}\n",
       {"gdrive"}},
      {"a shared drive", "[gdrive]\ntype = drive\nteam_drive = 0ABCdef\n", {}},
      {"an empty team_drive", "[gdrive]\ntype = drive\nteam_drive = \n", {"gdrive"}},
      {"a folder as root", "[gdrive]\ntype = drive\nroot_folder_id = 1xYz\n", {}},
      {"an empty root_folder_id", "[gdrive]\ntype = drive\nroot_folder_id =\n", {"gdrive"}},
      {"another type", "[s3]\ntype = s3\n", {}},
      {"a crypt over a drive", "[gdrive]\ntype = drive\n\n[secret]\ntype = crypt\n"
                               "remote = gdrive:secret\n",
       {"gdrive"}},
      {"blanks, comments, quotes, CRLF",
       "# type = s3\n  [my drive]  \r\n\ttype=\"drive\"\r\n; team_drive = x\n", {"my drive"}},
      {"the last line of a key wins", "[gdrive]\nteam_drive = x\ntype = drive\nteam_drive =\n",
       {"gdrive"}},
      {"a key before any section", "type = drive\n[other]\ntype = local\n", {}},
      {"encrypted",
       "# Encrypted rclone configuration File\n\nRCLONE_ENCRYPT_V0:\nAAECAwQFBgcICQoLDA0ODxAR\n",
       {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(rclone_my_drives(c.config), c.remotes) << c.name;
}

// ---- The home folder ----

TEST(HomeFolder, TakesTheFirstAbsoluteSettingResolved) {
  // The same folder can be reached as real/u and as linked/u, so a result of real/u shows that the
  // link was resolved.
  TempDir dir;
  make_dirs(dir / "real/u");
  fs::create_directory_symlink(dir / "real", dir / "linked");
  platform::PosixFileSystem files;
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> profile;
    std::optional<std::string> want;  // none: kNoHome
  };
  const std::vector<Case> cases = {
      {dir / "linked/u", std::nullopt, dir / "real/u"},
      {dir / "missing", std::nullopt, dir / "missing"},  // kept as it is
      {"", dir / "real/u", dir / "real/u"},
      {"relative/u", dir / "linked/u", dir / "real/u"},
      {std::nullopt, dir / "real/u", dir / "real/u"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"", "", std::nullopt},
      {"u", "C:\\Users\\u", std::nullopt},
  };
  for (const Case& c : cases) {
    // An unset variable is left out of the map instead of stored as "", so both situations are
    // really tried.
    Vars vars;
    if (c.home) vars["HOME"] = *c.home;
    if (c.profile) vars["USERPROFILE"] = *c.profile;
    EXPECT_EQ(shown(home_folder(lookup(vars), files)),
              c.want ? created(*c.want) : refused(kNoHome))
        << c.home.value_or("(unset)");
  }
}

// ---- The finder on real folders ----

class DriveFinder : public ::testing::Test {
 protected:
  // The starting point has no drive at all: an empty home and an empty mount table. Each test adds
  // just the folders and mounts it is about.
  DriveFinder() {
    make_dirs(home_);
    write_file(table_, "");
  }

  // Runs the whole search and creation once and gives the answer as text; `extra` adds or replaces
  // variables for this call only.
  std::string prepare(Vars extra = {}) {
    return shown(prepare_folder(files_, search(std::move(extra))));
  }

  // The home goes in directly, not through HOME. The two default variables keep the mount table
  // and the rclone config inside the temporary folder, and an entry of `extra` with the same name
  // replaces its default.
  Search search(Vars extra = {}) {
    Vars vars = {{"ORVANE_MOUNTINFO", table_}, {"XDG_CONFIG_HOME", dir_ / "config"}};
    for (auto& [k, v] : extra) vars[k] = v;
    return Search{home_, ::getuid(), lookup(vars)};
  }

  // Replaces the whole table; several mounts have to be joined into one text.
  void mount_table(const std::string& text) { write_file(table_, text); }

  // Must stay the first member: home_ and table_ are built from it, and members are initialised in
  // the order of their declaration.
  TempDir dir_;
  std::string home_ = dir_ / "home";
  std::string table_ = dir_ / "mountinfo";
  platform::PosixFileSystem files_;
};

TEST_F(DriveFinder, TriesInsyncMountsThenTheHomeFoldersInOrder) {
  make_dirs(home_ + "/Insync/b@x.org/Google Drive");
  make_dirs(home_ + "/Insync/a@x.org");
  make_dirs(home_ + "/Insync/C@x.org/Google Drive");
  make_dirs(dir_ / "mnt/drive");
  mount_table(line(dir_ / "mnt/drive", "fuse.google-drive-ocamlfuse", "google-drive-ocamlfuse"));
  const std::vector<std::string> want = {
      home_ + "/Insync/C@x.org/Google Drive", home_ + "/Insync/a@x.org/Google Drive",
      home_ + "/Insync/b@x.org/Google Drive", dir_ / "mnt/drive",
      home_ + "/Google Drive/My Drive"};
  EXPECT_EQ(candidates(files_, search()), want);

  // An empty Google Drive folder may be a mount point without its mount: not a candidate.
  make_dirs(home_ + "/Google Drive");
  EXPECT_EQ(candidates(files_, search()), want);
  // One entry of any kind is enough, and the folder then goes to the very end, after its own My
  // Drive.
  write_file(home_ + "/Google Drive/notes.txt", "x");
  EXPECT_EQ(candidates(files_, search()).back(), home_ + "/Google Drive");
}

TEST_F(DriveFinder, ChoosesTheFirstInsyncAccountThatHoldsGoogleDrive) {
  make_dirs(home_ + "/Insync/b@x.org/Google Drive");
  make_dirs(home_ + "/Insync/a@x.org");              // no Google Drive inside
  write_file(home_ + "/Insync/0-file", "");          // an entry that is no folder
  make_dirs(dir_ / "mnt/drive");
  mount_table(line(dir_ / "mnt/drive", "fuse.google-drive-ocamlfuse", "google-drive-ocamlfuse"));
  EXPECT_EQ(prepare(), created(home_ + "/Insync/b@x.org/Google Drive/Orvane"));
  EXPECT_TRUE(fs::is_directory(home_ + "/Insync/b@x.org/Google Drive/Orvane"));
  // Later candidates stay untouched once one has been chosen.
  EXPECT_FALSE(fs::exists(dir_ / "mnt/drive/Orvane"));

  make_dirs(home_ + "/Insync/a@x.org/Google Drive");
  EXPECT_EQ(prepare(), created(home_ + "/Insync/a@x.org/Google Drive/Orvane"));
}

TEST_F(DriveFinder, ChoosesAMountOfTheTableWithItsEscapedPoint) {
  make_dirs(dir_ / "mnt/my drive");
  make_dirs(dir_ / "mnt/other");
  // Without this section the name "gdrive" would be unknown and the rclone mount would not count.
  write_file(dir_ / "config/rclone/rclone.conf", "[gdrive]\ntype = drive\n");
  // The table holds the escape \040 while the folder on disk has a real space, so the answer is
  // right only if the point is decoded. The gvfs line ahead of it must be skipped for its type.
  std::string point = dir_ / "mnt/my\\040drive";
  mount_table(line(dir_ / "mnt/other", "fuse.gvfsd-fuse", "gvfsd-fuse") +
              line(point, "fuse.rclone", "gdrive:"));
  EXPECT_EQ(prepare(), created(dir_ / "mnt/my drive/Orvane"));
  EXPECT_TRUE(fs::is_directory(dir_ / "mnt/my drive/Orvane"));
}

// A non-empty RCLONE_CONFIG decides alone, even when its file is missing. Otherwise
// rclone/rclone.conf under XDG_CONFIG_HOME comes first, with ~/.config in its place when that
// value is relative, and then ~/.rclone.conf. The first file that exists is final, even if it
// cannot be read or names no suitable remote. Which file was read shows in the folder chosen: the
// mount when the remote counts, the home folder when it does not.
TEST_F(DriveFinder, ReadsTheRcloneConfigRcloneWouldRead) {
  make_dirs(dir_ / "mnt/drive");
  make_dirs(home_ + "/Google Drive/My Drive");  // the fallback when the mount does not count
  const std::string good = "[gdrive]\ntype = drive\n";
  const std::string shared = "[gdrive]\ntype = drive\nteam_drive = 0AB\n";
  const std::string encrypted = "# Encrypted rclone configuration File\n\nRCLONE_ENCRYPT_V0:\nAB\n";
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;  // relative to the test folder
    Vars vars;
    bool mount_counts;
  };
  // Where two places compete, one holds `good` and the other `shared`, so reading the wrong one
  // flips the result. In the unreadable case the file x turns rclone.conf itself into a folder: it
  // exists, so the good file in the older place is not tried.
  const std::vector<Case> cases = {
      {"XDG_CONFIG_HOME", {{"config/rclone/rclone.conf", good}}, {}, true},
      {"a relative XDG_CONFIG_HOME",
       {{"home/.config/rclone/rclone.conf", good}, {"config/rclone/rclone.conf", shared}},
       {{"XDG_CONFIG_HOME", "config"}},
       true},
      {"the older place", {{"home/.rclone.conf", good}}, {}, true},
      {"the first that exists wins",
       {{"config/rclone/rclone.conf", shared}, {"home/.rclone.conf", good}}, {}, false},
      {"RCLONE_CONFIG", {{"elsewhere.conf", good}, {"config/rclone/rclone.conf", shared}},
       {{"RCLONE_CONFIG", dir_ / "elsewhere.conf"}}, true},
      {"RCLONE_CONFIG names a missing file", {{"home/.rclone.conf", good}},
       {{"RCLONE_CONFIG", dir_ / "missing.conf"}}, false},
      {"an empty RCLONE_CONFIG", {{"home/.rclone.conf", good}}, {{"RCLONE_CONFIG", ""}}, true},
      {"unreadable: a folder", {{"config/rclone/rclone.conf/x", good}, {"home/.rclone.conf", good}},
       {}, false},
      {"encrypted", {{"config/rclone/rclone.conf", encrypted}}, {}, false},
      {"missing", {}, {}, false},
  };
  mount_table(line(dir_ / "mnt/drive", "fuse.rclone", "gdrive:"));
  for (const Case& c : cases) {
    // The cases share one temporary folder, so a config left by one would decide the next.
    // remove_all accepts a path that does not exist. The Orvane folders stay, which is harmless
    // because a repeat gives the same answer.
    fs::remove_all(dir_ / "config");
    fs::remove_all(dir_ / "elsewhere.conf");
    fs::remove_all(home_ + "/.config");
    fs::remove_all(home_ + "/.rclone.conf");
    for (const auto& [path, text] : c.files) write_file(dir_ / path, text);
    const std::string want =
        c.mount_counts ? dir_ / "mnt/drive/Orvane" : home_ + "/Google Drive/My Drive/Orvane";
    EXPECT_EQ(prepare(c.vars), created(want)) << c.name;
  }
}

TEST_F(DriveFinder, TakesAnUnreadableMountTableAsNoMounts) {
  make_dirs(home_ + "/Google Drive/My Drive");
  // One path does not exist and the other is a folder, which cannot be read as a file. Both must
  // lead on to the home folders instead of ending in an error.
  for (const std::string& table : {dir_ / "missing", dir_ / "mnt"}) {
    make_dirs(dir_ / "mnt");
    EXPECT_EQ(prepare({{"ORVANE_MOUNTINFO", table}}),
              created(home_ + "/Google Drive/My Drive/Orvane"));
  }
}

// An empty folder is refused and stays empty: the listing before and after is the same, so no
// Orvane was left in it. A single file then makes it count, and Orvane is created beside that
// file.
TEST_F(DriveFinder, FallsBackToGoogleDriveInHomeOnlyWhenItHoldsAnEntry) {
  make_dirs(home_ + "/Google Drive");
  const auto before = listing(dir_.path());
  EXPECT_EQ(prepare(), refused(kNotFound));
  EXPECT_EQ(listing(dir_.path()), before);

  write_file(home_ + "/Google Drive/report.pdf", "x");
  EXPECT_EQ(prepare(), created(home_ + "/Google Drive/Orvane"));
}

TEST_F(DriveFinder, AnswersTheLinuxTextAndCreatesNothingWithoutAnyDrive) {
  make_dirs(home_ + "/Insync");  // Insync installed, no account yet
  make_dirs(dir_ / "mnt/gvfs");
  make_dirs(dir_ / "mnt/other-user");
  // Both lines fail for one reason each: the gvfs mount belongs to this user but has the wrong
  // type, and the other has a suitable type but the user id is one too high.
  mount_table(line(dir_ / "mnt/gvfs", "fuse.gvfsd-fuse", "gvfsd-fuse") +
              line(dir_ / "mnt/other-user", "fuse.google-drive-ocamlfuse", "ocamlfuse",
                   "rw,user_id=" + std::to_string(::getuid() + 1)));
  const auto before = listing(dir_.path());
  EXPECT_EQ(prepare(), refused(kNotFound));
  EXPECT_EQ(listing(dir_.path()), before);
}

// A home reached through a link (/home → /var/home) is resolved first, so its folders pass the
// link check; without that every candidate was refused.
TEST_F(DriveFinder, AcceptsAHomeReachedThroughALink) {
  make_dirs(dir_ / "var/home/u/Google Drive/My Drive");
  fs::create_directory_symlink(dir_ / "var/home", dir_ / "homes");
  // home_folder swaps the link for the real path before any search, and the two searches below
  // differ only in that step.
  const auto home = home_folder(lookup({{"HOME", dir_ / "homes/u"}}), files_);
  ASSERT_EQ(shown(home), created(dir_ / "var/home/u"));

  Search through_link = search();
  // The link check covers the path of home itself, not just the part below it, so the unresolved
  // path is refused although the folder behind it is there.
  through_link.home = dir_ / "homes/u";
  EXPECT_EQ(shown(prepare_folder(files_, through_link)), refused("Symlinks are not allowed"));

  Search resolved = search();
  resolved.home = *home;
  EXPECT_EQ(shown(prepare_folder(files_, resolved)),
            created(dir_ / "var/home/u/Google Drive/My Drive/Orvane"));
}

// A link is an error that ends the search, not a candidate to pass over. My Drive does exist
// behind it, so without the check Orvane would be created in the linked folder; the listing of
// that folder shows it was not.
TEST_F(DriveFinder, RefusesALinkBelowHomeAndCreatesNothing) {
  make_dirs(dir_ / "elsewhere/My Drive");
  fs::create_directory_symlink(dir_ / "elsewhere", home_ + "/Google Drive");
  EXPECT_EQ(prepare(), refused("Symlinks are not allowed"));
  EXPECT_EQ(listing(dir_ / "elsewhere"), std::vector<std::string>{"My Drive"});

  // The target itself a link to a folder.
  fs::remove(home_ + "/Google Drive");
  make_dirs(home_ + "/Google Drive/My Drive");
  fs::create_directory_symlink(dir_ / "elsewhere", home_ + "/Google Drive/My Drive/Orvane");
  EXPECT_EQ(prepare(), refused("Symlinks are not allowed"));
}

TEST_F(DriveFinder, RefusesAPathThatIsNotUtf8AndCreatesNothing) {
  // \xe9 is a single byte that is not valid UTF-8 in front of "@". The "@" also ends the hex
  // escape; a letter from a to f right after it would be read as part of the number.
  make_dirs(home_ + "/Insync/caf\xe9@x.org/Google Drive");
  make_dirs(home_ + "/Google Drive/My Drive");  // a later candidate is not tried instead
  const auto before = listing(dir_.path());
  EXPECT_EQ(prepare(), refused(kNotUtf8));
  EXPECT_EQ(listing(dir_.path()), before);
}

// An existing file under the target's name is neither replaced nor avoided by another name. The
// error carries the full path and the system's own text, and the file is still a regular file
// afterwards.
TEST_F(DriveFinder, RefusesATargetThatIsNoFolder) {
  make_dirs(home_ + "/Google Drive/My Drive");
  write_file(home_ + "/Google Drive/My Drive/Orvane", "not a folder");
  const std::string target = home_ + "/Google Drive/My Drive/Orvane";
  EXPECT_EQ(prepare(), refused("Could not create " + target + ": File exists"));
  EXPECT_TRUE(fs::is_regular_file(target));
}

// An equal path alone would not rule out that the folder was removed and made again. The unchanged
// inode number and the tasks.json still in the listing do.
TEST_F(DriveFinder, ARepeatAnswersTheSameFolderAndChangesNothing) {
  make_dirs(home_ + "/Google Drive/My Drive");
  const std::string target = home_ + "/Google Drive/My Drive/Orvane";
  ASSERT_EQ(prepare(), created(target));
  write_file(target + "/tasks.json", "{}");
  struct stat first {};
  ASSERT_EQ(::stat(target.c_str(), &first), 0);
  const auto before = listing(dir_.path());

  EXPECT_EQ(prepare(), created(target));
  struct stat again {};
  ASSERT_EQ(::stat(target.c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, first.st_ino);
  EXPECT_EQ(listing(dir_.path()), before);
}

TEST_F(DriveFinder, CreatesTheFolderWithTheUmasksMode) {
  make_dirs(home_ + "/Google Drive/My Drive");
  // The umask belongs to the whole process, so it is put back straight after the call. The answer
  // is kept and checked only later, because a failing ASSERT returns at once and would leave the
  // changed mask to the other tests.
  const mode_t saved = ::umask(027);
  const std::string answer = prepare();
  ::umask(saved);
  const std::string target = home_ + "/Google Drive/My Drive/Orvane";
  ASSERT_EQ(answer, created(target));
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  // The folder is asked for with 0777 and the mask 027 takes away group write and all access for
  // others, which leaves 0750. Masking with 07777 drops the file type bits but keeps the setuid,
  // setgid and sticky bits, which must be zero too.
  EXPECT_EQ(status.st_mode & 07777, 0750u);
}

}  // namespace
}  // namespace orvane::features::drive
