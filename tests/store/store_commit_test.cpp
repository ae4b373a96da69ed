// The write path seen from the disk: which backups a commit makes and when, their names, and
// that an edit by another writer is never overwritten.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "store/store_fixture_mutate.hpp"

namespace {

using namespace orvane::testing::mutating;
using orvane::testing::Call;
using orvane::testing::exists;
using orvane::testing::Match;
using orvane::testing::Record;
using orvane::testing::write_file;

using Files = std::vector<std::string>;
using Contents = std::map<std::string, std::string>;

class CommitTest : public UtcTest {};

// A focus timer that ended before kNoon and a wake-up to log: the settling and the entry make
// one commit of "focus-timer.json" and "sleep-data.json".
DataSet with_ended_timer() {
  DataSet data;
  data.focus = running(timer("focus", 25, kNoon - kHour));
  return data;
}
const c::LogSleep kWake{"wake", kNoon - 3 * kHour};

std::string pid_text() { return std::to_string(::getpid()); }

// What one backup sub-folder holds: name -> bytes.
Contents files_of(const Bench& bench, const std::string& sub) { return bench.backup(sub); }

TEST_F(CommitTest, AnUnchangedWriteSetMakesNoBackupEvenInAConnectedFolder) {
  Bench bench(Place::connected);
  const auto folder = tree(bench.folder);
  for (const c::Operation& operation :
       {c::Operation(c::StopTimer{}), c::Operation(tick("2026-03-09", "Read"))}) {
    const auto mark = bench.mark();
    ASSERT_TRUE(bench.store->mutate_at(operation, kNoon));
    EXPECT_EQ(bench.changes(mark), Files{});
  }
  EXPECT_EQ(tree(bench.folder), folder);

  // Not because backups are off: the first real change makes one.
  ASSERT_TRUE(bench.store->mutate_at(tick("2026-03-10", "Walk"), kNoon));
  EXPECT_EQ(bench.backups().size(), 1u);
}

TEST_F(CommitTest, TheFirstWriteIntoAConnectedFolderBacksUpEveryDataFileOnce) {
  Bench bench(Place::connected);
  bench.put("sleep-data 2.json", s::encode(c::SleepData{{{"2026-03-08", 400}}, {}, std::nullopt}));
  bench.put("daily-log-Old_List.json", "[\"2025-12-01\"]");
  bench.put("notes.txt", "not ours");
  ASSERT_EQ(::mkdir(bench.path("photos").c_str(), 0755), 0);
  write_file(bench.path("photos/daily-log-Daily_Tasks.json"), "{}");
  Contents data_files = bench.visible();
  data_files.erase("notes.txt");
  const auto mark = bench.mark();

  ASSERT_TRUE(bench.store->mutate_at(tick("2026-03-10", "Walk"), kNoon));
  const Files subs = bench.backups();
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_TRUE(std::regex_match(subs[0], std::regex("20260310T120000\\.000-" + pid_text() +
                                                   "-[0-9]+")))
      << subs[0];
  EXPECT_EQ(files_of(bench, subs[0]), data_files);
  EXPECT_EQ(bench.replaced(mark), Files{"daily-log-Daily_Tasks.json"});
  const c::DailyLog expected = {{"2026-03-09", {"Read"}}, {"2026-03-10", {"Walk"}}};
  EXPECT_EQ(bench.file("daily-log-Daily_Tasks.json"), s::encode(expected));

  // Once per folder and run: later commits, of one file or several, make no first backup.
  ASSERT_TRUE(bench.store->mutate_at(tick("2026-03-11", "Walk"), kNoon));
  EXPECT_EQ(bench.backups(), subs);
  ASSERT_TRUE(bench.store->mutate_at(c::ClearSleep{}, kNoon));
  EXPECT_EQ(bench.backups(), subs);
}

TEST_F(CommitTest, TwoChangedFilesAreBackedUpTogetherBeforeEitherIsReplaced) {
  struct Case {
    std::string label;
    bool work_log_exists;
    c::Operation operation;
    Files written;  // in the order they are replaced
  };
  const std::vector<Case> cases = {
      {"both files exist", true, kWake, {"focus-timer.json", "sleep-data.json"}},
      {"one file is new", false, tick("2026-03-10", "Email", "work"),
       {"daily-log-Work_Log.json", "focus-timer.json"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    DataSet data = with_ended_timer();
    if (!test.work_log_exists) data.work_log.reset();
    Bench bench(Place::private_folder, data);
    Contents previous = data.files();
    std::erase_if(previous, [&](const auto& entry) {
      return std::find(test.written.begin(), test.written.end(), entry.first) ==
             test.written.end();
    });
    const auto mark = bench.mark();

    ASSERT_TRUE(bench.store->mutate_at(test.operation, kNoon));
    const Files subs = bench.backups();
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(files_of(bench, subs[0]), previous);
    EXPECT_EQ(bench.replaced(mark), test.written);

    // Every copy into the backup is in place before the first data file is replaced.
    const auto trace = bench.fake.trace();
    std::size_t last_backup = 0;
    std::size_t first_data = trace.size();
    for (std::size_t i = mark; i < trace.size(); ++i) {
      if (trace[i].call != Call::rename) continue;
      if (trace[i].to.find("/.orvane-backups/") != std::string::npos) {
        last_backup = i;
      } else {
        first_data = std::min(first_data, i);
      }
    }
    EXPECT_LT(last_backup, first_data);
  }
}

TEST_F(CommitTest, AConnectedFolderGetsItsFirstBackupAndTheOverwriteBackupInOneCommit) {
  const DataSet data = with_ended_timer();
  Bench bench(Place::connected, data);

  ASSERT_TRUE(bench.store->mutate_at(kWake, kNoon));
  Files subs = bench.backups();
  ASSERT_EQ(subs.size(), 2u);
  // Same millisecond, so the sequence number orders them: the first backup comes first.
  auto sequence = [](const std::string& name) {
    return std::stoull(name.substr(name.rfind('-') + 1));
  };
  std::sort(subs.begin(), subs.end(),
            [&](const auto& a, const auto& b) { return sequence(a) < sequence(b); });
  const Contents all = data.files();
  EXPECT_EQ(files_of(bench, subs[0]), all);
  EXPECT_EQ(files_of(bench, subs[1]), (Contents{{"focus-timer.json", all.at("focus-timer.json")},
                                                {"sleep-data.json", all.at("sleep-data.json")}}));
}

TEST_F(CommitTest, TwoBackupsInTheSameMillisecondGetDistinctNamesInLocalTime) {
  PinnedZone berlin("Europe/Berlin");
  Bench bench;
  bench.fake.clock().now = kNoon + 123;  // 13:00:00.123 in Berlin

  ASSERT_TRUE(bench.store->mutate_at(c::StartTimer{"focus", 25, "Email", "work"}, kNoon));
  ASSERT_TRUE(bench.store->mutate_at(kWake, kNoon + kHour));
  const Files subs = bench.backups();
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_NE(subs[0], subs[1]);
  for (const std::string& sub : subs) {
    EXPECT_TRUE(
        std::regex_match(sub, std::regex("20260310T130000\\.123-" + pid_text() + "-[0-9]+")))
        << sub;
  }
}

TEST_F(CommitTest, ThePrivateFolderGetsNoFirstBackupButConflictBackupsStillWork) {
  Bench bench;
  ASSERT_TRUE(bench.store->mutate_at(tick("2026-03-10", "Walk"), kNoon));
  EXPECT_FALSE(exists(bench.path(".orvane-backups")));

  const std::string copy = s::encode(c::SleepData{{{"2026-03-08", 400}}, {}, std::nullopt});
  bench.put("sleep-data 2.json", copy);
  const auto current = bench.file("sleep-data.json");
  ASSERT_TRUE(bench.store->resolve_conflict("sleep-data 2.json", "discard"));
  const Files subs = bench.backups();
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(files_of(bench, subs[0]),
            (Contents{{"sleep-data 2.json", copy}, {"sleep-data.json", *current}}));
  EXPECT_FALSE(exists(bench.path("sleep-data 2.json")));
}

// Another writer changes a file after the load, before the commit checks it: nothing is
// written or backed up, and the other writer's version stays.
TEST_F(CommitTest, AnEditByAnotherWriterBeforeTheCommitIsNeverOverwritten) {
  struct Case {
    std::string label;
    bool work_log_exists;
    c::Operation operation;
    std::string file;                  // what the other writer touches
    std::optional<std::string> bytes;  // none: it deletes the file
  };
  const std::string phone_log =
      s::encode(c::DailyLog{{"2026-03-09", {"Read", "Walk"}}, {"2026-03-10", {"Read"}}});
  const std::vector<Case> cases = {
      {"an edited file", true, tick("2026-03-10", "Walk"), "daily-log-Daily_Tasks.json",
       phone_log},
      {"a deleted file", true, tick("2026-03-10", "Walk"), "daily-log-Daily_Tasks.json",
       std::nullopt},
      {"a file created where none was", false, tick("2026-03-10", "Email", "work"),
       "daily-log-Work_Log.json", s::encode(c::DailyLog{{"2026-03-10", {"Review"}}})},
      {"the second of two files", true, kWake, "sleep-data.json",
       s::encode(c::SleepData{{{"2026-03-10", 450}}, {}, std::nullopt})},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    DataSet data = with_ended_timer();
    if (!test.work_log_exists) data.work_log.reset();
    Bench bench(Place::connected, data);
    const std::string target = bench.path(test.file);
    // The first open of the file after those of the load: the commit's own check.
    const int after_load = bench.opens_in_load(test.file) + 1;
    bench.fake.before(Match{.call = Call::open, .path = target, .nth = after_load},
                      [&](const Record&) {
                        if (test.bytes) {
                          write_file(target, *test.bytes);
                        } else {
                          ::unlink(target.c_str());
                        }
                      });
    Contents expected = bench.visible();
    if (test.bytes) {
      expected[test.file] = *test.bytes;
    } else {
      expected.erase(test.file);
    }
    const auto mark = bench.mark();

    EXPECT_EQ(error_of(bench.store->mutate_at(test.operation, kNoon)), kPhoneEdit);
    EXPECT_EQ(bench.changes(mark), Files{});
    EXPECT_EQ(bench.visible(), expected);
    EXPECT_FALSE(exists(bench.path(".orvane-backups")));
  }
}

// Another writer changes a later file while the commit is replacing earlier ones: the commit
// stops, puts back what it replaced, and leaves the other writer's version.
TEST_F(CommitTest, AnEditByAnotherWriterDuringTheWritePassStopsItAndPutsEarlierFilesBack) {
  const DataSet data = with_ended_timer();
  Bench bench(Place::connected, data);
  const std::string phone =
      s::encode(c::SleepData{{{"2026-03-08", 400}, {"2026-03-09", 420}}, {}, std::nullopt});
  bench.fake.before(Match{.call = Call::rename, .path = bench.path("focus-timer.json")},
                    [&](const Record&) { bench.put("sleep-data.json", phone); });
  Contents expected = bench.visible();
  expected["sleep-data.json"] = phone;
  const auto mark = bench.mark();

  EXPECT_EQ(error_of(bench.store->mutate_at(kWake, kNoon)), kChangedMidway);
  EXPECT_EQ(bench.replaced(mark), (Files{"focus-timer.json", "focus-timer.json"}))
      << "replaced, then put back";
  EXPECT_EQ(bench.visible(), expected);
  EXPECT_EQ(bench.temporaries(), Files{});
  // Both backups were made before the write pass: the previous versions are safe too.
  const auto all = data.files();
  bool overwrite_backup = false;
  for (const std::string& sub : bench.backups()) {
    overwrite_backup |= files_of(bench, sub) ==
                        Contents{{"focus-timer.json", all.at("focus-timer.json")},
                                 {"sleep-data.json", all.at("sleep-data.json")}};
  }
  EXPECT_TRUE(overwrite_backup);
  EXPECT_EQ(bench.backups().size(), 2u);

  // The next try sees the other writer's entry and keeps it.
  bench.fake.clear();
  auto retry = bench.store->mutate_at(kWake, kNoon);
  ASSERT_TRUE(retry) << retry.error();
  EXPECT_EQ(retry->snapshot.sleep.wakes,
            (c::TextMap<std::uint32_t>{
                {"2026-03-08", 400}, {"2026-03-09", 420}, {"2026-03-10", 540}}));
}

}  // namespace
