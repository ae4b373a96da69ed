/*
 * Checks which file names the store manages, how conflict copies map back to them, how paths are
 * vetted, how files are read under a size limit and how missing folders are made. The name and
 * text tests are plain tables. Tests that touch the disk arrange a temporary folder with direct
 * POSIX calls, then run the function under test through FakeEnv's file system, which can inject
 * errors, short counts and a hook before a chosen call. Results pass through the outcome
 * overloads, so success, absence and each error text compare as one string.
 */
#include "store/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "store/fake_env.hpp"

namespace {

namespace store = orvane::store;
using orvane::store::Errno;
using orvane::testing::Call;
using orvane::testing::FakeEnv;
using orvane::testing::Match;
using orvane::testing::Record;
using orvane::testing::TempDir;
using orvane::testing::Umask;
using orvane::testing::write_file;

// 8 * 1024 * 1024 bytes, the 8 MiB named in the error texts. It has to equal the limit
// store::bytes applies, or the boundary tests below fail.
constexpr std::size_t kLimit = 8'388'608;

// Success, none and an error as one comparable text for the tables below.
std::string outcome(const std::expected<std::optional<std::string>, std::string>& read) {
  // The error must be ruled out before the inner optional is touched. The prefixes keep a missing
  // file ("none") apart from an empty one ("bytes: " with nothing after it).
  if (!read) return "error: " + read.error();
  if (!*read) return "none";
  return "bytes: " + **read;
}

std::string outcome(const std::expected<void, std::string>& result) {
  return result ? "ok" : "error: " + result.error();
}

// The sentences are glibc's English ones. Zero and numbers the system does not know, negative ones
// included, must still give text, since callers put it straight into an error.
TEST(SystemText, IsTheSystemsSentenceAndNeverEmpty) {
  EXPECT_EQ(store::system_text(EEXIST), "File exists");
  EXPECT_EQ(store::system_text(EFBIG), "File too large");
  EXPECT_EQ(store::system_text(EACCES), "Permission denied");
  EXPECT_EQ(store::system_text(0), "Success");
  EXPECT_EQ(store::system_text(98765), "Unknown error 98765");
  EXPECT_EQ(store::system_text(-3), "Unknown error -3");
}

// Names match exactly, case included. For daily logs anything may stand between `daily-log-` and
// `.json`, even nothing, so `daily-log-.json` is accepted while `daily-log.json`, without the
// second hyphen, is not.
TEST(ManagedNames, AcceptsTheFourFixedNamesAndEveryDailyLogName) {
  struct Case {
    std::string name;
    bool managed;
  };
  const std::vector<Case> cases = {
      {"orvane-settings.json", true},
      {"orvane-spaces.json", true},
      {"focus-timer.json", true},
      {"sleep-data.json", true},
      {"daily-log-Daily_Tasks.json", true},
      {"daily-log-.json", true},
      {"daily-log-a b (2).json", true},
      {"Focus-timer.json", false},
      {"focus-timer.JSON", false},
      {"focus-timer 2.json", false},
      {"daily-log.json", false},
      {"daily-log-x.json.tmp", false},
      {"Daily-log-x.json", false},
      {"notes.json", false},
      {"preferences.json", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(store::managed(c.name), c.managed) << c.name;
}

// A copy needs a marker set off by a space or a parenthesis: `focus-timer 2.json` maps back,
// `focus-timer2.json` does not. A doubled `.json` is dropped along with a marker but is no marker
// itself, so `daily-log-Daily_Tasks.json.json` gives none. A managed name is not a copy of itself
// and gives none too.
TEST(CanonicalNames, MapConflictCopiesToTheirManagedFile) {
  struct Case {
    std::string name;
    std::optional<std::string> canonical;
  };
  const std::vector<Case> cases = {
      {"focus-timer 2.json", "focus-timer.json"},
      {"focus-timer(1).json", "focus-timer.json"},
      {"orvane-settings (conflicted copy).json", "orvane-settings.json"},
      {"sleep-data 2.json", "sleep-data.json"},
      {"sleep-data (1).json", "sleep-data.json"},
      {"orvane-spaces copy.json", "orvane-spaces.json"},
      {"daily-log-Daily_Tasks 2.json", "daily-log-Daily_Tasks.json"},
      {"daily-log-Daily_Tasks (2).json", "daily-log-Daily_Tasks.json"},
      {"daily-log-Daily_Tasks(2).json.json", "daily-log-Daily_Tasks.json"},
      {"daily-log- (1).json", "daily-log-.json"},
      {"focus-timer 2.json.json", "focus-timer.json"},
      // Not copies.
      {"focus-timer2.json", std::nullopt},
      {"Focus-timer 2.json", std::nullopt},
      {"focus-timer 2.txt", std::nullopt},
      {"focus-timer.json", std::nullopt},
      {"daily-log-Daily_Tasks.json", std::nullopt},
      {"daily-log-Daily_Tasks.json.json", std::nullopt},
      {"daily-log- 2", std::nullopt},
      {"notes.json", std::nullopt},
      {"notes (2).json", std::nullopt},
      {".json", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(store::canonical(c.name), c.canonical) << c.name;
}

class FilesTest : public ::testing::Test {
 protected:
  // Declared before `fake` and so destroyed after it: a child still running is killed before its
  // folder is removed.
  TempDir dir;
  FakeEnv fake;
};

TEST_F(FilesTest, NoSymlinksRefusesRelativePathsDotDotAndLinksAnywhereOnThePath) {
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  // The target is never created. Only a check of the link itself can refuse this path; one that
  // followed it would see a missing file, which is allowed.
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  write_file(dir / "real/file.json", "{}");
  write_file(dir / "plain", "x");

  struct Case {
    std::string path;
    std::string expected;
  };
  // Components are judged from left to right and the first refusal wins: `link/../x` stops at the
  // link, `missing/../file.json` at the dots. A component that does not exist is accepted, since
  // the folder may yet be made.
  const std::vector<Case> cases = {
      {dir / "real/file.json", "ok"},
      {dir.path() + "//real/./file.json/", "ok"},
      {dir / "missing/deeper/file.json", "ok"},
      {"/", "ok"},
      {"", "error: Folder must be absolute"},
      {"relative/path", "error: Folder must be absolute"},
      {"./" + dir.path(), "error: Folder must be absolute"},
      {dir / "real/../real/file.json", "error: Unsafe path component"},
      {dir / "missing/../file.json", "error: Unsafe path component"},
      {dir / "link", "error: Symlinks are not allowed"},
      {dir / "link/file.json", "error: Symlinks are not allowed"},
      {dir / "dangling", "error: Symlinks are not allowed"},
      {dir / "link/../x", "error: Symlinks are not allowed"},
      {dir / "plain/below", "error: Not a directory"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome(store::no_symlinks(fake.fs(), c.path)), c.expected) << c.path;
}

TEST_F(FilesTest, NoSymlinksReportsTheSystemsTextForAnUnreadablePrefix) {
  ASSERT_EQ(::mkdir((dir / "locked").c_str(), 0755), 0);
  // The rule matches this exact path, so lstat calls on the folders above it succeed and do not
  // use it up. Injecting the error also works when the tests run as root, whom file modes would
  // not stop.
  fake.fail({.call = Call::lstat, .path = dir / "locked"}, EACCES);
  EXPECT_EQ(outcome(store::no_symlinks(fake.fs(), dir / "locked/file.json")),
            "error: Permission denied");
}

TEST_F(FilesTest, BytesReadsUpToEightMebibytesAndRefusesOneByteMore) {
  const std::string exact(kLimit, 'a');
  write_file(dir / "exact.json", exact);
  write_file(dir / "over.json", exact + "b");

  auto read = store::bytes(fake.fs(), dir / "exact.json");
  // Stops the test before `**read` could dereference an error or an empty optional.
  ASSERT_TRUE(read && *read) << outcome(read);
  EXPECT_EQ(**read, exact);
  EXPECT_EQ(outcome(store::bytes(fake.fs(), dir / "over.json")),
            "error: Not a regular file or file exceeds 8 MiB");
  EXPECT_EQ(fake.open_descriptors(), 0);
}

TEST_F(FilesTest, BytesRefusesAFileThatGrewPastTheLimitWhileBeingRead) {
  const std::string path = dir / "growing.json";
  write_file(path, std::string(kLimit, 'a'));
  // With the default nth and times the hook runs once, just before the first read, when the file
  // is already open. write_file truncates and refills the same file, so the open descriptor now
  // yields 8,388,708 bytes. The error text differs from the one for a file too large from the
  // start, which shows that the limit is applied again to the bytes read.
  fake.before({.call = Call::read},
              [&](const Record&) { write_file(path, std::string(kLimit + 100, 'b')); });
  EXPECT_EQ(outcome(store::bytes(fake.fs(), path)), "error: File exceeds 8 MiB");
  EXPECT_EQ(fake.open_descriptors(), 0);
}

TEST_F(FilesTest, BytesRefusesSpecialFilesAndLinksAtOnce) {
  ASSERT_EQ(::mkdir((dir / "folder.json").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0644), 0);
  write_file(dir / "target.json", "{}");
  ASSERT_EQ(::symlink((dir / "target.json").c_str(), (dir / "link.json").c_str()), 0);

  struct Case {
    std::string name;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"folder.json", "error: Not a regular file or file exceeds 8 MiB"},
      // Nobody writes to the pipe: a blocking open would never return.
      {"fifo.json", "error: Not a regular file or file exceeds 8 MiB"},
      {"link.json", "error: Symlinks are not allowed"},
  };
  for (const Case& c : cases) {
    // Real time is measured, as the fake's clock moves only by sleep_ms or when a test sets it.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(store::bytes(fake.fs(), dir / c.name)), c.expected) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.name;
  }
  EXPECT_EQ(fake.open_descriptors(), 0);
}

TEST_F(FilesTest, BytesAnswersNoneForAMissingFileOrParentFolder) {
  EXPECT_EQ(outcome(store::bytes(fake.fs(), dir / "absent.json")), "none");
  EXPECT_EQ(outcome(store::bytes(fake.fs(), dir / "no/such/folder/absent.json")), "none");
  write_file(dir / "empty.json", "");
  // An empty file is a value of no bytes, not a missing file.
  EXPECT_EQ(outcome(store::bytes(fake.fs(), dir / "empty.json")), "bytes: ");
}

TEST_F(FilesTest, BytesGivesTheSystemsTextForEveryFailedCallAndClosesTheFile) {
  write_file(dir / "data.json", "{\"a\":1}");
  struct Case {
    Call call;
    Errno error;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Call::lstat, EIO, "error: Input/output error"},
      {Call::open, EACCES, "error: Permission denied"},
      {Call::open, ENFILE, "error: Too many open files in system"},
      {Call::fstat, EIO, "error: Input/output error"},
      {Call::read, EIO, "error: Input/output error"},
      {Call::read, EISDIR, "error: Is a directory"},
  };
  for (const Case& c : cases) {
    // A new environment for each row, so that its rule, counts and open descriptors cannot carry
    // over to the next.
    FakeEnv local;
    local.fail(c.call, 1, c.error);
    EXPECT_EQ(outcome(store::bytes(local.fs(), dir / "data.json")), c.expected)
        << orvane::testing::call_name(c.call);
    // Says most for the fstat and read rows, which fail with the file already open. A failed open
    // never reaches the real system and leaves nothing to close.
    EXPECT_EQ(local.open_descriptors(), 0) << orvane::testing::call_name(c.call);
  }
}

TEST_F(FilesTest, BytesReadsEverythingThroughShortCountsAndInterruptions) {
  std::string content;
  // Makes 3,890 bytes: 2,890 digits and 1,000 commas.
  for (int i = 0; i < 1000; ++i) content += std::to_string(i) + ",";
  write_file(dir / "data.json", content);
  fake.shorten(Call::read, 7);
  fake.interrupt(Call::read, 1);
  // Interrupted calls count as well, so the fifth read follows one interruption and three
  // successes of at most 7 bytes each. The reader must resume with those 21 bytes kept.
  fake.interrupt(Call::read, 5);
  fake.interrupt(Call::open, 1);

  auto read = store::bytes(fake.fs(), dir / "data.json");
  ASSERT_TRUE(read && *read) << outcome(read);
  EXPECT_EQ(**read, content);
  // 3,890 / 7 is 555 in whole numbers, and the last 5 bytes need one more read, so a count above
  // 555 shows that the short reads did take place.
  EXPECT_GT(fake.count(Call::read), static_cast<int>(content.size() / 7));
}

TEST_F(FilesTest, MakeFoldersCreatesMissingParentsWithTheModeLessTheUmask) {
  // Clears group write and every bit for others: 0777 less 027 is 0750. Set after the fixture made
  // its folder and restored when the test ends, because the mask belongs to the whole process.
  Umask mask(027);
  const std::string deep = dir / "a/b/c";
  ASSERT_EQ(outcome(store::make_folders(fake.fs(), deep)), "ok");
  for (const std::string& folder : {dir / "a", dir / "a/b", deep}) {
    const struct stat status = orvane::testing::status_of(folder);
    EXPECT_TRUE(S_ISDIR(status.st_mode)) << folder;
    EXPECT_EQ(status.st_mode & 07777, 0750u) << folder;
  }
  // Existing folders, in any spelling, are fine and make nothing new.
  EXPECT_EQ(outcome(store::make_folders(fake.fs(), deep + "/")), "ok");
  EXPECT_EQ(outcome(store::make_folders(fake.fs(), dir.path() + "//a/./b")), "ok");
  EXPECT_EQ(outcome(store::make_folders(fake.fs(), "/")), "ok");
  // Neither the trailing slash nor the `//` and `.` spellings may leave an extra entry behind.
  EXPECT_EQ(orvane::testing::names(dir / "a/b"), std::vector<std::string>{"c"});
}

TEST_F(FilesTest, MakeFoldersFailsWithTheSystemsText) {
  write_file(dir / "file", "x");
  EXPECT_EQ(outcome(store::make_folders(fake.fs(), dir / "file")), "error: File exists");
  EXPECT_EQ(outcome(store::make_folders(fake.fs(), dir / "file/below")), "error: Not a directory");

  // Fails only the first mkdir of `x`, without reaching the real call. If make_folders tried
  // again, the second attempt would succeed and the folder would exist, which the last check rules
  // out.
  fake.fail({.call = Call::mkdir, .path = dir / "x"}, ENOSPC);
  EXPECT_EQ(outcome(store::make_folders(fake.fs(), dir / "x/y")), "error: No space left on device");
  EXPECT_FALSE(orvane::testing::exists(dir / "x"));
}

TEST(Paths, ParentFolderAndJoinWorkOnTheNormalForm) {
  struct Case {
    std::string path;
    std::optional<std::string> parent;
  };
  // Repeated slashes, `.` components and a trailing slash vanish before the last component is cut
  // off, so `/a/b/./c/` gives `/a/b`. The root, an empty path and a relative one have no parent.
  const std::vector<Case> cases = {
      {"/a/b/c.json", "/a/b"}, {"/a/b/./c/", "/a/b"}, {"//a//b", "/a"},      {"/a", "/"},
      {"/", std::nullopt},     {"", std::nullopt},    {"a/b", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(store::parent_folder(c.path), c.parent) << c.path;
  EXPECT_EQ(store::join("/a/b", "c.json"), "/a/b/c.json");
  // A folder that already ends in a slash, the root included, must not get a second one.
  EXPECT_EQ(store::join("/a/b/", "c.json"), "/a/b/c.json");
  EXPECT_EQ(store::join("/", "c.json"), "/c.json");
}

TEST(LossyUtf8, ReplacesEachIllFormedSubpartWithOneReplacementCharacter) {
  // U+FFFD in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string raw;
    std::string text;
  };
  // A sequence cut short counts as one subpart as long as its bytes could have begun a character:
  // `E2 82` gives one replacement. In `E0 80 80` the first 80 cannot follow E0, so each byte is
  // replaced alone, giving three. Some literals are split because a hex escape would otherwise
  // swallow a following `b` or `A` as another digit.
  const std::vector<Case> cases = {
      {"daily-log-Tasks.json", "daily-log-Tasks.json"},
      {"caf\xC3\xA9 \xE2\x80\xBA \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\xBA \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\x80", r},
      {"\xC3", r},                  // truncated at the end
      {"\xC3(", r + "("},           // the breaking byte is kept
      {"\xC0\xAF", r + r},          // overlong
      {"\xE0\x80\x80", r + r + r},  // overlong three-byte lead
      {"\xED\xA0\x80", r + r + r},  // surrogate
      {"\xE2\x82", r},              // one subpart, one replacement
      {"\xE2\x82"
       "A",
       r + "A"},
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xF0\x9F\x98", r},
      {"\xF8\x88\x80\x80\x80", r + r + r + r + r},  // five-byte form
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Lists the bytes as numbers, since ill-formed text would not print legibly: `C3 28` shows as
    // "195 40 ". The unsigned type keeps bytes above 127 from turning negative.
    for (unsigned char byte : c.raw) shown += std::to_string(byte) + " ";
    EXPECT_EQ(store::lossy_utf8(c.raw), c.text) << shown;
  }
}

}  // namespace
