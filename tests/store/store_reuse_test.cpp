// What the store keeps from one operation to the next: logs written from their earlier
// bytes, log memory reused through TextMap::edit_into with the keys changed since, and
// parses and focus completions kept between loads. None of it may change a byte written or
// hide an edit made by another writer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "focus/focus.hpp"
#include "store/fake_env.hpp"
#include "store/file_cache.hpp"
#include "store/records.hpp"
#include "store/store.hpp"
#include "store/store_fixture_mutate.hpp"
#include "store/tasks.hpp"
#include "support/maps.hpp"

namespace orvane::testing::mutating {
namespace {

using Log = c::DailyLog;

// The dates on which two logs differ (changed, added or removed), ascending.
std::vector<std::string> differing_dates(const Log& a, const Log& b) {
  const auto dates = support::differing_keys(a, b);
  return {dates.begin(), dates.end()};
}

// Every place names its own day's entry, in date order.
void expect_places(const s::WrittenLog& written, const Log& log) {
  ASSERT_NE(written.places, nullptr);
  ASSERT_EQ(written.places->size(), log.size());
  const std::string& bytes = written.bytes.str();
  std::size_t i = 0;
  for (const auto& [date, keys] : log) {
    const auto [offset, length] = (*written.places)[i++];
    const std::string entry = bytes.substr(offset, length);
    EXPECT_TRUE(entry.starts_with("\"" + date + "\": [")) << entry;
    EXPECT_TRUE(entry.ends_with("]")) << entry;
  }
}

// Many days, so that unchanged runs lie between the changed ones.
Log long_log() {
  Log log;
  for (int day = 1; day <= 28; ++day) {
    const std::string date = std::string("2026-02-") + (day < 10 ? "0" : "") + std::to_string(day);
    std::vector<std::string> keys;
    if (day % 3 != 0) keys = {"Read", "Walk"};
    if (day % 5 == 0) keys.push_back("Practise piano \u203A Scales");
    log.insert_or_assign(date, keys);
  }
  return log;
}

Log with(Log log, const std::string& date, std::vector<std::string> keys) {
  log.insert_or_assign(date, std::move(keys));
  return log;
}

Log without(Log log, const std::string& date) {
  log.erase(date);
  return log;
}

struct Change {
  const char* name;
  Log before;
  Log after;
};

std::vector<Change> changes() {
  const Log three{{"2026-03-01", {"Read"}}, {"2026-03-03", {"Walk"}}, {"2026-03-05", {}}};
  const Log big = long_log();
  return {
      {"nothing", three, three},
      {"a day in the middle", three, with(three, "2026-03-03", {"Walk", "Read"})},
      {"a day added first", three, with(three, "2026-02-28", {"Read"})},
      {"a day added between", three, with(three, "2026-03-02", {"Walk"})},
      {"a day added last", three, with(three, "2026-03-09", {"Read"})},
      {"the first day removed", three, without(three, "2026-03-01")},
      {"a middle day removed", three, without(three, "2026-03-03")},
      {"the last day removed", three, without(three, "2026-03-05")},
      {"the only day removed", Log{{"2026-03-01", {"Read"}}}, Log{}},
      {"the first day of an empty log", Log{}, Log{{"2026-03-01", {"Read"}}}},
      {"a list emptied", three, with(three, "2026-03-01", {})},
      {"keys that need escaping", three,
       with(three, "2026-03-03", {"Say \"hi\"", "back\\slash", "line\nfeed", "tab\there",
                                  std::string("bell\x01", 5), "Caf\u00e9 \u2013 \U0001F600"})},
      {"scattered changes in a long log", big,
       with(with(without(with(big, "2026-02-02", {"Walk"}), "2026-02-10"), "2026-02-14",
                 {"Read", "Walk", "Swim"}),
            "2026-03-01", {"Read"})},
      {"every day changed", three,
       Log{{"2026-03-01", {"Walk"}}, {"2026-03-03", {"Read"}}, {"2026-03-05", {"Read"}}}},
  };
}

TEST(LogWriting, WritesExactlyWhatEncodeWritesWhateverChanged) {
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.name);
    const std::string expected = s::encode(change.after);
    const std::vector<std::string> dates = differing_dates(change.before, change.after);

