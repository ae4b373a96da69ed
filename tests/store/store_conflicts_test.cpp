// Resolving a sync service's conflict copy through the store: the refusals and their order,
// the backups, each file kind's merge on disk, and a copy that changes while it is resolved.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "contracts/io.hpp"
#include "store/fake_env.hpp"
#include "store/records.hpp"
#include "store/store.hpp"
#include "store/store_fixture_conflicts.hpp"

namespace {

namespace store = orvane::store;
namespace contracts = orvane::contracts;
using orvane::conflicts_testing::backup_folders;
using orvane::conflicts_testing::kMinute;
using orvane::conflicts_testing::kNow;
using orvane::conflicts_testing::StoreFolder;
using orvane::conflicts_testing::tree;
using orvane::testing::Call;
using orvane::testing::Match;
using orvane::testing::Record;
using orvane::testing::status_of;

constexpr char kSleepCopy[] = "sleep-data 2.json";
constexpr char kMainLog[] = "daily-log-Daily_Tasks.json";

// The three arguments are pasted in as raw JSON, so each must be a complete value: "null" for no
// running timer, "{}" for no days or sessions.
std::string focus_file(const std::string& state, const std::string& days,
                       const std::string& sessions) {
  return R"({"state":)" + state + R"(,"days":)" + days + R"(,"sessions":)" + sessions + "}";
}

// A focus timer of 25 minutes started at `start`.
std::string timer(std::int64_t start, const std::string& task_member = "") {
  // `task_member` lands just before the closing brace and so must bring its own leading comma, as
  // in `,"task":"First habit"`.
  return R"({"type":"focus","minutes":25,"start":)" + std::to_string(start) + R"(,"end":)" +
         std::to_string(start + 25 * kMinute) + task_member + "}";
}

// A ledger entry started at `start`, credited `credited` minutes and stopped then.
std::string session(std::int64_t start, int credited, const std::string& date) {
  // Returns one member without outer braces; callers add "{" and "}" to make the sessions object.
  // The key is the start time as text, which is how a merge can match a session to a timer. With
  // 10 credited minutes the entry ends 10 minutes after its start, not 25.
  return "\"" + std::to_string(start) + R"(":{"type":"focus","minutes":25,"creditedMinutes":)" +
         std::to_string(credited) + R"(,"end":)" + std::to_string(start + credited * kMinute) +
         R"(,"date":")" + date + R"("})";
}

// Wake times count minutes after midnight, so 480 is 08:00. `wakes` and `beds` are raw JSON
// objects keyed by date, and the default plan is a written null, not a missing member.
std::string sleep_file(const std::string& wakes, const std::string& beds,
                       const std::string& plan = "null") {
  return R"({"wakes":)" + wakes + R"(,"beds":)" + beds + R"(,"plan":)" + plan + "}";
}

// A spaces file with one space "work" whose log is "daily-log-Work.json".
contracts::SpacesFile work_space() {
  contracts::SpacesFile spaces;
  contracts::Space work;
  // The id and the log id differ in case on purpose of the checks below: snapshots key the space's
  // log by "work", while the file name is built from "Work".
  work.id = "work";
  work.name = "Work";
  work.color = "#ff9f43";
  work.habits.title = "Work";
  work.habits.log_id = "Work";
  work.habits.start_date = "2025-01-01";
  work.habits.tasks = {"Write", "Review"};
  work.habits.archived_tasks = {"Old"};
  spaces.spaces.push_back(work);
  return spaces;
}

class ConflictResolution : public StoreFolder {
 protected:
  // Folds success into "ok", so one comparison can cover a table that mixes accepted and refused
  // calls.
  std::string outcome(const std::expected<contracts::Snapshot, std::string>& result) {
    return result ? "ok" : result.error();
  }
  std::expected<contracts::Snapshot, std::string> resolve(std::string_view file,
                                                          std::string_view action) {
    return data->resolve_conflict(file, action);
  }
  // The entries, with their bytes, of the one backup sub-folder not among `earlier`.
  std::vector<std::pair<std::string, std::string>> backed_up(
      const std::vector<std::string>& earlier) {
    std::vector<std::pair<std::string, std::string>> found;
    std::vector<std::string> subs;
    for (const std::string& sub : backup_folders(folder))
      if (std::find(earlier.begin(), earlier.end(), sub) == earlier.end()) subs.push_back(sub);
    // A function that returns a value cannot use ASSERT_EQ, so the failure is recorded here and
    // the next line returns early, which keeps `subs.front()` from running on an empty list.
    EXPECT_EQ(subs.size(), 1u);
    if (subs.size() != 1) return found;
    const std::string sub = folder + "/.orvane-backups/" + subs.front();
    for (const std::string& name : orvane::testing::names(sub))
      found.emplace_back(name, orvane::testing::read_file(sub + "/" + name).value_or("?"));
    return found;
  }
};

TEST_F(ConflictResolution, RefusesUnsafeNamesAndUnknownActionsWithoutTouchingTheFolder) {
  // A real copy is present, so the refusals of an action below cannot come from a missing file.
  put(kSleepCopy, sleep_file(R"({"2026-01-01":480})", "{}"));
  struct Case {
    std::string file;
    std::string action;
    std::string expected;
  };
  // The pair ".." and "explode" is wrong twice and expects the name's error, which fixes the order
  // of the two checks. Actions are compared exactly: a capital letter or a trailing space is
  // enough to be refused.
  const std::vector<Case> cases = {
      {"", "discard", "Unsafe file name"},
      {".", "merge", "Unsafe file name"},
      {"..", "discard", "Unsafe file name"},
      {"../sleep-data 2.json", "merge", "Unsafe file name"},
      {"data/sleep-data 2.json", "discard", "Unsafe file name"},
      {"sleep-data 2.json/", "discard", "Unsafe file name"},
      {"..", "explode", "Unsafe file name"},
      {"sleep-data 2.json", "Merge", "Unknown conflict action"},
      {"sleep-data 2.json", "", "Unknown conflict action"},
      {"sleep-data 2.json", "discard ", "Unknown conflict action"},
      {"sleep-data 2.json", "delete", "Unknown conflict action"},
  };
  const auto before = tree(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE("file \"" + c.file + "\", action \"" + c.action + "\"");
    // Comparing the number of recorded calls also catches a mere read of the folder, which the
    // comparison of its contents after the loop would miss.
    const int calls = fake.count();
    EXPECT_EQ(outcome(resolve(c.file, c.action)), c.expected);
    EXPECT_EQ(fake.count(), calls) << "the folder was touched";
  }
  EXPECT_EQ(tree(folder), before);
}

TEST_F(ConflictResolution, ChecksNameAndActionBeforeTakingTheLock) {
  // An observer that throws poisons the lock: the snapshot settles an ended timer and calls it.
  put("focus-timer.json", focus_file(timer(kNow - 30 * kMinute), "{}", "{}"));
  data->observe_focus([](const store::FocusChange&) { throw std::runtime_error("observer"); });
  // The timer began 30 minutes before kNow and runs for 25, so it ended 5 minutes ago; that is
  // what gives this read something to settle.
  EXPECT_THROW((void)data->snapshot(), std::runtime_error);
  put(kSleepCopy, sleep_file("{}", "{}"));

  // The first two calls still get their own error although the lock is poisoned. The third has a
  // valid name and action, goes on to the lock and fails there, with the copy left in place.
  EXPECT_EQ(outcome(resolve("a/b.json", "merge")), "Unsafe file name");
  EXPECT_EQ(outcome(resolve(kSleepCopy, "keep")), "Unknown conflict action");
  EXPECT_EQ(outcome(resolve(kSleepCopy, "discard")), "DataStore mutex poisoned");
  EXPECT_TRUE(has(kSleepCopy));
}

TEST_F(ConflictResolution, BacksUpTheCopyAndItsManagedFileBeforeEitherAction) {
  const std::string copy = sleep_file(R"({"2026-01-01":480})", R"({"2025-12-31":1380})");
  for (const std::string action : {"discard", "merge"}) {
    SCOPED_TRACE(action);
    // Backups of the first pass stay on disk, so the folders known before the call are noted to
    // single out the one it adds.
    const auto earlier = backup_folders(folder);
    put(kSleepCopy, copy);
    const std::string managed = get("sleep-data.json").value();
    // Replacing a file by renaming another over it gives the name a new inode. The same inode
    // after a discard therefore shows that the managed file was not rewritten, not even with equal
    // bytes.
    const ino_t inode = status_of(path("sleep-data.json")).st_ino;

    auto result = resolve(kSleepCopy, action);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->conflicts.empty());
    EXPECT_TRUE(result->issues.empty());
    EXPECT_FALSE(has(kSleepCopy));
    // The managed file's bytes were read before the call, so for a merge this also shows that the
    // backup holds the version from before the merge.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {kSleepCopy, copy}, {"sleep-data.json", managed}};
    EXPECT_EQ(backed_up(earlier), expected);
    if (action == "discard") {
      EXPECT_EQ(get("sleep-data.json"), managed);
      EXPECT_EQ(status_of(path("sleep-data.json")).st_ino, inode);
    } else {
      EXPECT_EQ(result->sleep.wakes, (contracts::TextMap<std::uint32_t>{{"2026-01-01", 480}}));
      // Reads the merged file back from disk: the snapshot in the answer must describe what was
      // really written.
      EXPECT_EQ(record<contracts::SleepData>("sleep-data.json"), result->sleep);
    }
  }
}

