/*
 * Exercises the store's file replacement against real files in a temporary folder, mostly through
 * a FakeEnv that records each call and can fail, shorten or interrupt it. Most tests prepare a
 * target, run store::atomic, then compare three things: the result flattened to text, the bytes on
 * disk and the names left in the folder. The folder listing matters as much as the content,
 * because a stray temporary file shows up only there. Further tests cover store::sync_dir, the
 * sequence behind temporary names, and store::atomic_guarded, which must notice another writer's
 * change.
 */
#include "store/atomic.hpp"

#include <gtest/gtest.h>

#include "support/child.hpp"
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/posix_env.hpp"
#include "store/fake_env.hpp"

namespace {

namespace store = orvane::store;
using orvane::store::Errno;
using orvane::testing::Call;
using orvane::testing::exists;
using orvane::testing::FakeEnv;
using orvane::testing::names;
using orvane::testing::read_file;
using orvane::testing::Record;
using orvane::testing::TempDir;
using orvane::testing::Umask;
using orvane::testing::write_file;

// Flattening to text lets one EXPECT_EQ check both success and the exact error message, and a
// mismatch prints readably.
std::string outcome(const std::expected<void, std::string>& result) {
  return result ? "ok" : "error: " + result.error();
}

// Must stay in step with the names store::atomic builds: process 1234 and number 7 give
// ".orvane-write-1234-7". The tests that occupy names in advance depend on it.
std::string temporary_name(std::uint64_t number) {
  return ".orvane-write-" + std::to_string(::getpid()) + "-" + std::to_string(number);
}

// `target` is built from `dir`, so `dir` has to stay declared before it. The target does not exist
// until a test writes it.
class AtomicTest : public ::testing::Test {
 protected:
  TempDir dir;
  FakeEnv fake;
  const std::string target = dir / "focus-timer.json";
};

TEST_F(AtomicTest, CreatesTheFileOwnerOnlyLessTheUmask) {
  struct Case {
    mode_t mask;
    mode_t mode;
  };
  // The expected mode is 0600 with the mask's bits cleared. 022 and 077 touch no owner bit, while
  // 0277 removes owner write: 0600 & ~0277 = 0400.
  for (const Case& c : std::vector<Case>{{022, 0600}, {077, 0600}, {0277, 0400}}) {
    Umask mask(c.mask);
    // to_string prints the mask in decimal, so 022 becomes "mask-18.json". Each mask gets its own
    // file, which is why three names are expected after the loop.
    const std::string path = dir / ("mask-" + std::to_string(c.mask) + ".json");
    ASSERT_EQ(outcome(store::atomic(fake.env(), path, "{\"a\": 1}")), "ok");
    EXPECT_EQ(read_file(path), "{\"a\": 1}");
    EXPECT_EQ(orvane::testing::status_of(path).st_mode & 07777, c.mode) << std::oct << c.mask;
  }
  EXPECT_EQ(names(dir.path()).size(), 3u);
  EXPECT_EQ(fake.open_descriptors(), 0);
}

TEST_F(AtomicTest, ReplacesTheTargetByRenameAndFlushesFileAndFolder) {
  write_file(target, "old content");
  // The old file and its replacement exist side by side until the rename, so their inode numbers
  // must differ. Rewriting the old file in place would keep the number.
  const ino_t before = orvane::testing::status_of(target).st_ino;

  ASSERT_EQ(outcome(store::atomic(fake.env(), target, "new")), "ok");
  EXPECT_EQ(read_file(target), "new");
  EXPECT_NE(orvane::testing::status_of(target).st_ino, before);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"focus-timer.json"});

  std::vector<std::string> steps;
  // The lstat checks are left out so that the comparison pins only the steps whose order matters.
  // fsync comes before rename so the target's name never refers to unflushed bytes; sync_dir comes
  // after it because it is the rename that has to reach the disk.
  for (const Record& record : fake.trace())
    if (record.call != Call::lstat) steps.emplace_back(orvane::testing::call_name(record.call));
  EXPECT_EQ(steps,
            (std::vector<std::string>{"open", "write", "fsync", "rename", "sync_dir", "close"}));

  ASSERT_EQ(outcome(store::atomic(fake.env(), target, "")), "ok");
  EXPECT_EQ(read_file(target), "");
}

