// Mutations end to end on a real folder: refusals, timer settling and reporting, the timer,
// sleep, settings and reset operations, and that only files whose bytes change are written.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "store/store_fixture_mutate.hpp"

namespace {

using namespace orvane::testing::mutating;
using orvane::testing::exists;
using orvane::testing::names;
using orvane::testing::read_file;
using orvane::testing::write_file;

using Files = std::vector<std::string>;

class MutateTest : public UtcTest {};

c::SaveSettings save(const c::Settings& settings) { return c::SaveSettings{settings}; }

c::StartTimer start(std::string type, std::uint32_t minutes,
                    std::optional<std::string> task = std::nullopt,
                    std::optional<std::string> space = std::nullopt) {
  return c::StartTimer{std::move(type), minutes, std::move(task), std::move(space)};
}

TEST_F(MutateTest, RefusesEveryOperationWhileADataFileOrCopyHasAnIssue) {
  DataSet data;
  // An ended timer shows the refusal comes before settling.
  data.focus = running(timer("focus", 25, kNoon - kHour));
  Bench bench(Place::private_folder, data);

  struct Cause {
    std::string file;
    std::string bytes;
  };
  const std::vector<Cause> causes = {
      {"sleep-data.json", "{\"wakes\": {"},
      {"focus-timer 2.json", "not json"},
  };
  const std::vector<c::Operation> operations = {
      tick("2026-03-10", "Walk"),
      tick("2026-03-10", "Email", "work"),
      start("focus", 25),
      c::StopTimer{},
      c::SettleTimer{},
      c::LogSleep{"wake", kNoon},
      c::ClearSleep{},
      save(*data.settings),
      c::ArchiveTask{"Walk", std::nullopt},
  };
  for (const Cause& cause : causes) {
    SCOPED_TRACE(cause.file);
    const auto before = bench.file(cause.file);
    bench.put(cause.file, cause.bytes);
    const auto folder = tree(bench.folder);
    for (const c::Operation& operation : operations) {
      SCOPED_TRACE(operation.index());
      const auto mark = bench.mark();
      EXPECT_EQ(error_of(bench.store->mutate_at(operation, kNoon)), kRefusal);
      EXPECT_EQ(bench.changes(mark), Files{});
    }
    EXPECT_EQ(tree(bench.folder), folder);
    if (before) {
      bench.put(cause.file, *before);
    } else {
      ASSERT_EQ(::unlink(bench.path(cause.file).c_str()), 0);
    }
  }
}

TEST_F(MutateTest, RuntimeProblemsAndSoundConflictCopiesBlockNothing) {
  Bench bench;
  bench.store->report("watcher", "The folder watcher stopped");
  const std::string copy = s::encode(c::SleepData{{{"2026-03-08", 400}}, {}, std::nullopt});
  bench.put("sleep-data 2.json", copy);

  auto result = bench.store->mutate_at(tick("2026-03-10", "Walk"), kNoon);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->snapshot.issues,
            (std::vector<c::DataIssue>{{"runtime:watcher", "The folder watcher stopped"}}));
  EXPECT_EQ(result->snapshot.conflicts,
            (std::vector<c::Conflict>{{"sleep-data 2.json", "sleep-data.json"}}));
  const c::DailyLog expected = {{"2026-03-09", {"Read"}}, {"2026-03-10", {"Walk"}}};
  EXPECT_EQ(bench.file("daily-log-Daily_Tasks.json"), s::encode(expected));
  EXPECT_EQ(bench.file("sleep-data 2.json"), copy);
}

TEST_F(MutateTest, StopTimerWithoutATimerCountsNothingAndWritesNothing) {
  Bench bench;
  const auto folder = tree(bench.folder);
  const auto mark = bench.mark();

  auto result = bench.store->mutate_at(c::StopTimer{}, kNoon);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->credited_minutes, 0u);
  EXPECT_EQ(result->message, "Less than a minute or no uncredited focus; nothing counted.");
  EXPECT_EQ(bench.changes(mark), Files{});
  EXPECT_EQ(tree(bench.folder), folder);
}