    const s::WrittenLog first = s::write_log(change.before, nullptr, nullptr);
    EXPECT_EQ(first.bytes, s::encode(change.before));
    EXPECT_TRUE(first.checked);
    expect_places(first, change.before);

    // From scratch, against the earlier days, from the earlier bytes, and told the dates.
    std::vector<std::string> told = dates;
    told.push_back("2026-03-01");  // a date named but unchanged changes nothing
    told.push_back("2026-03-01");
    const s::WrittenLog written[] = {
        s::write_log(change.after, nullptr, nullptr),
        s::write_log(change.after, &change.before, nullptr),
        s::write_log(change.after, &change.before, &first),
        s::write_log(change.after, &change.before, &first, &told),
    };
    for (const s::WrittenLog& log : written) {
      EXPECT_EQ(log.bytes, expected);
      EXPECT_TRUE(log.checked);
      expect_places(log, change.after);
    }
    for (const s::WrittenLog& log : std::span(written).subspan(1)) {
      EXPECT_EQ(log.unchanged, dates.empty());
      std::vector<std::string> got = log.dates;
      std::ranges::sort(got);
      EXPECT_EQ(got, dates);
    }

    // A second step from the first one's bytes still writes exactly.
    const Log next = with(change.after, "2026-03-04", {"Read"});
    std::vector<std::string> step{"2026-03-04"};
    EXPECT_EQ(s::write_log(next, &change.after, &written[3], &step).bytes, s::encode(next));
    EXPECT_EQ(s::write_log(next, &change.after, &written[2]).bytes, s::encode(next));
  }
}

