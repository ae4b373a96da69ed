// What the store keeps from one operation to the next: logs written from their earlier
// bytes in reused memory (log_writer_test has the writer on its own), one read buffer, and
// parses and focus completions kept between loads. None of it may change a byte written or
// hide an edit made by another writer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "focus/focus.hpp"
#include "store/fake_env.hpp"
#include "store/records.hpp"
#include "store/store.hpp"
#include "store/store_fixture_mutate.hpp"
#include "store/tasks.hpp"

namespace orvane::testing::mutating {
namespace {

using Log = c::DailyLog;

// ---- One read buffer for every file ------------------------------------------------------

TEST(ReadBuffer, HoldsExactlyTheLastFileReadWhateverItHeldBefore) {
  TempDir dir;
  FakeEnv fake;
  const std::string long_text(100'000, 'x');
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: no such file
  };
  const Case cases[] = {
      {"long.json", long_text},
      {"short.json", "{}"},
      {"missing.json", std::nullopt},
      {"empty.json", ""},
      {"again.json", long_text + "y"},
      {"nul.json", std::string("a\0b", 3)},
  };
  std::string buffer = "left over from before";
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string path = dir / test.name;
    if (test.bytes) write_file(path, *test.bytes);
    auto read = s::bytes(fake.fs(), path, buffer);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, test.bytes.has_value());
    if (test.bytes) {
      EXPECT_EQ(buffer, *test.bytes);
    }
  }
}

// ---- The store over many operations -------------------------------------------------------

class KeptParses : public UtcTest {};

constexpr const char* kMainLog = "daily-log-Daily_Tasks.json";
constexpr const char* kWorkLog = "daily-log-Work_Log.json";