TEST_F(ConflictResolution, APlaceholderOnlyCopyIsDiscardedButNeverMerged) {
  // The download tool cannot start, so the copy stays a placeholder.
  const std::string placeholder = ".focus-timer 2.json.icloud";
  put(placeholder, "placeholder bytes");
  // The copy is listed under its real name, without the placeholder's leading dot and ".icloud"
  // ending, and that listed name is the one to resolve.
  auto loaded = data->inspect();
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_EQ(loaded->conflicts,
            (std::vector<contracts::Conflict>{{"focus-timer 2.json", "focus-timer.json"}}));

  // With `true` the comparison leaves the backup folders out: the refused merge below does make a
  // backup, yet the tree must come out equal. Tests that call `tree(folder)` without it also rule
  // out a new backup.
  const auto before = tree(folder, true);
  EXPECT_EQ(outcome(resolve("focus-timer 2.json", "merge")),
            "Download the conflict copy before merging");
  EXPECT_EQ(tree(folder, true), before);

  auto discarded = resolve("focus-timer 2.json", "discard");
  ASSERT_TRUE(discarded.has_value()) << discarded.error();
  EXPECT_FALSE(has(placeholder));
  EXPECT_TRUE(discarded->conflicts.empty());
  EXPECT_TRUE(discarded->issues.empty());
  // Each call backed up the placeholder's bytes with the managed file.
  const auto subs = backup_folders(folder);
  // Two folders for one refused merge and one discard: the backup is made before the merge finds
  // that the copy is still a placeholder.
  ASSERT_EQ(subs.size(), 2u);
  for (const std::string& sub : subs) {
    const std::string at = folder + "/.orvane-backups/" + sub;
    EXPECT_EQ(orvane::testing::names(at),
              (std::vector<std::string>{placeholder, "focus-timer.json"}));
    EXPECT_EQ(orvane::testing::read_file(at + "/" + placeholder), "placeholder bytes");
  }
}

