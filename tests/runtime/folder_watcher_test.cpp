// The data-folder watch: which names wake the background loop, and keeping the watch on a
// folder that is deleted, moved or replaced (the inotify watch itself is tested with the
// platform's Linux pieces).
//
// A negative ("no wake-up") is proven without waiting for time to pass: a harmless sentinel
// file is written last, and once the watch has reported it every earlier event has been
// handled, since one thread hands them over in the kernel's order.

#include "runtime/folder_watcher.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/shell_fixture.hpp"

namespace {

namespace p = orvane::platform;
namespace r = orvane::runtime;
namespace fs = std::filesystem;
using namespace orvane::testing::shell;
using Kind = p::WatchEvent::Kind;
using Problems = std::map<std::string, std::string>;

// Milliseconds since the epoch: 2026-03-14T12:00:00Z, the time each test's shell is built with.
constexpr std::int64_t kNoon = 1'773'489'600'000;

// ---- Which names count --------------------------------------------------------------------

TEST(NameCounts, OnlyDataFilesAndTheirCopiesAndPlaceholdersCount) {
  // The cases pin a byte-wise, case-sensitive rule: the name must end in .json or .json.icloud and
  // must not begin with .orvane-. The prefix wins over the ending, so .orvane-write-1234.json is
  // out, yet it matters only at the very start, so a stray byte before it lets the name count.
  // Bytes that are not valid UTF-8 are neither rejected nor repaired.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"focus-timer.json", true},
      {"focus-timer 2.json", true},
      {".sleep-data.json.icloud", true},
      {"daily-log-Daily_Tasks.json", true},
      {"x.json", true},
      {".json", true},
      {".orvane-write-1234", false},
      {".orvane-write-1234.json", false},
      {".orvane-backups", false},
      {".orvane-data", false},
      {"notes.txt", false},
      {"focus-timer.json.swp", false},
      {"focus-timer.JSON", false},
      {"focus-timer.json~", false},
      {"json", false},
      {"", false},
      {"caf\xC3\xA9.json", true},
      {"broken\xFF.json", true},
      {"broken.json\xFF", false},
      {".orvane-\xFF.json", false},
      {"\xFF.orvane-x.json", true},
  };
  for (const auto& [name, counts] : cases) EXPECT_EQ(r::name_counts(name), counts) << name;
}

TEST(SignalFor, TurnsEachReportIntoAWakeUpAnErrorOrNothing) {
  struct Case {
    const char* what;
    // The unexpected side is a failure of the watch itself, which must still reach the loop,
    // carrying its text.
    std::expected<p::WatchEvent, std::string> report;
    // none: no signal; "": a bare wake-up; else the error carried.
    std::optional<std::string> signal;
  };
  // One counting name is enough, wherever it stands in the list. Gone and overflow wake the loop
  // with no names at all, since there is nothing to filter by. Access is ignored even for a data
  // file, because reading one changes nothing.
  const std::vector<Case> cases = {
      {"error", std::unexpected(std::string("Could not read")), "Could not read"},
      {"access to a data file", p::WatchEvent{Kind::access, {"focus-timer.json"}}, std::nullopt},
      {"gone", p::WatchEvent{Kind::gone, {}}, ""},
      {"overflow", p::WatchEvent{Kind::overflow, {}}, ""},
      {"a counting name among others",
       p::WatchEvent{Kind::change, {".orvane-write-1", "notes.txt", "focus-timer.json", "a.json"}},
       ""},
      {"no counting name", p::WatchEvent{Kind::change, {"notes.txt", ".orvane-write-1"}},
       std::nullopt},
      {"no name at all", p::WatchEvent{Kind::change, {""}}, std::nullopt},
      {"empty", p::WatchEvent{Kind::change, {}}, std::nullopt},
  };
  for (const Case& test : cases) {
    const auto signal = r::signal_for(test.report);
    if (!test.signal) {
      EXPECT_FALSE(signal) << test.what;
      continue;
    }
    // Stops here on a missing signal, because the checks below dereference it.
    ASSERT_TRUE(signal) << test.what;
    if (test.signal->empty()) {
      EXPECT_FALSE(signal->watcher_error) << test.what;
    } else {
      EXPECT_EQ(signal->watcher_error, test.signal) << test.what;
    }
  }
}