// Sets a file's access and change-of-content times back to those of `status`.
void restore_times(const std::string& path, const struct stat& status) {
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(KeptParses, SeeAnEditOfTheSameSizeAndTime) {
  Bench bench;
  // A tick leaves the written log and its record in the cache; a load keeps the work log's.
  ASSERT_TRUE(bench.store->mutate_at(tick("2026-03-10", "Walk"), kNoon));
  ASSERT_TRUE(bench.store->inspect());

  for (const char* name : {kMainLog, kWorkLog}) {
    SCOPED_TRACE(name);
    const std::string path = bench.path(name);
    const std::string bytes = *bench.file(name);
    const struct stat status = status_of(path);
    std::string edited = bytes;
    const std::size_t at = edited.find("2026-03-09");
    ASSERT_NE(at, std::string::npos);
    edited.replace(at, 10, "2026-03-08");  // same length, another day
    bench.put(name, edited);
    restore_times(path, status);
    ASSERT_EQ(status_of(path).st_size, status.st_size);
    ASSERT_EQ(status_of(path).st_mtim.tv_nsec, status.st_mtim.tv_nsec);

    auto seen = bench.store->inspect();
    ASSERT_TRUE(seen) << seen.error();
    const Log& log = name == std::string(kMainLog) ? seen->daily_log : seen->space_logs.at("work");
    EXPECT_TRUE(log.contains("2026-03-08"));
    EXPECT_FALSE(log.contains("2026-03-09"));
  }

  // The next tick builds on the edited log, not on the one the cache held.
  auto next = bench.store->mutate_at(tick("2026-03-11", "Read"), kNoon);
  ASSERT_TRUE(next) << next.error();
  const auto written = s::decode<c::DailyLogFile>(*bench.file(kMainLog));
  ASSERT_TRUE(written);
  const Log& log = std::get<Log>(written->form);
  EXPECT_TRUE(log.contains("2026-03-08"));
  EXPECT_FALSE(log.contains("2026-03-09"));
  EXPECT_TRUE(log.contains("2026-03-11"));
}

// After every step the long-lived store answers and loads what a store opened afresh loads,
// which is what the steps make of the starting logs, and every log on disk is in the written
// form of what it holds.
TEST_F(KeptParses, ManyOperationsWriteWhatAFreshStoreReads) {
  Bench bench;
  const DataSet start;
  Log main_model = *start.main_log;
  Log work_model = *start.work_log;
  Log linked_model;  // focus-earned completions, put back after every operation

  auto expect_fresh_view = [&](const std::string& step, const c::Snapshot* answered = nullptr) {
    SCOPED_TRACE(step);
    auto kept = bench.store->inspect();
    ASSERT_TRUE(kept) << kept.error();
    auto fresh_store = s::Store::open(bench.folder, std::nullopt, bench.fake.env());
    ASSERT_TRUE(fresh_store) << fresh_store.error();
    auto fresh = (*fresh_store)->inspect();
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_TRUE(kept->issues.empty());
    for (const c::Snapshot* snap : {static_cast<const c::Snapshot*>(&*kept), answered}) {
      if (snap == nullptr) continue;
      EXPECT_EQ(snap->daily_log, fresh->daily_log);
      EXPECT_EQ(snap->space_logs, fresh->space_logs);
      EXPECT_EQ(snap->focus, fresh->focus);
    }
    EXPECT_EQ(fresh->daily_log, main_model);
    EXPECT_EQ(fresh->space_logs.at("work"), work_model);
    for (const char* name : {kMainLog, kWorkLog}) {
      const std::string bytes = *bench.file(name);
      const auto read = s::decode<c::DailyLogFile>(bytes);
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(s::encode(std::get<Log>(read->form)), bytes) << name;
    }
  };
  auto run = [&](const std::string& step, const c::SetTask& op) {
    Log& model = op.space ? work_model : main_model;
    s::toggle_task(model, op.date, op.task, op.done, {});
    s::union_log(main_model, linked_model);
    auto result = bench.store->mutate_at(op, kNoon);
    ASSERT_TRUE(result) << step << ": " << result.error();
    expect_fresh_view(step, &result->snapshot);
  };
  auto another_writer = [&](const std::string& step, const char* name, auto change) {
    change(name == std::string(kMainLog) ? main_model : work_model);
    const auto read = s::decode<c::DailyLogFile>(*bench.file(name));
    ASSERT_TRUE(read);
    Log log = std::get<Log>(read->form);
    change(log);
    bench.put(name, s::encode(log));
    expect_fresh_view(step);
  };

  for (int round = 0; round < 3; ++round) {
    const std::string r = " (round " + std::to_string(round) + ")";
    run("tick" + r, tick("2026-03-10", "Walk"));
    run("untick" + r, tick("2026-03-10", "Walk", std::nullopt, false));
    run("tick an earlier day" + r, tick("2026-03-02", "Read"));
    run("tick a new day" + r, tick("2026-03-1" + std::to_string(round + 1), "Walk"));
    run("tick a space" + r, tick("2026-03-10", "Email", "work"));
    run("untick a space" + r, tick("2026-03-09", "Email", "work", false));
  }
  another_writer("another writer adds a day", kMainLog,
                 [](Log& log) { log["2026-03-05"] = {"Walk"}; });
  run("tick after it", tick("2026-03-06", "Walk"));
  another_writer("another writer removes a day", kMainLog,
                 [](Log& log) { log.erase("2026-03-05"); });
  run("tick after that", tick("2026-03-10", "Read"));
  another_writer("another writer changes a space's day", kWorkLog,
                 [](Log& log) { log["2026-03-10"] = {"Review"}; });
  run("tick the space after it", tick("2026-03-11", "Email", "work"));

  // Focus time logged by another writer links "Read" on its day at the next operation.
  c::FocusData focus = empty_focus();
  constexpr std::int64_t kStart = kNoon - 3 * 24 * kHour;  // 2026-03-07T12:00Z
  focus.sessions->insert_or_assign(
      std::to_string(kStart),
      c::FocusSession{"focus", 40, 40, kStart + 40 * kMinute, "2026-03-07", "Read"});
  ASSERT_TRUE(focus::normalize(focus, c::Settings::defaults().focus.block_minutes));
  bench.put(s::kFocusFile, s::encode(focus));
  linked_model["2026-03-07"] = {"Read"};
  run("tick after focus time", tick("2026-03-08", "Walk"));
  // Unticking it takes it off only to link it again.
  run("untick a linked task", tick("2026-03-07", "Read", std::nullopt, false));
  run("tick beside it", tick("2026-03-07", "Walk"));
  // Another writer drops the linked completion: the next tick puts it back.
  another_writer("another writer drops a linked day", kMainLog,
                 [](Log& log) { log.erase("2026-03-07"); });
  run("tick after the drop", tick("2026-03-09", "Walk"));
  EXPECT_EQ(main_model.at("2026-03-07"), std::vector<std::string>{"Read"});
}

}  // namespace
}  // namespace orvane::testing::mutating