TEST_F(ConflictResolution, MergingADailyLogAddsNewDatesAndKeysAfterItsOwnInTheirOrder) {
  put(kMainLog, R"({"2025-12-31":["First habit"],"2026-01-01":["B","A"]})");
  // For 2026-01-01 the current file has B, A and the copy has A, C, B, D. B and A keep their
  // places, and the copy's two new keys follow in the copy's order: B, A, C, D. The date
  // 2025-12-30 is in the copy alone and is taken whole.
  put("daily-log-Daily_Tasks 2.json", R"({"2026-01-01":["A","C","B","D"],"2025-12-30":["C"]})");

  auto result = resolve("daily-log-Daily_Tasks 2.json", "merge");
  ASSERT_TRUE(result.has_value()) << result.error();
  const contracts::DailyLog expected = {{"2025-12-30", {"C"}},
                                        {"2025-12-31", {"First habit"}},
                                        {"2026-01-01", {"B", "A", "C", "D"}}};
  // Compares bytes, so the merged log must also be in the store's own encoding and not just hold
  // the right value.
  EXPECT_EQ(get(kMainLog), store::encode(expected));
  EXPECT_EQ(result->daily_log, expected);
  EXPECT_TRUE(result->conflicts.empty());
  EXPECT_FALSE(has("daily-log-Daily_Tasks 2.json"));
}