// Gives an empty string for a file that cannot be opened, so compare with non-empty content.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- Keeping the watch on the data folder -----------------------------------------------

class KeepOn : public ::testing::Test {
 protected:
  // The order of these members matters: app and folder are built from shell, and the watcher,
  // declared after shell, is destroyed before the store and signals it was given.
  Shell shell{kNoon};
  r::FolderWatcher watcher;
  r::App app = shell.app();
  std::string folder = shell.dir / "watched";

  KeepOn() { fs::create_directory(folder); }

  // Stands for one refresh of the loop: tests call it again, with the same path or another, to see
  // whether the watch is kept, moved or set up anew.
  void keep_on(const std::string& path) { watcher.keep_on(app, *shell.store, shell.signals, path); }
  // Writes a name that never counts and waits until watch `watch` has reported it: every
  // wake-up of earlier events is queued by then.
  void settle(int watch, const std::string& in) {
    // Static, so a name is never repeated within the process and an earlier sentinel's report
    // cannot satisfy a later wait.
    static int sentinel = 0;
    const std::string name = "sentinel-" + std::to_string(++sentinel) + ".txt";
    write_file(in + "/" + name, "");
    ASSERT_TRUE(shell.os.wait_for_change(watch, name)) << name;
  }
  Problems problems() { return shell.problems(); }
};

TEST_F(KeepOn, OnlyDataFileChangesInTheFolderItselfWakeTheLoop) {
  keep_on(folder);
  // The count covers every watch set up so far, including those since dropped, and its value is
  // also the number of the newest watch, which settle needs.
  ASSERT_EQ(shell.os.watches(), 1);
  EXPECT_EQ(problems(), Problems{});

  write_file(folder + "/notes.txt", "x");
  write_file(folder + "/focus-timer.json.swp", "x");
  write_file(folder + "/.orvane-write-1", "{}");
  fs::create_directory(folder + "/.orvane-backups");
  // A counting name, but one level down: the watch must not reach into subfolders.
  write_file(folder + "/.orvane-backups/focus-timer.json", "{}");
  EXPECT_EQ(read_all(folder + "/.orvane-write-1"), "{}");
  settle(1, folder);
  EXPECT_EQ(shell.drain_signals(), 0u);

  // The store's way of replacing a file: one wake-up, for the final name.
  fs::rename(folder + "/.orvane-write-1", folder + "/focus-timer.json");
  settle(1, folder);
  // Exactly one, since the temporary name the rename starts from does not count. The direct writes
  // below may raise several events each, so they are only checked for at least one.
  EXPECT_EQ(shell.drain_signals(), 1u);

  write_file(folder + "/focus-timer 2.json", "{}");
  settle(1, folder);
  EXPECT_GE(shell.drain_signals(), 1u);
  write_file(folder + "/.sleep-data.json.icloud", "");
  settle(1, folder);
  EXPECT_GE(shell.drain_signals(), 1u);
}

TEST_F(KeepOn, TheSameFolderKeepsItsWatchWhateverTheTrailingSeparator) {
  keep_on(folder);
  // Same folder, other spellings: comparing the raw strings would set up a new watch each time.
  keep_on(folder + "/");
  keep_on(folder + "//./");
  EXPECT_EQ(shell.os.watches(), 1);
}

TEST_F(KeepOn, AnotherFolderMovesTheWatch) {
  const std::string other = shell.dir / "other";
  fs::create_directory(other);
  keep_on(folder);
  keep_on(other);
  ASSERT_EQ(shell.os.watches(), 2);
  write_file(folder + "/focus-timer.json", "{}");
  settle(2, other);
  EXPECT_EQ(shell.drain_signals(), 0u);
  // Checks the reports themselves and not just the signals: the old watch has to be gone, not
  // merely filtered out.
  for (const auto& seen : shell.os.reports()) EXPECT_EQ(seen.watch, 2);
}