TEST_F(MutateTest, StopTimerReportsWhatTheStopAndAnEarlierSettlingCredited) {
  struct Case {
    std::string label;
    c::TimerState timer;
    std::uint32_t credited;
    std::string message;
    std::int64_t session_end;
  };
  const std::int64_t hour_ago = kNoon - kHour;
  const std::vector<Case> cases = {
      {"a running focus timer", timer("focus", 25, kNoon - 630'000, "Read"), 10,
       "Counted 10 min of focus.", kNoon},
      {"a focus timer past its end, settled first", timer("focus", 25, hour_ago), 25,
       "Counted 25 min of focus.", hour_ago + 1'500'000},
      {"a break past its end", timer("break", 5, hour_ago), 0,
       "Less than a minute or no uncredited focus; nothing counted.", hour_ago + 300'000},
      {"a focus timer under a minute old", timer("focus", 25, kNoon - 59'999), 0,
       "Less than a minute or no uncredited focus; nothing counted.", kNoon},
  };
  Bench bench;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    // Every mutation reads the folder afresh, so one store serves every case.
    bench.put("focus-timer.json", s::encode(running(test.timer)));
    const auto mark = bench.mark();

    auto result = bench.store->mutate_at(c::StopTimer{}, kNoon);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->credited_minutes, test.credited);
    EXPECT_EQ(result->message, test.message);

    const c::FocusData& focus = result->snapshot.focus;
    EXPECT_FALSE(focus.state.has_value());
    ASSERT_TRUE(focus.sessions.has_value());
    const auto session = focus.sessions->find(std::to_string(test.timer.start));
    ASSERT_NE(session, focus.sessions->end());
    EXPECT_EQ(session->second.credited_minutes, test.credited);
    EXPECT_EQ(session->second.end, test.session_end);
    EXPECT_EQ(session->second.task, test.timer.task);
    EXPECT_EQ(bench.replaced(mark), Files{"focus-timer.json"});
    EXPECT_EQ(bench.file("focus-timer.json"), s::encode(focus));
  }
}

TEST_F(MutateTest, AnOperationAfterATimersEndCreditsItAndWritesBothFiles) {
  DataSet data;
  const c::TimerState ended = timer("focus", 25, kNoon - kHour, "Read");
  data.focus = running(ended);
  Bench bench(Place::private_folder, data);
  int told = 0;
  bench.store->observe_focus([&](const s::FocusChange& change) {
    ++told;
    EXPECT_TRUE(change.before.state.has_value());
    EXPECT_FALSE(change.after.state.has_value());
  });
  const auto mark = bench.mark();

  // 09:00 UTC on the 10th: the entry's own timestamp dates it, not the mutation's time.
  auto result = bench.store->mutate_at(c::LogSleep{"wake", kNoon - 3 * kHour}, kNoon);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->credited_minutes.has_value());
  EXPECT_FALSE(result->message.has_value());
  EXPECT_EQ(told, 1);

  EXPECT_EQ(bench.replaced(mark), (Files{"focus-timer.json", "sleep-data.json"}));
  const c::FocusData& focus = result->snapshot.focus;
  EXPECT_FALSE(focus.state.has_value());
  const c::FocusSession session = focus.sessions->at(std::to_string(ended.start));
  EXPECT_EQ(session.credited_minutes, 25u);
  EXPECT_EQ(session.end, ended.end);
  EXPECT_EQ(session.date, "2026-03-10");
  EXPECT_EQ(focus.days.at("2026-03-10"), (c::FocusDay{1, 25}));
  EXPECT_EQ(bench.file("focus-timer.json"), s::encode(focus));
  const c::SleepData sleep{{{"2026-03-09", 420}, {"2026-03-10", 540}}, {}, std::nullopt};
  EXPECT_EQ(result->snapshot.sleep, sleep);
  EXPECT_EQ(bench.file("sleep-data.json"), s::encode(sleep));
  // 25 minutes stay below the task's 30-minute threshold.
  EXPECT_EQ(bench.file("daily-log-Daily_Tasks.json"),
            DataSet().files().at("daily-log-Daily_Tasks.json"));
}

TEST_F(MutateTest, SettleTimerWritesOnlyWhenATimerHasRunOut) {
  struct Case {
    std::string label;
    c::FocusData focus;
    Files replaced;
  };
  const std::vector<Case> cases = {
      {"no timer", empty_focus(), {}},
      {"a timer still running", running(timer("focus", 25, kNoon - 10 * kMinute)), {}},
      {"a timer ending this very millisecond", running(timer("break", 5, kNoon - 5 * kMinute)),
       {"focus-timer.json"}},
      {"a timer long past its end", running(timer("focus", 50, kNoon - 2 * kHour)),
       {"focus-timer.json"}},
  };
  Bench bench;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    bench.put("focus-timer.json", s::encode(test.focus));
    const auto mark = bench.mark();
    auto result = bench.store->mutate_at(c::SettleTimer{}, kNoon);
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->credited_minutes.has_value());
    EXPECT_FALSE(result->message.has_value());
    EXPECT_EQ(bench.replaced(mark), test.replaced);
    EXPECT_EQ(bench.changes(mark).empty(), test.replaced.empty());
  }
}