TEST(LogWriting, JudgesTheChangedDaysByTheFileRules) {
  const Log before{{"2026-03-01", {"Read"}}};
  const s::WrittenLog first = s::write_log(before, nullptr, nullptr);
  struct Case {
    const char* name;
    Log after;
    bool checked;
  };
  const Case cases[] = {
      {"a valid day", with(before, "2026-03-02", {"Walk"}), true},
      {"a name the rules would trim", with(before, "2026-03-02", {" Walk"}), false},
      {"an empty name", with(before, "2026-03-02", {""}), false},
      {"a day that does not exist", with(before, "2026-02-30", {"Walk"}), false},
      {"a key that is not UTF-8", with(before, "2026-03-02", {"Caf\xe9"}), false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::vector<std::string> dates = differing_dates(before, test.after);
    EXPECT_EQ(s::write_log(test.after, &before, &first).checked, test.checked);
    EXPECT_EQ(s::write_log(test.after, &before, &first, &dates).checked, test.checked);
    EXPECT_EQ(s::write_log(test.after, nullptr, nullptr).checked, test.checked);
  }
}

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

// ---- Reused log memory and the keys changed since ----------------------------------------

TEST(ChangedKeys, EditIntoCopiesIntoTheSpareWhateverItHeld) {
  const Log source = long_log();
  struct Case {
    const char* name;
    Log spare;
    std::optional<std::vector<std::string>> differs_on;
  };
  const Case cases[] = {
      {"nothing in common", Log{{"2025-01-01", {"Old"}}, {"2027-01-01", {}}}, std::nullopt},
      {"the same days", source, std::vector<std::string>{}},
      {"one day apart, told",
       with(source, "2026-02-07", {"Walk"}), std::vector<std::string>{"2026-02-07"}},
      {"a day less and a day more, told",
       with(without(source, "2026-02-08"), "2026-02-29x", {}),
       std::vector<std::string>{"2026-02-08", "2026-02-29x"}},
      {"a day more, not told", with(source, "2026-01-01", {"Walk"}), std::vector<std::string>{}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Log spare_holder = test.spare;
    spare_holder.edit();  // its own entries, so they can be taken
    auto spare = spare_holder.take_unshared();
    ASSERT_NE(spare, nullptr);
    const auto* memory = spare.get();

    Log log = source;  // shares the source's entries
    log.edit_into(std::move(spare), test.differs_on ? &*test.differs_on : nullptr);
    EXPECT_EQ(log.view(), source.view());
    EXPECT_EQ(&log.view(), memory);
    ASSERT_NE(log.changed_keys(), nullptr);
    EXPECT_TRUE(log.changed_keys()->empty());
  }
}

TEST(ChangedKeys, ASpareSharedElsewhereIsNotTaken) {
  Log kept = long_log();
  kept.edit();
  const Log other = kept;
  EXPECT_EQ(kept.take_unshared(), nullptr);  // `other` shares it

  Log spare_holder = long_log();
  spare_holder.edit();
  auto spare = spare_holder.take_unshared();
  const Log still_held = Log(spare_holder);  // empty now: the entries were taken
  EXPECT_TRUE(still_held.empty());
  auto shared = spare;  // a second owner
  const Log source = with(long_log(), "2026-02-01", {"Swim"});
  Log log = source;
  log.edit_into(std::move(spare));
  EXPECT_EQ(log.view(), source.view());
  EXPECT_NE(&log.view(), shared.get());
  EXPECT_EQ(shared->size(), long_log().size());  // untouched
  // The keys changed from here on are recorded all the same.
  ASSERT_NE(log.changed_keys(), nullptr);
  log["2026-02-02"].clear();
  EXPECT_EQ(*log.changed_keys(), std::vector<std::string>{"2026-02-02"});
}

TEST(ChangedKeys, RecordsEveryChangeByKeyAndForgetsOnAnyOther) {
  auto tracked = [] {
    Log spare_holder = long_log();
    spare_holder.edit();
    Log log = long_log();
    log.edit_into(spare_holder.take_unshared());
    return log;
  };
  {
    Log log = tracked();
    log["2026-02-03"].push_back("Swim");
    log.erase("2026-02-04");
    log.erase("1999-01-01");  // nothing there: nothing changed
    log.insert_or_assign(std::string("2026-03-01"), std::vector<std::string>{"Read"});
    log.try_emplace(std::string("2026-03-02"));
    log.at("2026-02-05").clear();
    (void)log.extract("2026-02-06");
    ASSERT_NE(log.changed_keys(), nullptr);
    EXPECT_EQ(*log.changed_keys(),
              (std::vector<std::string>{"2026-02-03", "2026-02-04", "2026-03-01", "2026-03-02",
                                        "2026-02-05", "2026-02-06"}));
    const Log copy = log;
    EXPECT_EQ(copy.changed_keys(), nullptr);  // a copy starts no record of its own
  }
  using Forget = void (*)(Log&);
  const std::pair<const char*, Forget> others[] = {
      {"edit", [](Log& log) { log.edit()["2026-02-03"].clear(); }},
      {"begin", [](Log& log) { log.begin()->second.clear(); }},
      {"find", [](Log& log) { log.find("2026-02-03")->second.clear(); }},
      {"emplace", [](Log& log) { log.emplace("2026-03-03", std::vector<std::string>{}); }},
      {"erase_if", [](Log& log) { erase_if(log, [](const auto&) { return true; }); }},
      {"clear", [](Log& log) { log.clear(); }},
      {"assignment", [](Log& log) { log = Log{{"2026-01-01", {}}}; }},
  };
  for (const auto& [name, forget] : others) {
    SCOPED_TRACE(name);
    Log log = tracked();
    forget(log);
    EXPECT_EQ(log.changed_keys(), nullptr);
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