TEST_F(KeepOn, AFailedSetUpIsReportedAndTriedAgainUntilItWorks) {
  const std::string missing = shell.dir / "later";
  const std::string text = "Could not watch the folder " + missing + ": No such file or directory";
  keep_on(missing);
  EXPECT_EQ(problems(), (Problems{{"watcher", text}}));
  // The JSON is put together by hand, which works as long as the temporary path holds nothing that
  // needs escaping.
  EXPECT_EQ(shell.events.emitted().front(),
            (Emitted{"orvane://error", R"({"file":"watcher","message":")" + text + "\"}"}));

  fs::create_directory(missing);
  keep_on(missing);
  // A successful set-up also clears the problem that the failed one recorded.
  EXPECT_EQ(problems(), Problems{});
  ASSERT_EQ(shell.os.watches(), 1);
  write_file(missing + "/focus-timer.json", "{}");
  settle(1, missing);
  EXPECT_GE(shell.drain_signals(), 1u);
}

TEST_F(KeepOn, ADeletedFolderIsWatchedAgainOnceItIsBack) {
  keep_on(folder);
  // Removes only an empty folder, so nothing may be written into it before this point.
  fs::remove(folder);
  ASSERT_TRUE(shell.os.wait_for_kind(1, Kind::gone));
  EXPECT_EQ(shell.drain_signals(), 1u);  // the loop refreshes at once

  // The path is still missing, so this attempt fails and is listed as a problem until a later one
  // succeeds.
  keep_on(folder);
  EXPECT_EQ(problems().count("watcher"), 1u);
  fs::create_directory(folder);
  keep_on(folder);
  EXPECT_EQ(problems(), Problems{});
  ASSERT_EQ(shell.os.watches(), 2);
  write_file(folder + "/focus-timer.json", "{}");
  settle(2, folder);
  EXPECT_GE(shell.drain_signals(), 1u);
}

TEST_F(KeepOn, AMovedOrReplacedFolderIsWatchedAgainAtTheNextRefresh) {
  struct Case {
    const char* what;
    std::function<void(const std::string& folder, const std::string& aside)> act;
  };
  // In both cases the path stays the same while the folder behind it changes, so comparing paths
  // is not enough. The old and new folders also exist side by side for a moment, which keeps the
  // file system from giving the new one the old one's inode number.
  const std::vector<Case> cases = {
      {"moved away, a new one made",
       [](const std::string& f, const std::string& aside) {
         fs::rename(f, aside);
         fs::create_directory(f);
       }},
      {"replaced by another folder",
       [](const std::string& f, const std::string& aside) {
         fs::create_directory(aside);
         fs::remove_all(f);
         fs::rename(aside, f);
       }},
  };
  keep_on(folder);
  int watches = 1;
  for (const Case& test : cases) {
    // A fresh name per round, aside-1 then aside-2, because the folder moved away in the first
    // round is still there in the second.
    const std::string aside = shell.dir / ("aside-" + std::to_string(watches));
    test.act(folder, aside);
    keep_on(folder);  // without waiting for the kernel's report
    // Each replacement must cost exactly one new watch: 2 after the first case, 3 after the
    // second.
    ASSERT_EQ(shell.os.watches(), ++watches) << test.what;
    EXPECT_EQ(problems(), Problems{}) << test.what;
    // Throws away wake-ups already queued by the replacement, so that they are not mistaken for
    // the one the write below must cause.
    shell.drain_signals();
    write_file(folder + "/focus-timer.json", "{}");
    settle(watches, folder);
    EXPECT_GE(shell.drain_signals(), 1u) << test.what;
  }
}

}  // namespace