TEST_F(MutateTest, FocusTimeReachingAThresholdTicksTheTaskOnTheDayItEnded) {
  DataSet data;
  // 23:40 on the 9th for 30 minutes: the session ends on the 10th.
  data.focus = running(timer("focus", 30, kNoon - 12 * kHour - 20 * kMinute, "Read"));
  Bench bench(Place::private_folder, data);
  const auto mark = bench.mark();

  auto result = bench.store->mutate_at(c::SettleTimer{}, kNoon);
  ASSERT_TRUE(result) << result.error();
  const c::DailyLog expected = {{"2026-03-09", {"Read"}}, {"2026-03-10", {"Read"}}};
  EXPECT_EQ(result->snapshot.daily_log, expected);
  EXPECT_EQ(bench.file("daily-log-Daily_Tasks.json"), s::encode(expected));
  EXPECT_EQ(bench.replaced(mark), (Files{"daily-log-Daily_Tasks.json", "focus-timer.json"}));
}

TEST_F(MutateTest, StartTimerOnTheMainListKeepsTheTrimmedTaskInTheLedger) {
  for (const std::optional<std::string>& space :
       {std::optional<std::string>(), std::optional<std::string>("main")}) {
    SCOPED_TRACE(space.value_or("(no space)"));
    Bench bench;
    const auto spaces = bench.file("orvane-spaces.json");
    const auto mark = bench.mark();

    auto result = bench.store->mutate_at(start("focus", 25, "  Read ", space), kNoon);
    ASSERT_TRUE(result) << result.error();
    const c::TimerState expected{"focus", 25, kNoon, kNoon + 25 * kMinute, "Read"};
    EXPECT_EQ(result->snapshot.focus.state, expected);
    EXPECT_EQ(bench.replaced(mark), Files{"focus-timer.json"});
    EXPECT_EQ(bench.file("orvane-spaces.json"), spaces);
    EXPECT_TRUE(result->snapshot.spaces.focus.empty());
  }
}

TEST_F(MutateTest, StartTimerInASpaceLinksItUnderTheStartKeyAndLeavesTheLedgerUntagged) {
  for (const std::optional<std::string>& task :
       {std::optional<std::string>("Email"), std::optional<std::string>()}) {
    SCOPED_TRACE(task.value_or("(no task)"));
    Bench bench;
    const auto mark = bench.mark();

    auto result = bench.store->mutate_at(start("focus", 50, task, "work"), kNoon);
    ASSERT_TRUE(result) << result.error();
    const c::TimerState expected{"focus", 50, kNoon, kNoon + 50 * kMinute, std::nullopt};
    EXPECT_EQ(result->snapshot.focus.state, expected);
    const c::TextMap<c::SpaceFocus> links = {{"1773144000000", c::SpaceFocus{"work", task}}};
    EXPECT_EQ(result->snapshot.spaces.focus, links);
    EXPECT_EQ(bench.replaced(mark), (Files{"focus-timer.json", "orvane-spaces.json"}));
    EXPECT_EQ(bench.file("orvane-spaces.json"), s::encode(result->snapshot.spaces));
  }
}

TEST_F(MutateTest, StartTimerRefusalsWriteNothing) {
  struct Case {
    c::StartTimer operation;
    std::string message;
  };
  const std::vector<Case> cases = {
      {start("focus", 25, "Email"), "Unknown timer task"},
      {start("focus", 25, "Swim", "main"), "Unknown timer task"},
      {start("focus", 25, "Read", "work"), "Unknown timer task"},
      {start("focus", 25, std::nullopt, "home"), "Unknown space"},
      {start("focus", 25, "   "), "Invalid task/title name"},
      {start("nap", 25), "Invalid timer type"},
      {start("focus", 0), "Minutes must be 1\u2013240"},
  };
  Bench bench;
  const auto folder = tree(bench.folder);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.message);
    const auto mark = bench.mark();
    EXPECT_EQ(error_of(bench.store->mutate_at(test.operation, kNoon)), test.message);
    EXPECT_EQ(bench.changes(mark), Files{});
  }
  EXPECT_EQ(tree(bench.folder), folder);
}