// A run without faults records the list of calls, then the write is repeated once per recorded
// call with that call failing. A step added to store::atomic is therefore covered without editing
// the loop.
TEST_F(AtomicTest, AFailureOfAnyCallLeavesTheTargetAsItWasAndNoTemporaryFile) {
  for (const bool existed : {true, false}) {
    FakeEnv clean;
    if (existed) write_file(target, "old");
    ASSERT_EQ(outcome(store::atomic(clean.env(), target, "new bytes")), "ok");
    const std::vector<Record> calls = clean.trace();

    for (std::size_t n = 1; n <= calls.size(); ++n) {
      const Record& failing = calls[n - 1];
      SCOPED_TRACE(testing::Message() << (existed ? "existing" : "absent") << " target, call " << n
                                      << ": " << failing);
      // The previous round may have left either content behind, so the starting state is rebuilt
      // before each failure.
      if (existed)
        write_file(target, "old");
      else
        ::unlink(target.c_str());

      FakeEnv faulty;
      faulty.fail_any(static_cast<int>(n), EIO);
      const std::string result = outcome(store::atomic(faulty.env(), target, "new bytes"));

      // Searches only the calls before the failing one. If rename were call 5, n = 5 looks at
      // calls 1 to 4 and finds none, so the old state is expected; n = 6 finds it and the new
      // bytes are expected.
      const bool renamed = std::any_of(calls.begin(), calls.begin() + static_cast<long>(n) - 1,
                                       [](const Record& r) { return r.call == Call::rename; });
      if (!renamed) {
        EXPECT_EQ(result, "error: Input/output error");
        EXPECT_EQ(read_file(target), existed ? std::optional<std::string>("old") : std::nullopt);
      } else if (failing.call == Call::sync_dir) {
        // The rename is done: the new bytes are in place although the write reports failure.
        EXPECT_EQ(result, "error: Input/output error");
        EXPECT_EQ(read_file(target), "new bytes");
      } else {
        // After the rename only sync_dir and close are accounted for. Any other call there stops
        // the test, so a new late step needs its own expected result. A failing close does not
        // turn the finished write into an error.
        ASSERT_EQ(failing.call, Call::close);
        EXPECT_EQ(result, "ok");
        EXPECT_EQ(read_file(target), "new bytes");
      }
      // One name remains if the target existed or the rename put it there. Otherwise the folder
      // must be empty, which also shows the temporary file was removed.
      EXPECT_EQ(names(dir.path()).size(), existed || renamed ? 1u : 0u);
      EXPECT_EQ(faulty.open_descriptors(), 0);
    }
  }
}

TEST_F(AtomicTest, WritesEveryByteThroughShortWritesAndInterruptions) {
  std::string content;
  // The lines differ from one another, so a chunk lost, repeated or written out of order changes
  // the content.
  for (int i = 0; i < 2000; ++i) content += std::to_string(i * 7) + "\n";
  fake.shorten(Call::write, 5);
  fake.interrupt(Call::write, 1);
  fake.interrupt(Call::write, 9);
  fake.interrupt(Call::fsync, 1);

  ASSERT_EQ(outcome(store::atomic(fake.env(), target, content)), "ok");
  EXPECT_EQ(read_file(target), content);
  // The content is 10411 bytes, and 10411 / 5 rounds down to 2082. Pieces of at most five bytes
  // need at least 2083 writes, hence the strict comparison.
  EXPECT_GT(fake.count(Call::write), static_cast<int>(content.size() / 5));
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"focus-timer.json"});
}

TEST_F(AtomicTest, SkipsTemporaryNamesLeftByAnEarlierProcessWithoutTouchingThem) {
  write_file(target, "old");
  // Taking a number here reveals where the sequence stands: the next write starts at last + 1.
  // With last = 4 it tries 5 and 6, finds both taken and succeeds with 7.
  const std::uint64_t last = store::next_sequence();
  const std::string first = temporary_name(last + 1);
  const std::string second = temporary_name(last + 2);
  write_file(dir / first, "crashed one");
  write_file(dir / second, "crashed two");

  ASSERT_EQ(outcome(store::atomic(fake.env(), target, "new")), "ok");
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(read_file(dir / first), "crashed one");
  EXPECT_EQ(read_file(dir / second), "crashed two");
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{first, second, "focus-timer.json"}));

  // Collects attempted opens, including those that failed because the name was taken.
  std::vector<std::string> created;
  for (const Record& record : fake.trace())
    if (record.call == Call::open) created.push_back(record.path);
  EXPECT_EQ(created,
            (std::vector<std::string>{dir / first, dir / second, dir / temporary_name(last + 3)}));
}