// A list-form log means "every task of its list was done": which list depends on whose log it
// is, for the copy and for the current file alike.
TEST_F(ConflictResolution, ExpandsListFormLogsWithTheTasksOfTheListTheyBelongTo) {
  put("orvane-spaces.json", store::encode(work_space()));
  struct Case {
    std::string name;
    std::optional<std::string> current;
    std::string copy;
    contracts::DailyLog expected;
  };
  // In the first case the copy's list stands for Write and Review on both dates. The current file
  // already has Review on 2026-01-01, so Write is added after it. In the second case the current
  // file is the list: it becomes Write, Review, and the copy's Old follows. The archived Old is
  // not part of an expansion, but is kept where a log names it.
  const std::vector<Case> cases = {
      {"daily-log-Work.json",
       R"({"2026-01-01":["Review"]})",
       R"(["2025-12-30","2026-01-01"])",
       {{"2025-12-30", {"Write", "Review"}}, {"2026-01-01", {"Review", "Write"}}}},
      {"daily-log-Work.json",
       R"(["2025-12-31"])",
       R"({"2025-12-31":["Old"]})",
       {{"2025-12-31", {"Write", "Review", "Old"}}}},
      // The log of a space that is gone, and a log with no file yet: the main list's tasks.
      {"daily-log-Gone.json", R"(["2025-12-31"])", R"(["2025-12-29"])",
       {{"2025-12-29", {"First habit"}}, {"2025-12-31", {"First habit"}}}},
      {"daily-log-Fresh.json", std::nullopt, R"(["2025-06-01"])",
       {{"2025-06-01", {"First habit"}}}},
      {kMainLog, R"({})", R"(["2025-12-31"])", {{"2025-12-31", {"First habit"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " with " + c.copy);
    // Drops the 5 characters of ".json" to build the copy's name: "daily-log-Work.json" becomes
    // "daily-log-Work (1).json".
    const std::string copy_name = c.name.substr(0, c.name.size() - 5) + " (1).json";
    // The "Fresh" case writes no current file, so its merge has to create the managed log from the
    // copy alone.
    if (c.current) put(c.name, *c.current);
    put(copy_name, c.copy);

    auto result = resolve(copy_name, "merge");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(get(c.name), store::encode(c.expected));
    EXPECT_FALSE(has(copy_name));
    // Of the logs in the table, this is the one that belongs to a space in the spaces file, so the
    // snapshot carries it under the space's id.
    if (c.name == "daily-log-Work.json") {
      EXPECT_EQ(result->space_logs.at("work"), c.expected);
    }
  }
}

TEST_F(ConflictResolution, MergesSleepLogsThatAgreeAndTakesTheCopysPlanWhenThereIsNone) {
  // Both files hold 480 for 2026-01-01, and an equal value for the same date is no conflict. The
  // remaining dates are in one file each, so the result is the union of the two. The current plan
  // is null, so the copy's plan is taken over.
  put("sleep-data.json", sleep_file(R"({"2026-01-01":480})", R"({"2025-12-30":1380})"));
  put(kSleepCopy,
      sleep_file(R"({"2026-01-01":480,"2026-01-02":450})", R"({"2025-12-31":1400})",
                 R"({"start":"2026-01-01","wake":450,"bed":1350})"));

  auto result = resolve(kSleepCopy, "merge");
  ASSERT_TRUE(result.has_value()) << result.error();
  contracts::SleepData expected;
  expected.wakes = {{"2026-01-01", 480}, {"2026-01-02", 450}};
  expected.beds = {{"2025-12-30", 1380}, {"2025-12-31", 1400}};
  expected.plan = contracts::SleepPlan{"2026-01-01", 450, 1350};
  EXPECT_EQ(get("sleep-data.json"), store::encode(expected));
  EXPECT_EQ(result->sleep, expected);
  EXPECT_FALSE(has(kSleepCopy));
}

TEST_F(ConflictResolution, RefusesAMergeThatWouldLoseDataAndChangesNoDataFile) {
  struct Case {
    std::string label;
    std::string managed;
    std::string current;
    std::string copy_name;
    std::string copy;
    std::string expected;
  };
  // A 25-minute timer started here has 15 minutes left at kNow, so loading the file does not
  // settle it before the merge compares the two. A session of 10 credited minutes from here ends
  // exactly at kNow.
  const std::int64_t start = kNow - 10 * kMinute;
  // One clash refuses the whole merge: the first copy also brings 2026-01-02, which would fit, and
  // still nothing of it is written. In the session case each file's day total agrees with its own
  // ledger, 10 and 9 minutes, so the shared key is what clashes. The last current file has no
  // "sessions" member, so no ledger entry accounts for its 50 minutes.
  const std::vector<Case> cases = {
      {"same wake date, other value", "sleep-data.json",
       sleep_file(R"({"2026-01-01":480})", "{}"), kSleepCopy,
       sleep_file(R"({"2026-01-01":500,"2026-01-02":450})", "{}"),
       "Different sleep values for the same date; manual review needed"},
      {"same bedtime date, other value", "sleep-data.json",
       sleep_file("{}", R"({"2025-12-31":1380})"), kSleepCopy,
       sleep_file(R"({"2026-01-01":480})", R"({"2025-12-31":1381})"),
       "Different sleep values for the same date; manual review needed"},
      {"two plans", "sleep-data.json",
       sleep_file("{}", "{}", R"({"start":"2026-01-01","wake":450,"bed":1350})"), kSleepCopy,
       sleep_file("{}", "{}", R"({"start":"2026-01-01","wake":460,"bed":1350})"),
       "Different sleep plans; manual review needed"},
      {"two timers", "focus-timer.json", focus_file(timer(start), "{}", "{}"),
       "focus-timer (1).json", focus_file(timer(start + kMinute), "{}", "{}"),
       "Both copies have different running timers"},
      {"one session key, two contents", "focus-timer.json",
       focus_file("null", R"({"2026-01-01":{"count":0,"minutes":10}})",
                  "{" + session(start, 10, "2026-01-01") + "}"),
       "focus-timer (1).json",
       focus_file("null", R"({"2026-01-01":{"count":0,"minutes":9}})",
                  "{" + session(start, 9, "2026-01-01") + "}"),
       "Same session key has different content; manual review needed"},
      {"legacy baselines", "focus-timer.json",
       R"({"state":null,"days":{"2025-12-01":{"count":2,"minutes":50}}})", "focus-timer (1).json",
       focus_file("null", "{}", "{}"),
       "Different legacy baselines; automatic focus merge would lose or double credit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    put(c.managed, c.current);
    put(c.copy_name, c.copy);
    const auto before = tree(folder, true);
    EXPECT_EQ(outcome(resolve(c.copy_name, "merge")), c.expected);
    EXPECT_EQ(tree(folder, true), before);
    // A refused merge leaves the copy where it was, so it is removed here to keep it out of the
    // next case, which may use another copy name.
    std::remove(path(c.copy_name).c_str());
  }
}

TEST_F(ConflictResolution, AFocusMergeTakesTheCopysTimerUnlessItWasStoppedAndCredited) {
  // This timer ends 20 minutes after kNow and so is still running. The one started at `stopped`
  // would have run 15 minutes more, so it cannot be dropped for having ended; the session with the
  // same start time in the other file is what rules it out.
  const std::int64_t running = kNow - 5 * kMinute;
  const std::int64_t stopped = kNow - 10 * kMinute;
  const std::string credited = "{" + session(stopped, 10, "2026-01-01") + "}";
  const std::string days = R"({"2026-01-01":{"count":0,"minutes":10}})";
  struct Case {
    std::string label;
    std::string current;
    std::string copy;
    std::optional<contracts::TimerState> timer;
  };
  // The two cases without a timer mirror each other: the session may be in the current file or in
  // the copy, and the timer must go either way. Keeping it would leave focus time running that was
  // already credited.
  const std::vector<Case> cases = {
      {"current has no timer", focus_file("null", "{}", "{}"),
       focus_file(timer(running, R"(,"task":"First habit")"), "{}", "{}"),
       contracts::TimerState{"focus", 25, running, running + 25 * kMinute, "First habit"}},
      // This side stopped the timer and credited it; the copy still shows it running.
      {"copy's timer is a session here", focus_file("null", days, credited),
       focus_file(timer(stopped), "{}", "{}"), std::nullopt},
      // The copy stopped it; this side still shows it running.
      {"own timer is a session of the copy", focus_file(timer(stopped), "{}", "{}"),
       focus_file("null", days, credited), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    put("focus-timer.json", c.current);
    put("focus-timer 2.json", c.copy);
    auto result = resolve("focus-timer 2.json", "merge");
    ASSERT_TRUE(result.has_value()) << result.error();
    const auto merged = record<contracts::FocusData>("focus-timer.json");
    EXPECT_EQ(merged.state, c.timer);
    EXPECT_EQ(result->focus.state, c.timer);
    EXPECT_FALSE(has("focus-timer 2.json"));
    // Dropping the timer must not drop its credit: the session is kept under its start time and
    // the day still shows 10 minutes, neither lost nor counted twice.
    if (!c.timer) {
      ASSERT_TRUE(merged.sessions.has_value());
      EXPECT_TRUE(merged.sessions->contains(std::to_string(stopped)));
      EXPECT_EQ(merged.days.at("2026-01-01").minutes, 10u);
    }
  }
}

TEST_F(ConflictResolution, SettingsAndSpacesMergeOnlyAnIdenticalCopyRewritingOnlyOtherBytes) {
  const auto settings = record<contracts::Settings>("orvane-settings.json");
  contracts::Settings other_settings = settings;
  // A single changed field is enough to make the copies differ; the same goes for the last digit
  // of the color below.
  other_settings.focus.block_minutes = 30;
  put("orvane-spaces.json", store::encode(work_space()));
  contracts::SpacesFile other_spaces = work_space();
  other_spaces.spaces[0].color = "#ff9f44";

  struct Case {
    std::string managed;
    std::string copy_name;
    std::string copy;
    std::string expected;  // "ok" or the refusal
    bool rewritten;
  };
  const std::string settings_bytes = get("orvane-settings.json").value();
  const std::string spaces_bytes = get("orvane-spaces.json").value();
  // Equality is judged by value, not by bytes: the compact settings copy with a newline is
  // accepted, and the managed file, already in the store's form, is left alone. Just the last case
  // rewrites, because there the managed file itself is in the compact layout.
  const std::vector<Case> cases = {
      {"orvane-settings.json", "orvane-settings 2.json", settings_bytes, "ok", false},
      {"orvane-settings.json", "orvane-settings 2.json",
       contracts::write_compact(settings) + "\n", "ok", false},
      {"orvane-settings.json", "orvane-settings 2.json", store::encode(other_settings),
       "Settings differ; select the desired values manually before discarding", false},
      {"orvane-spaces.json", "orvane-spaces (copy).json", spaces_bytes, "ok", false},
      {"orvane-spaces.json", "orvane-spaces (copy).json", store::encode(other_spaces),
       "Spaces differ; pick the copy you want and discard the other", false},
      // The managed file in another layout: the merge writes the store's own form.
      {"orvane-spaces.json", "orvane-spaces (copy).json", spaces_bytes, "ok", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy_name + " expecting " + c.expected);
    const std::string canonical_bytes = c.managed == "orvane-settings.json"
                                            ? settings_bytes
                                            : spaces_bytes;
    if (c.rewritten) {
      put(c.managed, contracts::write_compact(work_space()));
    } else {
      // Puts the store's own form back for each case, so the result does not depend on what the
      // case before left behind.
      put(c.managed, canonical_bytes);
    }
    put(c.copy_name, c.copy);
    const std::string managed_before = get(c.managed).value();
    const ino_t inode = status_of(path(c.managed)).st_ino;
    const auto before = tree(folder, true);

    EXPECT_EQ(outcome(resolve(c.copy_name, "merge")), c.expected);
    if (c.expected != "ok") {
      EXPECT_EQ(tree(folder, true), before);
      std::remove(path(c.copy_name).c_str());
      continue;
    }
    EXPECT_FALSE(has(c.copy_name));
    EXPECT_EQ(get(c.managed), canonical_bytes);
    if (c.rewritten) {
      EXPECT_NE(managed_before, canonical_bytes);
    } else {
      // Equal bytes alone would not reveal a needless rewrite; the unchanged inode does.
      EXPECT_EQ(status_of(path(c.managed)).st_ino, inode) << "an equal file was rewritten";
    }
  }
}

TEST_F(ConflictResolution, ACopyChangedDuringTheCallStaysAndAsksForARetry) {
  const std::string copy = sleep_file(R"({"2026-01-02":450})", "{}");
  const std::string changed = sleep_file(R"({"2026-01-02":450,"2026-01-03":440})", "{}");
  struct Case {
    std::string label;
    std::string action;
    Match when;
    bool removed;  // the sync service removes the copy instead of rewriting it
  };
  // The hook runs just before the matched call. Making the backup folder comes after the copy was
  // found, so the discard meets a change between its backup and the removal. Renaming onto
  // "sleep-data.json" is the moment the merged file is put in place, when the copy's old bytes
  // have already been merged.
  const std::vector<Case> cases = {
      {"rewritten while backing up", "discard", {.call = Call::mkdir}, false},
      {"removed while backing up", "discard", {.call = Call::mkdir}, true},
      {"rewritten as the merge is written", "merge",
       {.call = Call::rename, .path = path("sleep-data.json")}, false},
  };
  const std::string start = get("sleep-data.json").value();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    put("sleep-data.json", start);
    put(kSleepCopy, copy);
    fake.before(c.when, [&](const Record&) {
      if (c.removed)
        std::remove(path(kSleepCopy).c_str());
      else
        put(kSleepCopy, changed);
    });

    EXPECT_EQ(outcome(resolve(kSleepCopy, c.action)), "Conflict changed during resolution; retry");
    // Takes the hook away before the retry, whose own write of "sleep-data.json" would match it as
    // well.
    fake.clear();
    // What the sync service left is what stays: the new bytes if it rewrote the copy, no file if
    // it removed it.
    EXPECT_EQ(get(kSleepCopy), c.removed ? std::nullopt : std::optional(changed));
    if (c.action == "merge") {
      // The merged file stays written; a retry merges the new copy into it.
      EXPECT_EQ(record<contracts::SleepData>("sleep-data.json").wakes,
                (contracts::TextMap<std::uint32_t>{{"2026-01-02", 450}}));
      // The retry finds 450 for 2026-01-02 in both files, which agrees, and adds 440 for
      // 2026-01-03. Repeating a merge is possible because equal values do not clash.
      auto retried = resolve(kSleepCopy, "merge");
      ASSERT_TRUE(retried.has_value()) << retried.error();
      EXPECT_EQ(retried->sleep.wakes,
                (contracts::TextMap<std::uint32_t>{{"2026-01-02", 450}, {"2026-01-03", 440}}));
      EXPECT_FALSE(has(kSleepCopy));
    } else {
      EXPECT_EQ(get("sleep-data.json"), start);
    }
    std::remove(path(kSleepCopy).c_str());
  }
}

TEST_F(ConflictResolution, ACopyThatVanishesAfterTheLoadHasDisappeared) {
  put(kSleepCopy, sleep_file("{}", "{}"));
  // The load reads copies as it lists them and "sleep-data.json" last of the data files: the
  // copy goes once the load has read it, before the resolution looks for it.
  fake.before({.call = Call::open, .path = path("sleep-data.json")},
              [&](const Record&) { std::remove(path(kSleepCopy).c_str()); });
  const auto before = tree(folder);

  EXPECT_EQ(outcome(resolve(kSleepCopy, "discard")), "Conflict disappeared");
  auto after = tree(folder);
  // One entry fewer is the copy that went away. The call adds nothing in its place, and the next
  // check confirms that it stopped before making a backup.
  EXPECT_EQ(after.size() + 1, before.size());
  EXPECT_TRUE(backup_folders(folder).empty());
}

TEST_F(ConflictResolution, RefusesToMergeWhileAnyDataFileHasAnIssue) {
  const std::string copy = sleep_file(R"({"2026-01-02":450})", "{}");
  struct Case {
    std::string label;
    std::string file;
    std::string bytes;
    bool blocks;
  };
  // An issue in a file that has nothing to do with the sleep log blocks the merge as well. The
  // copy itself counts too: its bytes lack the "plan" member, which the valid copy writes as null.
  const std::vector<Case> cases = {
      {"malformed spaces file", "orvane-spaces.json", "{", true},
      {"broken daily log of another id", "daily-log-Other.json", R"({"2026-13-01":[]})", true},
      {"another copy that does not check", "focus-timer 2.json", "{}", true},
      {"the copy itself", kSleepCopy, R"({"wakes":{},"beds":{}})", true},
      {"only a runtime problem", "", "", false},
  };
  const std::string start = get("sleep-data.json").value();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    put(kSleepCopy, copy);
    // Must come after the copy is put: in the case of the copy itself both names are the same, and
    // this second write replaces the valid bytes with the broken ones.
    if (!c.file.empty()) put(c.file, c.bytes);
    // Reported in each case, so the last one, which has no broken file, shows that a runtime
    // problem alone does not hold up a merge.
    data->report("watcher", "Watching failed");
    const auto before = tree(folder, true);

    auto result = resolve(kSleepCopy, "merge");
    if (c.blocks) {
      EXPECT_EQ(outcome(result), "Fix malformed files before merging");
      EXPECT_EQ(tree(folder, true), before);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(result->sleep.wakes, (contracts::TextMap<std::uint32_t>{{"2026-01-02", 450}}));
      EXPECT_FALSE(has(kSleepCopy));
    }
    // Removes the broken file so that it cannot block the next case. For the copy itself the next
    // line then finds nothing to remove, which does no harm as the result is ignored.
    if (!c.file.empty()) std::remove(path(c.file).c_str());
    std::remove(path(kSleepCopy).c_str());
    put("sleep-data.json", start);
  }
}

TEST_F(ConflictResolution, ABrokenCopyCanStillBeDiscarded) {
  put("focus-timer 2.json", R"({"days":{}})");
  // A malformed data file would block a merge, but a discard takes over none of the copy's content
  // and so may go ahead.
  put("orvane-spaces.json", "not json");
  const std::string focus = get("focus-timer.json").value();

  auto result = resolve("focus-timer 2.json", "discard");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE(has("focus-timer 2.json"));
  EXPECT_EQ(get("focus-timer.json"), focus);
  EXPECT_TRUE(result->conflicts.empty());
  // The problem of the discarded copy is gone with it, while the one of the spaces file is still
  // reported.
  ASSERT_EQ(result->issues.size(), 1u);
  EXPECT_EQ(result->issues[0].file, "orvane-spaces.json");
}

TEST_F(ConflictResolution, ANameThatIsNoListedCopyIsUnknownAndNothingIsWritten) {
  put(kSleepCopy, sleep_file("{}", "{}"));
  put("notes.json", "{}");
  const auto before = tree(folder);
  // The names fail in different ways: the managed file itself, a copy that does not exist, a file
  // on disk that is no copy of a managed one, a number without a separator, a capital letter where
  // the listed copy has a small one, and the placeholder spelling. All pass the check for unsafe
  // names and are refused because they are not in the list of copies.
  for (const std::string name :
       {"sleep-data.json", "sleep-data 3.json", "notes.json", "focus-timer2.json",
        "Sleep-data 2.json", ".sleep-data 2.json.icloud"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(outcome(resolve(name, "merge")), "Unknown conflict copy");
    EXPECT_EQ(outcome(resolve(name, "discard")), "Unknown conflict copy");
  }
  // Compared with the backup folders included, so an unknown name must not even lead to a backup.
  EXPECT_EQ(tree(folder), before);
}

}  // namespace