TEST_F(MutateTest, SaveSettingsRewritesTheLedgerOnlyWhenABlockCountChanges) {
  // One session of 74 credited minutes on the 9th: 2 blocks of 25.
  DataSet data;
  c::FocusData focus = empty_focus();
  const std::int64_t begun = kNoon - 26 * kHour;
  (*focus.sessions)[std::to_string(begun)] =
      c::FocusSession{"focus", 90, 74, begun + 74 * kMinute, "2026-03-09", std::nullopt};
  focus.days["2026-03-09"] = c::FocusDay{2, 74};
  data.focus = focus;

  struct Case {
    std::uint32_t block;
    Files replaced;
    std::uint32_t count;
  };
  const std::vector<Case> cases = {
      {30, {"orvane-settings.json"}, 2},
      {20, {"focus-timer.json", "orvane-settings.json"}, 3},
      {25, {}, 2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.block);
    Bench bench(Place::private_folder, data);
    c::Settings next = *data.settings;
    next.focus.block_minutes = test.block;
    const auto mark = bench.mark();

    auto result = bench.store->mutate_at(save(next), kNoon);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(bench.replaced(mark), test.replaced);
    EXPECT_EQ(bench.changes(mark).empty(), test.replaced.empty());
    EXPECT_EQ(result->snapshot.focus.days.at("2026-03-09"), (c::FocusDay{test.count, 74}));
    EXPECT_EQ(bench.file("orvane-settings.json"), s::encode(next));
  }
}

TEST_F(MutateTest, SaveSettingsRefusesToLoseATaskOrTheLogAndChecksInThatOrder) {
  const c::Settings current = *DataSet().settings;
  c::Settings new_log = current;
  new_log.habits.log_id = "Other_Log";
  c::Settings dropped = current;
  dropped.habits.tasks = {"Read"};
  c::Settings both = dropped;
  both.habits.log_id = "Other_Log";
  c::Settings invalid = both;
  invalid.focus.block_minutes = 0;

  struct Case {
    std::string label;
    c::Settings settings;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"log id changed", new_log, "Log ID cannot be changed; preserve the existing history file"},
      {"task dropped", dropped, "Use archive or rename to preserve task history"},
      {"both: the log id first", both,
       "Log ID cannot be changed; preserve the existing history file"},
      {"invalid: validation first", invalid, "Minutes must be 1\u2013240"},
  };
  Bench bench;
  const auto folder = tree(bench.folder);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    const auto mark = bench.mark();
    EXPECT_EQ(error_of(bench.store->mutate_at(save(test.settings), kNoon)), test.message);
    EXPECT_EQ(bench.changes(mark), Files{});
  }
  EXPECT_EQ(tree(bench.folder), folder);
}

TEST_F(MutateTest, SaveSettingsAcceptsATaskMovedToTheArchive) {
  Bench bench;
  c::Settings next = *DataSet().settings;
  next.habits.tasks = {"  Read"};  // trimmed before the task check
  next.habits.archived_tasks = {"Walk"};
  const auto mark = bench.mark();

  auto result = bench.store->mutate_at(save(next), kNoon);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->snapshot.settings.habits.tasks, Files{"Read"});
  EXPECT_EQ(result->snapshot.settings.habits.archived_tasks, Files{"Walk"});
  EXPECT_EQ(bench.replaced(mark), Files{"orvane-settings.json"});
  EXPECT_EQ(bench.file("orvane-settings.json"), s::encode(result->snapshot.settings));
}

TEST_F(MutateTest, ResetStarterRefusesAConnectedFolder) {
  Bench bench(Place::connected);
  const auto folder = tree(bench.folder);
  const auto mark = bench.mark();
  EXPECT_EQ(error_of(bench.store->mutate_at(c::ResetStarter{}, kNoon)),
            "Orvane only clears its private folder. Edit a connected folder's tasks instead");
  EXPECT_EQ(bench.changes(mark), Files{});
  EXPECT_EQ(tree(bench.folder), folder);
}