TEST_F(AtomicTest, GivesUpWithTheSystemsTextAfterAHundredTakenNames) {
  write_file(target, "old");
  const std::uint64_t last = store::next_sequence();
  // Occupies last + 1 to last + 100. The name last + 101 is free, but the write stops after 100
  // attempts and reports the error of a taken name.
  for (std::uint64_t i = 1; i <= 100; ++i) write_file(dir / temporary_name(last + i), "left");

  EXPECT_EQ(outcome(store::atomic(fake.env(), target, "new")), "error: File exists");
  EXPECT_EQ(fake.count(Call::open), 100);
  EXPECT_EQ(read_file(target), "old");
  const std::vector<std::string> left = names(dir.path());
  // The hundred occupied names plus the target.
  EXPECT_EQ(left.size(), 101u);
  for (const std::string& name : left) {
    if (name == "focus-timer.json") continue;
    EXPECT_EQ(read_file(dir / name), "left") << name;
  }
}

TEST_F(AtomicTest, AFileSizeLimitFailsWithTheSystemsTextAndKeepsTheTarget) {
  write_file(target, "old");
  // Runs in a child process so the limit does not hold for the remaining tests. The real platform
  // classes are used, so the error comes from the kernel: 10,000 bytes cannot fit under 4096. Only
  // text comes back, and the checks stay in the parent.
  const std::string result = orvane::support::text_from_child_with_file_limit(4096, [&] {
    orvane::platform::PosixFileSystem fs;
    orvane::platform::PosixProcesses processes;
    orvane::platform::SystemClock clock;
    store::Env env{fs, processes, clock};
    return outcome(store::atomic(env, target, std::string(10'000, 'n')));
  });

  EXPECT_EQ(result, "error: File too large");
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"focus-timer.json"});
}

TEST_F(AtomicTest, RefusesUnsafeOrImpossibleTargetsBeforeCreatingAnything) {
  write_file(dir / "elsewhere.json", "elsewhere");
  ASSERT_EQ(::symlink((dir / "elsewhere.json").c_str(), (dir / "link.json").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "folder.json").c_str(), 0755), 0);

  struct Case {
    std::string path;
    std::string expected;
  };
  // Each entry is refused for a different reason. The ".." path would resolve to a place inside
  // the folder, yet the component itself is rejected.
  const std::vector<Case> cases = {
      {dir / "link.json", "error: Symlinks are not allowed"},
      {"/", "error: Missing parent"},
      {"relative.json", "error: Folder must be absolute"},
      {dir / "folder.json/../x.json", "error: Unsafe path component"},
      {dir / "missing/x.json", "error: No such file or directory"},
      {dir / "folder.json", "error: Is a directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(store::atomic(fake.env(), c.path, "new")), c.expected) << c.path;
    EXPECT_EQ(names(dir.path()),
              (std::vector<std::string>{"elsewhere.json", "folder.json", "link.json"}))
        << c.path;
  }
  // Had the write followed link.json, its bytes would have ended up here.
  EXPECT_EQ(read_file(dir / "elsewhere.json"), "elsewhere");
  EXPECT_TRUE(names(dir / "folder.json").empty());
  EXPECT_EQ(fake.open_descriptors(), 0);
}

TEST_F(AtomicTest, RefusesALinkPlantedAtTheTargetWhileWriting) {
  write_file(target, "old");
  write_file(dir / "elsewhere.json", "elsewhere");
  // The swap happens after the temporary file is written and before the rename, so a check made
  // only at the start would miss it. The link must survive as it is: a rename would replace the
  // link itself rather than follow it.
  fake.before({.call = Call::fsync}, [&](const Record&) {
    ::unlink(target.c_str());
    ASSERT_EQ(::symlink((dir / "elsewhere.json").c_str(), target.c_str()), 0);
  });

  EXPECT_EQ(outcome(store::atomic(fake.env(), target, "new")), "error: Symlinks are not allowed");
  EXPECT_TRUE(S_ISLNK(orvane::testing::status_of(target).st_mode));
  EXPECT_EQ(read_file(dir / "elsewhere.json"), "elsewhere");
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"elsewhere.json", "focus-timer.json"}));
}

