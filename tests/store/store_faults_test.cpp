// Mutations under failing system calls: whatever call fails, the data files are left exactly
// as they were (files already replaced are put back), no temporary file stays, and the next
// try succeeds. Interrupted and short calls are retried, not reported.

#include <gtest/gtest.h>

#include "support/child.hpp"
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "store/atomic.hpp"
#include "store/store_fixture_mutate.hpp"

namespace {

using namespace orvane::testing::mutating;
using orvane::testing::Call;
using orvane::testing::call_name;
using orvane::testing::exists;
using orvane::testing::Match;
using orvane::testing::Record;
using orvane::testing::write_file;

using Files = std::vector<std::string>;
using Contents = std::map<std::string, std::string>;

// The tests compare errors with the text strerror gives for the injected errno, so a commit has to
// pass that text on unaltered.
const std::string kIoError = std::strerror(EIO);
// Starts with a space because it is appended straight to the system's text, as in kIoError +
// kNotPutBack.
const std::string kNotPutBack = " Some files written before the failure could not be put back.";

class CommitFaults : public UtcTest {};

// A starting folder and one operation on it. Every run builds its own Bench from these values, so
// the same scenario can be replayed once for each failing call.
struct Scenario {
  std::string label;
  Place place;
  DataSet data;
  c::Operation operation;
};

// A 30-minute focus timer tagged "Read" that ended before kNoon, and no log for the space yet:
// ticking a task of the space then writes the main log (the timer earned "Read"), the space's
// new log and the focus file, in that order.
DataSet three_files() {
  DataSet data;
  // The timer runs from 10:00 to 10:30, and its 30 minutes just meet the threshold DataSet sets
  // for "Read".
  data.focus = running(timer("focus", 30, kNoon - 2 * kHour, "Read"));
  // An empty member means no file on disk, so the commit creates this log, and undoing that means
  // an unlink instead of a rename.
  data.work_log.reset();
  return data;
}

// AFileTooLargeFailsAnyWriteWithTheSystemsText picks its scenario by index 3, so keep the order or
// change that index too.
std::vector<Scenario> scenarios() {
  return {
      {"one file", Place::private_folder, DataSet(), tick("2026-03-10", "Walk")},
      {"three files, one new", Place::private_folder, three_files(),
       tick("2026-03-10", "Email", "work")},
      {"first write into a connected folder", Place::connected, DataSet(),
       tick("2026-03-10", "Walk")},
      {"three files into a connected folder", Place::connected, three_files(),
       tick("2026-03-10", "Email", "work")},
  };
}

// What a clean run calls and leaves.
struct Clean {
  // Counts only the calls of the mutation itself, not those made while opening the store.
  int calls = 0;
  std::map<Call, int> kinds;
  Contents after;
};

// Runs the scenario with no fault to learn how many calls there are to fail and which bytes a
// successful commit leaves. The tests use the counts as loop bounds.
Clean clean_run(const Scenario& scenario) {
  Bench bench(scenario.place, scenario.data);
  const std::vector<Call> kinds = {Call::open, Call::read, Call::write, Call::fsync};
  std::map<Call, int> before;
  for (Call kind : kinds) before[kind] = bench.fake.count(kind);
  // The Bench constructor has already opened the store through the same fake, so the counts so far
  // are subtracted from the later ones.
  const int start = bench.fake.count();
  auto result = bench.store->mutate_at(scenario.operation, kNoon);
  // Throws because gtest's fatal assertions work only in functions that return void.
  if (!result) throw std::runtime_error("clean run failed: " + result.error());
  Clean clean;
  clean.calls = bench.fake.count() - start;
  for (Call kind : kinds) clean.kinds[kind] = bench.fake.count(kind) - before[kind];
  clean.after = bench.visible();
  return clean;
}

// After a failure and a clean retry, a connected folder holds a complete first backup.
bool has_complete_backup(const Bench& bench, const Contents& before) {
  for (const std::string& sub : bench.backups()) {
    if (bench.backup(sub) == before) return true;
  }
  return false;
}

// Replays the mutation once for each call of the clean run, failing call n on a fresh folder. Each
// outcome must be all or nothing: the old bytes with an error, or the complete new bytes with
// success. The retry then runs on the same folder, so anything the failure left behind is in its
// way.
TEST_F(CommitFaults, FailingAnyCallLeavesEveryFileAsItWasAndTheRetrySucceeds) {
  for (const Scenario& scenario : scenarios()) {
    SCOPED_TRACE(scenario.label);
    const Clean clean = clean_run(scenario);
    // With a count near zero the loop below would pass while testing almost nothing.
    ASSERT_GT(clean.calls, 20);
    int failed = 0;
    // HasFailure() covers the whole test, so after one failed check the remaining calls are
    // skipped instead of repeating similar output.
    for (int n = 1; n <= clean.calls && !HasFailure(); ++n) {
      Bench bench(scenario.place, scenario.data);
      const Contents before = bench.visible();
      // Taken before the mutation, so call n sits at trace index mark + n - 1: with a mark of 40,
      // the first call is entry 40.
      const auto mark = bench.mark();
      bench.fake.fail_any(n, EIO);

      auto result = bench.store->mutate_at(scenario.operation, kNoon);
      const auto trace = bench.fake.trace();
      // Guards the index below in case this run made fewer calls than n.
      const bool known = mark + n - 1 < trace.size();
      SCOPED_TRACE("failing call " + std::to_string(n) + ": " +
                   (known ? describe(trace[mark + n - 1]) : "?"));
      // The replaced version, checked and swapped out under a temporary name, stays there
      // when removing it fails: a file of the folder's past, never one of its data files.
      const bool kept_displaced = known && trace[mark + n - 1].call == Call::unlink &&
                                  trace[mark + n - 1].path.find(".orvane-write-") !=
                                      std::string::npos;
      if (result) {
        EXPECT_EQ(bench.visible(), clean.after);
      } else {
        ++failed;
        // A failure may surface as the system's text or as the store's own refusal to write over
        // data errors; both are accepted for every call.
        EXPECT_TRUE(result.error() == kIoError || result.error() == kRefusal) << result.error();
        EXPECT_EQ(bench.visible(), before);
      }
      // One leftover is allowed only if the commit succeeded and the failed call was the unlink of
      // a temporary name. A commit that reports an error must leave none.
      EXPECT_EQ(bench.temporaries().size(), kept_displaced && result ? 1u : 0u);
      EXPECT_EQ(bench.fake.open_descriptors(), 0);

      bench.fake.clear();
      auto retry = bench.store->mutate_at(scenario.operation, kNoon);
      ASSERT_TRUE(retry) << retry.error();
      EXPECT_EQ(bench.visible(), clean.after);
      if (scenario.place == Place::connected) {
        EXPECT_TRUE(has_complete_backup(bench, before));
      }
    }
    // Most calls of a commit matter; only a few (closing after a read) may fail unnoticed.
    EXPECT_GT(failed, clean.calls * 3 / 4);
  }
}

// Interrupts each open, read, write and fsync of the clean run in turn, then limits reads and
// writes to one byte. The caller must see success and the same bytes as in the clean run.
TEST_F(CommitFaults, InterruptedAndShortCallsAreRetriedToTheSameResult) {
  for (const Scenario& scenario : scenarios()) {
    SCOPED_TRACE(scenario.label);
    const Clean clean = clean_run(scenario);
    for (const auto& [kind, count] : clean.kinds) {
      // A kind that is never called would make the inner loop empty and pass unnoticed.
      ASSERT_GT(count, 0) << call_name(kind);
      for (int n = 1; n <= count && !HasFailure(); ++n) {
        SCOPED_TRACE(std::string(call_name(kind)) + " " + std::to_string(n) + " interrupted");
        Bench bench(scenario.place, scenario.data);
        bench.fake.interrupt(kind, n);
        auto result = bench.store->mutate_at(scenario.operation, kNoon);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(bench.visible(), clean.after);
        EXPECT_EQ(bench.temporaries(), Files{});
      }
    }
    for (Call kind : {Call::read, Call::write}) {
      SCOPED_TRACE(std::string(call_name(kind)) + " one byte at a time");
      Bench bench(scenario.place, scenario.data);
      // Code that took a short count for the end of the data, or did not move on by the count
      // returned, would leave other bytes than the clean run.
      bench.fake.shorten(kind, 1);
      auto result = bench.store->mutate_at(scenario.operation, kNoon);
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(bench.visible(), clean.after);
    }
  }
}

// Checks the order of the undo as well as its result. The commit replaces the main log, then the
// new work log, then the focus file; the undo goes backwards, unlinking the work log, which did
// not exist before, and renaming the old main log into place.
TEST_F(CommitFaults, AFailedCommitPutsBackWhatItReplacedLastFirst) {
  struct Case {
    std::string label;
    bool flush_fails;  // else the rename itself
    // Expected renames and unlinks on data files, in trace order. A failed attempt is listed too,
    // such as the focus file's rename in the first case.
    Files moves;
  };
  const std::vector<Case> cases = {
      {"the focus file's rename fails", false,
       {"rename daily-log-Daily_Tasks.json", "rename daily-log-Work_Log.json",
        "rename focus-timer.json", "unlink daily-log-Work_Log.json",
        "rename daily-log-Daily_Tasks.json"}},
      // The new bytes are already in place then; they are put back too.
      {"the folder flush after the focus file's rename fails", true,
       {"rename daily-log-Daily_Tasks.json", "rename daily-log-Work_Log.json",
        "rename focus-timer.json", "rename focus-timer.json", "unlink daily-log-Work_Log.json",
        "rename daily-log-Daily_Tasks.json"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    Bench bench(Place::private_folder, three_files());
    const Contents before = bench.visible();
    const std::string focus = bench.path("focus-timer.json");
    if (test.flush_fails) {
      // The flush failure is armed only when the focus file's rename is about to run. Armed from
      // the start, it would hit the first folder flush of the commit instead.
      bench.fake.before(Match{.call = Call::rename, .path = focus},
                        [&](const Record&) { bench.fake.fail(Call::sync_dir, 1, EIO); });
    } else {
      bench.fake.fail(Match{.call = Call::rename, .path = focus}, EIO);
    }
    const auto mark = bench.mark();

    EXPECT_EQ(error_of(bench.store->mutate_at(tick("2026-03-10", "Email", "work"), kNoon)),
              kIoError);
    EXPECT_EQ(bench.visible(), before);
    EXPECT_FALSE(exists(bench.path("daily-log-Work_Log.json")));
    EXPECT_EQ(bench.temporaries(), Files{});

    Files moves;
    const auto trace = bench.fake.trace();
    for (std::size_t i = mark; i < trace.size(); ++i) {
      const Record& record = trace[i];
      // A rename counts under the name it puts in place, so moving a file to a hidden name is
      // dropped by the filter below.
      const std::string& target = record.call == Call::rename ? record.to : record.path;
      if (record.call != Call::rename && record.call != Call::unlink) continue;
      if (!target.starts_with(bench.folder + "/")) continue;
      const std::string name = target.substr(bench.folder.size() + 1);
      if (name.starts_with('.')) continue;  // backups and temporary files
      moves.push_back(std::string(call_name(record.call)) + " " + name);
    }
    EXPECT_EQ(moves, test.moves);
  }
}

// The wake-up replaces the focus file first and then fails on the sleep file, so the focus file is
// the one to put back. Either another writer has changed it by then or the restoring rename fails,
// and the error must say so in both cases.
TEST_F(CommitFaults, APutBackSparesAFileAnotherWriterChangedAndSaysWhatItCouldNotRestore) {
  struct Case {
    std::string label;
    bool other_writer;  // else the restore's own rename fails
  };
  const DataSet data = [] {
    DataSet d;
    d.focus = running(timer("focus", 25, kNoon - kHour));
    return d;
  }();
  const c::LogSleep wake{"wake", kNoon - 3 * kHour};
  // A break from 11:58 to 12:03, so its bytes differ from those of the 11:00 focus timer the
  // folder starts with.
  const std::string phone = s::encode(running(timer("break", 5, kNoon - 2 * kMinute)));
  for (const Case& test : {Case{"another writer changed it", true},
                           Case{"its restore fails", false}}) {
    SCOPED_TRACE(test.label);
    Bench bench(Place::private_folder, data);
    const Contents before = bench.visible();
    const std::string focus = bench.path("focus-timer.json");
    const std::string sleep = bench.path("sleep-data.json");
    bench.fake.fail(Match{.call = Call::rename, .path = sleep}, EIO);
    if (test.other_writer) {
      // The hook runs just before the sleep file's rename, when the commit has already replaced
      // the focus file. The put-back therefore finds bytes the commit did not write and must leave
      // them.
      bench.fake.before(Match{.call = Call::rename, .path = sleep},
                        [&](const Record&) { write_file(focus, phone); });
    } else {
      // The first rename onto the focus file is the commit's own; the second is the put-back.
      bench.fake.fail(Match{.call = Call::rename, .path = focus, .nth = 2}, EIO);
    }

    EXPECT_EQ(error_of(bench.store->mutate_at(wake, kNoon)), kIoError + kNotPutBack);
    EXPECT_EQ(bench.file("sleep-data.json"), before.at("sleep-data.json"));
    if (test.other_writer) {
      EXPECT_EQ(bench.file("focus-timer.json"), phone);
    } else {
      // The old bytes could not be restored, so the file must differ from its first state.
      EXPECT_NE(bench.file("focus-timer.json"), before.at("focus-timer.json"));
    }
    EXPECT_EQ(bench.temporaries(), Files{});
  }
}

TEST_F(CommitFaults, TakenNamesAreSkippedUpToAHundredAndNeverTouched) {
  struct Case {
    int taken;
    std::string error;  // empty: success
  };
  // With 3 names taken the fourth attempt succeeds; with 100 taken the commit gives up and reports
  // EEXIST.
  for (const Case& test : {Case{3, ""}, Case{100, std::strerror(EEXIST)}}) {
    SCOPED_TRACE(test.taken);
    Bench bench;
    // Left by a crashed earlier process with our pid: the next names the commit would take.
    const std::uint64_t next = s::next_sequence() + 1;
    Files leftovers;
    // If next is 8, three leftovers end in -8, -9 and -10, and -11 is the first free name. Nothing
    // may draw a sequence number between here and the mutation, or the commit would start past
    // some of them.
    for (int i = 0; i < test.taken; ++i) {
      leftovers.push_back(".orvane-write-" + std::to_string(::getpid()) + "-" +
                          std::to_string(next + static_cast<std::uint64_t>(i)));
      bench.put(leftovers.back(), "leftover");
    }
    const Contents before = bench.visible();

    auto result = bench.store->mutate_at(tick("2026-03-10", "Walk"), kNoon);
    if (test.error.empty()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_NE(bench.visible(), before);
    } else {
      EXPECT_EQ(error_of(result), test.error);
      EXPECT_EQ(bench.visible(), before);
    }
    // temporaries() lists names in string order, where "-10" comes before "-9", while the loop
    // above made them in numeric order.
    std::sort(leftovers.begin(), leftovers.end());
    EXPECT_EQ(bench.temporaries(), leftovers);
    for (const std::string& name : leftovers) EXPECT_EQ(bench.file(name), "leftover") << name;
  }
}

TEST_F(CommitFaults, ABackupFolderNameAlreadyTakenFailsBeforeAnyFileIsReplaced) {
  Bench bench(Place::private_folder, three_files());
  const Contents before = bench.visible();
  // The first mkdir makes ".orvane-backups", the second the sub-folder.
  bench.fake.fail(Call::mkdir, 2, EEXIST);
  // The store neither reuses an existing sub-folder nor tries another name; it reports the error.
  EXPECT_EQ(error_of(bench.store->mutate_at(tick("2026-03-10", "Email", "work"), kNoon)),
            std::strerror(EEXIST));
  EXPECT_EQ(bench.visible(), before);
  EXPECT_EQ(bench.temporaries(), Files{});
}

TEST_F(CommitFaults, AFileTooLargeFailsAnyWriteWithTheSystemsText) {
  const Scenario scenario = scenarios()[3];  // both backups and three data files
  const Clean clean = clean_run(scenario);
  // Without a write the loop would not run and the test would prove nothing.
  ASSERT_GT(clean.kinds.at(Call::write), 0);
  for (int n = 1; n <= clean.kinds.at(Call::write) && !HasFailure(); ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    Bench bench(scenario.place, scenario.data);
    const Contents before = bench.visible();
    bench.fake.fail(Call::write, n, EFBIG);
    // Stricter than the EIO test: a failed write must always give the system's text, never the
    // store's refusal.
    EXPECT_EQ(error_of(bench.store->mutate_at(scenario.operation, kNoon)), std::strerror(EFBIG));
    EXPECT_EQ(bench.visible(), before);
    EXPECT_EQ(bench.temporaries(), Files{});
  }
}

TEST_F(CommitFaults, ARealFileSizeLimitFailsTheCommitWithTheSystemsText) {
  Bench bench;
  const Contents before = bench.visible();
  // 16 bytes: the new main log is larger.
  const std::string result = orvane::support::text_from_child_with_file_limit(16, [&] {
    return error_of(bench.store->mutate_at(tick("2026-03-10", "Walk"), kNoon));
  });

  EXPECT_EQ(result, std::strerror(EFBIG));
  // The mutation ran in a child process, but on the same folder, so these checks see what it left
  // on disk.
  EXPECT_EQ(bench.visible(), before);
  EXPECT_EQ(bench.temporaries(), Files{});
}

}  // namespace