TEST_F(MutateTest, ResetStarterMovesThePrivateFolderAsideEvenWithADataIssue) {
  Bench bench;
  bench.put("sleep-data.json", "{broken");
  const auto old = bench.visible();

  auto result = bench.store->mutate_at(c::ResetStarter{}, kNoon);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->message, "Cleared. The old files are kept in a sample-data folder.");
  EXPECT_FALSE(result->credited_minutes.has_value());

  EXPECT_EQ(tree(bench.folder + "/sample-data-20260310-120000").size(), old.size());
  for (const auto& [name, content] : old) {
    EXPECT_EQ(read_file(bench.folder + "/sample-data-20260310-120000/" + name), content) << name;
  }
  auto starter = s::starter_files("2026-03-10");
  ASSERT_TRUE(starter);
  for (const auto& [name, content] : *starter) EXPECT_TRUE(bench.file(name)) << name;
  EXPECT_EQ(bench.file("orvane-settings.json"), starter->front().second);
  EXPECT_FALSE(exists(bench.path("orvane-spaces.json")));
  EXPECT_FALSE(exists(bench.path("daily-log-Work_Log.json")));
  EXPECT_EQ(bench.file(".orvane-starter"), "blank start\n");

  EXPECT_EQ(result->snapshot.settings.habits.tasks, Files{"First habit"});
  EXPECT_TRUE(result->snapshot.issues.empty());
  auto fresh = bench.store->inspect();
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(result->snapshot, *fresh);
}

TEST_F(MutateTest, AResultWhoseBytesAreAlreadyOnDiskWritesNothing) {
  struct Case {
    std::string label;
    c::Operation operation;
    Files replaced;
  };
  const std::vector<Case> cases = {
      {"the wake-up already logged", c::LogSleep{"wake", kNoon - 29 * kHour}, {}},
      {"a task already ticked", tick("2026-03-09", "Read"), {}},
      {"no plan to stop", c::StopPlan{}, {}},
      // The rename hands both logs to the commit, but neither names the task.
      {"a rename that leaves the logs as they are", c::RenameTask{"Walk", "Stroll", std::nullopt},
       {"orvane-settings.json"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    Bench bench;
    bench.put("daily-log-Old_List.json", s::encode(c::DailyLog{{"2025-12-01", {"Read"}}}));
    const auto before = bench.visible();
    const auto mark = bench.mark();

    auto result = bench.store->mutate_at(test.operation, kNoon);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(bench.replaced(mark), test.replaced);
    EXPECT_EQ(bench.changes(mark).size(), 3 * test.replaced.size())
        << "a create, an exchange and the removal of the version it displaced, each";
    EXPECT_FALSE(exists(bench.path(".orvane-backups")));
    auto after = bench.visible();
    for (const std::string& name : test.replaced) after[name] = before.at(name);
    EXPECT_EQ(after, before);
  }
}

TEST_F(MutateTest, ThreadsMutatingAtOnceAllApply) {
  Bench bench;
  constexpr int kThreads = 6;
  constexpr int kEach = 5;
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kEach; ++k) {
        const int day = t * kEach + k + 1;
        const std::string date = std::string("2026-04-") + (day < 10 ? "0" : "") +
                                 std::to_string(day);
        // Alternate lists so two files take turns being written.
        auto result = bench.store->mutate(
            k % 2 == 0 ? tick(date, "Walk") : tick(date, "Review", "work"));
        if (!result) errors[t] += result.error() + "; ";
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(errors[t], "") << "thread " << t;

  auto snapshot = bench.store->inspect();
  ASSERT_TRUE(snapshot) << snapshot.error();
  int main_days = 0;
  int work_days = 0;
  for (int day = 1; day <= kThreads * kEach; ++day) {
    const std::string date = std::string("2026-04-") + (day < 10 ? "0" : "") + std::to_string(day);
    const bool on_main = ((day - 1) % kEach) % 2 == 0;
    const auto& log = on_main ? snapshot->daily_log : snapshot->space_logs.at("work");
    auto entry = log.find(date);
    ASSERT_NE(entry, log.end()) << date;
    EXPECT_EQ(entry->second, Files{on_main ? "Walk" : "Review"}) << date;
    ++(on_main ? main_days : work_days);
  }
  EXPECT_EQ(snapshot->daily_log.size(), static_cast<std::size_t>(main_days) + 1);
  EXPECT_EQ(snapshot->space_logs.at("work").size(), static_cast<std::size_t>(work_days) + 1);
}

}  // namespace