// EINVAL and ENOTSUP are taken to mean that the file system cannot flush folders, so they count as
// success. Other errors, such as EIO, are reported.
TEST_F(AtomicTest, FoldersThatCannotBeFlushedCountAsFlushed) {
  struct Case {
    Errno error;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {EINVAL, "ok"},
      {ENOTSUP, "ok"},
      {EIO, "error: Input/output error"},
      {EACCES, "error: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(store::system_text(c.error));
    FakeEnv local;
    local.fail(Call::sync_dir, 1, c.error);
    EXPECT_EQ(outcome(store::sync_dir(local.fs(), dir.path())), c.expected);
    // The direct sync_dir call above used up the injected failure, so it is armed again for the
    // full write.
    local.fail(Call::sync_dir, 1, c.error);
    EXPECT_EQ(outcome(store::atomic(local.env(), target, "via " + c.expected)), c.expected);
    // The new bytes are expected even in the error rounds, because the folder is flushed after the
    // rename.
    EXPECT_EQ(read_file(target), "via " + c.expected);
  }
  EXPECT_EQ(outcome(store::sync_dir(fake.fs(), dir.path())), "ok");
  EXPECT_EQ(outcome(store::sync_dir(fake.fs(), dir / "missing")),
            "error: No such file or directory");
}

TEST(Sequence, GivesEveryThreadDistinctIncreasingNumbers) {
  constexpr int kThreads = 8;
  constexpr int kEach = 2000;
  // Sized before the threads start and not resized afterwards. Each thread appends only to its own
  // inner vector, so no lock is needed.
  std::vector<std::vector<std::uint64_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&taken, t] {
      for (int i = 0; i < kEach; ++i)
        taken[static_cast<std::size_t>(t)].push_back(store::next_sequence());
    });
  for (std::thread& thread : threads) thread.join();

  std::set<std::uint64_t> all;
  for (const auto& numbers : taken) {
    // Order is required only within one thread. is_sorted accepts equal neighbours; the set
    // catches those, since any duplicate would leave it below 8 * 2000 = 16000 entries.
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    all.insert(numbers.begin(), numbers.end());
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace

// ---- The guarded replace: another writer's version is never replaced unseen ----

// Replaces `path` as another program does: a file of its own renamed over the target.
void outside_write(const std::string& path, const std::string& bytes) {
  // Lies beside the target, so the rename stays within one file system. It calls ::rename
  // directly, so it is not recorded by a FakeEnv and does not trigger its hooks.
  const std::string mine = path + ".outside";
  write_file(mine, bytes);
  ASSERT_EQ(::rename(mine.c_str(), path.c_str()), 0);
}

// Keeps three results apart: an error, a finished replacement, and a refusal because the file no
// longer matched what the caller had read.
std::string guarded(const std::expected<store::Guarded, std::string>& result) {
  if (!result) return "error: " + result.error();
  return *result == store::Guarded::replaced ? "replaced" : "changed";
}

TEST_F(AtomicTest, AGuardedReplaceKeepsAnEditThatLandsJustBeforeTheRename) {
  struct Case {
    const char* label;
    std::optional<std::string> on_disk;  // what the caller read; none: no file
    std::optional<std::string> edit;     // what another writer leaves before the rename
    bool remove = false;                 // or: another writer removes the file
    std::string outcome;
    std::optional<std::string> after;
  };
  // The "odl" case has the same length as "old", so comparing sizes alone would not notice the
  // edit.
  const std::vector<Case> cases = {
      {"unchanged", "old", std::nullopt, false, "replaced", "new"},
      {"edited", "old", "edit", false, "changed", "edit"},
      {"edited to the same length", "old", "odl", false, "changed", "odl"},
      {"removed", "old", std::nullopt, true, "changed", std::nullopt},
      {"still absent", std::nullopt, std::nullopt, false, "replaced", "new"},
      {"created meanwhile", std::nullopt, "edit", false, "changed", "edit"},
  };
  // All cases run twice, the second time with plain renames only, and both ways must give the same
  // results.
  for (const bool plain : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (plain ? ", plain renames only" : ""));
      TempDir folder;
      FakeEnv env;
      if (plain) env.plain_renames_only();
      const std::string path = folder / "daily-log-Daily_Tasks.json";
      if (c.on_disk) write_file(path, *c.on_disk);
      // Fires at the rename onto this path, the last moment at which another writer can step in.
      env.before(orvane::testing::Match{.call = Call::rename, .path = path},
                 [&](const Record&) {
                   if (c.edit) outside_write(path, *c.edit);
                   if (c.remove) ::unlink(path.c_str());
                 });
      std::string buffer;
      // No value means the caller found no file, which is distinct from an empty view for an empty
      // file. The view borrows from `cases`, which outlives the call.
      const std::optional<std::string_view> expected =
          c.on_disk ? std::optional<std::string_view>(*c.on_disk) : std::nullopt;
      EXPECT_EQ(guarded(store::atomic_guarded(env.env(), path, "new", expected, buffer)),
                c.outcome);
      EXPECT_EQ(read_file(path), c.after);
      // Nothing but the target (when there is one) is left.
      EXPECT_EQ(names(folder.path()).size(), c.after ? 1u : 0u);
    }
  }
}
