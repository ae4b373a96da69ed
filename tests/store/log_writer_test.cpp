// The log writer: a mutation's daily logs written from the bytes this store last wrote for
// them, with only the changed days encoded and judged, in memory reused through
// TextMap::edit_into. Whatever changed, the bytes are exactly what encode writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "contracts/daily_log.hpp"
#include "store/file_cache.hpp"
#include "store/log_writer.hpp"
#include "store/records.hpp"
#include "support/maps.hpp"

namespace orvane::testing::log_writing {
namespace {

namespace c = orvane::contracts;
namespace s = orvane::store;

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
    // The places run in step with the log's date order, so one counter pairs them. A place covers
    // the entry from the opening quote of its date to the closing bracket of its list; a separator
    // after the entry would fail the check below.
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
    // Gives lists of different lengths: day 3 is empty, day 15 holds just the piano key, day 10
    // holds three keys. The piano key also puts a character of several bytes into the text, so
    // offsets counted in characters would go wrong.
    if (day % 3 != 0) keys = {"Read", "Walk"};
    if (day % 5 == 0) keys.push_back("Practise piano \u203A Scales");
    log.insert_or_assign(date, keys);
  }
  return log;
}

// Takes the log by value, so the caller's log stays as it was and calls can be nested. An existing
// date has its whole list replaced, a new one is added.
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

// Edits at the first, middle and last position, to and from an empty log, and several at once. The
// scattered case starts from 28 days and differs on four dates: 02-02 and 02-14 replaced, 02-10
// removed and 03-01 added, with untouched runs between them.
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

    // With neither earlier days nor earlier bytes the whole log is encoded. The result is then the
    // base for the writes below, so its bytes and places are checked before anything is built on
    // them.
    const s::WrittenLog first = s::write_log(change.before, nullptr, nullptr);
    EXPECT_EQ(first.bytes, s::encode(change.before));
    EXPECT_TRUE(first.checked);
    expect_places(first, change.before);

    // From scratch, against the earlier days, from the earlier bytes, and told the dates.
    std::vector<std::string> told = dates;
    told.push_back("2026-03-01");  // a date named but unchanged changes nothing
    // The list may be unsorted and hold repeats. For "the first day removed" it names 2026-03-01
    // three times, yet the reported dates must hold it once.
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
    // The first write had no earlier days to compare with, so its unchanged flag and dates are
    // left out of this check.
    for (const s::WrittenLog& log : std::span(written).subspan(1)) {
      EXPECT_EQ(log.unchanged, dates.empty());
      std::vector<std::string> got = log.dates;
      // The order in which the writer reports dates is not fixed here, so a sorted copy is
      // compared with the ascending list.
      std::ranges::sort(got);
      EXPECT_EQ(got, dates);
    }

    // A second step from the first one's bytes still writes exactly.
    const Log next = with(change.after, "2026-03-04", {"Read"});
    // No case has 2026-03-04, so this is a real addition each time. The bases are logs that were
    // themselves written from earlier bytes: a wrong offset in their places would spoil the bytes
    // produced here.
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
  // The day before is valid in every case, so the verdict depends on the one added day. 2026-02-30
  // sorts ahead of 2026-03-01 and so also tests a bad day placed first; the byte E9 at the end of
  // a key starts a UTF-8 sequence that never finishes.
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
    // The verdict must not depend on the route: dates found by comparing, dates told by the
    // caller, or everything encoded from scratch.
    EXPECT_EQ(s::write_log(test.after, &before, &first).checked, test.checked);
    EXPECT_EQ(s::write_log(test.after, &before, &first, &dates).checked, test.checked);
    EXPECT_EQ(s::write_log(test.after, nullptr, nullptr).checked, test.checked);
  }
}

// ---- The writer between a load and a commit -------------------------------------------------

const std::string kName = "daily-log-Daily_Tasks.json";

// What a commit does with a plan: keeps each write's record in the cache, known or parsed.
void commit(s::FileCache& cache, s::WritePlan plan) {
  for (const auto& [name, bytes] : plan.writes) {
    auto known = plan.checked.find(name);
    // A prepared entry is taken just when its bytes equal the ones being written. Otherwise the
    // cache has to parse the bytes, which must succeed.
    if (known != plan.checked.end() && known->second.entry.bytes == bytes) {
      const auto& change = known->second.change;
      // The entry is moved out of the plan, which this function owns, while the change stays in
      // place there, so the pointer to it is valid during the call. A null pointer says that no
      // change is known.
      cache.put(name, std::move(known->second.entry), change ? &*change : nullptr);
    } else {
      ASSERT_TRUE(cache.check(name, bytes));
    }
  }
}

// One operation on the log file holding `bytes`: loads it through the cache, changes it into
// `after` (date by date after reuse() as a tick does when `tick`, else as a whole) and plans
// its writes.
s::WritePlan operate(s::FileCache& cache, const std::string& bytes, const Log& after, bool tick) {
  auto read = cache.check(kName, std::string_view(bytes));
  // ASSERT macros need a function returning void, so a failed load is reported here and the next
  // line leaves with an empty plan.
  EXPECT_TRUE(read) << read.error();
  if (!read) return {};
  const s::FileRecords loaded{{kName, read->record}};
  const auto& file = std::get<c::DailyLogFile>(*read->record);
  // Brings both file forms to a map of days. A list of dates gives each date all the names passed
  // here, so ["2026-03-01"] becomes that day with Read and Walk.
  const Log seen = c::normalise(file, {"Read", "Walk"});
  Log log = seen;
  s::LogWriter writer(cache, loaded);
  if (tick) {
    // Called while log still equals seen, before the first edit by date.
    writer.reuse(kName, log);
    for (const std::string& date : differing_dates(seen, after)) {
      if (after.contains(date)) {
        log.insert_or_assign(date, after.at(date));
      } else {
        log.erase(date);
      }
    }
  } else {
    // Replaces everything through edit(), which leaves no record of the changed keys, so on this
    // path the dates that differ have to be found without one.
    log.edit() = after.view();
  }
  s::WritePlan plan;
  // The false at the end lets an unchanged log stay out of the plan; with true it is written even
  // so, as a later test shows.
  writer.write(plan, kName, log, &seen, false);
  return plan;
}

TEST(LogWriter, WritesWhatEncodeWritesOverSeveralCommits) {
  for (const Change& change : changes()) {
    for (const bool tick : {true, false}) {
      SCOPED_TRACE(std::string(change.name) + (tick ? ", by date" : ", as a whole"));
      s::FileCache cache;
      std::string bytes;
      {
        // The log as this store wrote it, in memory of its own so that it can be reused.
        Log own = change.before;
        own.edit();
        s::WritePlan first;
        s::LogWriter(cache, {}).write(first, kName, own, nullptr, false);
        ASSERT_EQ(first.writes.at(kName), s::encode(change.before));
        // The bytes are copied out before the plan is moved into commit. They stand for the file
        // on disk that the next operation loads.
        bytes = first.writes.at(kName).str();
        commit(cache, std::move(first));
      }
      // Two operations: into `after`, then a day more.
      const Log steps[] = {change.after, with(change.after, "2026-03-04", {"Read"})};
      const Log* was = &change.before;
      for (const Log& after : steps) {
        s::WritePlan plan = operate(cache, bytes, after, tick);
        // Holds just for the first step of "nothing", as the second step always adds 2026-03-04.
        // The plan is then empty, its commit changes nothing, and bytes keeps its earlier value
        // for the next load.
        if (after == *was) {
          EXPECT_TRUE(plan.writes.empty());
        } else {
          ASSERT_TRUE(plan.writes.contains(kName));
          EXPECT_EQ(plan.writes.at(kName), s::encode(after));
          ASSERT_TRUE(plan.checked.contains(kName));
          // commit puts this record into the cache without parsing the bytes, so it has to equal
          // the log those bytes describe. A difference would reach the next operation as if it had
          // been read from the file.
          EXPECT_EQ(*plan.checked.at(kName).entry.record, s::FileRecord(c::DailyLogFile{after}));
          bytes = plan.writes.at(kName).str();
        }
        commit(cache, std::move(plan));
        was = &after;
      }
    }
  }
}

TEST(LogWriter, LeavesAListFormLogAsItIsUntilItsDaysChange) {
  const std::string list = R"(["2026-03-01","2026-03-03"])";
  // What the list above means once normalised with Read and Walk: both names on each date.
  const Log days{{"2026-03-01", {"Read", "Walk"}}, {"2026-03-03", {"Read", "Walk"}}};
  struct Case {
    const char* name;
    Log after;
  };
  const Case cases[] = {
      {"unchanged", days},
      {"a day added", with(days, "2026-03-04", {"Read"})},
      {"a day changed", with(days, "2026-03-03", {"Walk"})},
      {"a day removed", without(days, "2026-03-01")},
  };
  for (const Case& test : cases) {
    for (const bool tick : {true, false}) {
      SCOPED_TRACE(std::string(test.name) + (tick ? ", by date" : ", as a whole"));
      s::FileCache cache;
      // The cache is new and the bytes are in list form, not what encode writes. The first real
      // change therefore has to turn the whole file into the map form, not just the entry of the
      // changed day.
      const s::WritePlan plan = operate(cache, list, test.after, tick);
      if (test.after == days) {
        EXPECT_TRUE(plan.writes.empty());
      } else {
        ASSERT_TRUE(plan.writes.contains(kName));
        EXPECT_EQ(plan.writes.at(kName), s::encode(test.after));
      }
    }
  }
}

TEST(LogWriter, WritesALogTheOperationAlreadyWroteOrThatIsNew) {
  const Log log{{"2026-03-01", {"Read"}}};
  s::FileCache cache;
  // Compact text without the space that encode puts after the colon, so keeping the file's own
  // form and writing it anew give different bytes.
  auto read = cache.check(kName, std::string_view(R"({"2026-03-01":["Read"]})"));
  ASSERT_TRUE(read);
  const s::FileRecords loaded{{kName, read->record}};
  // Refers into the record, which read and loaded keep alive until the test ends. The same object
  // is passed below as both the log and its earlier state.
  const Log& seen = std::get<Log>(std::get<c::DailyLogFile>(*read->record).form);
  const s::LogWriter writer(cache, loaded);

  s::WritePlan plan;
  writer.write(plan, kName, seen, &seen, false);  // left alone: kept in its own form
  EXPECT_TRUE(plan.writes.empty());
  writer.write(plan, kName, seen, &seen, true);
  EXPECT_EQ(plan.writes.at(kName), s::encode(log));

  // A name that was never loaded and has no earlier state is written in full, and its record still
  // comes along in checked.
  s::WritePlan added;
  writer.write(added, "daily-log-New.json", log, nullptr, false);
  EXPECT_EQ(added.writes.at("daily-log-New.json"), s::encode(log));
  EXPECT_TRUE(added.checked.contains("daily-log-New.json"));
}

// ---- Reused log memory and the keys changed since -------------------------------------------

TEST(ChangedKeys, EditIntoCopiesIntoTheSpareWhateverItHeld) {
  const Log source = long_log();
  struct Case {
    const char* name;
    Log spare;
    std::optional<std::vector<std::string>> differs_on;
  };
  // The optional list names the keys on which the spare may differ from the source; nullopt passes
  // no list. With one day less and one more the spare still has 28 days, so its size alone does
  // not give the difference away. The last case passes a wrong list: it is empty although the
  // spare has an extra day, and the result must still equal the source.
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
    // Noted before the spare is moved away. Comparing addresses afterwards shows that the log
    // lives in the spare's own map and not in a new one.
    const auto* memory = spare.get();

    Log log = source;  // shares the source's entries
    log.edit_into(std::move(spare), test.differs_on ? &*test.differs_on : nullptr);
    EXPECT_EQ(log.view(), source.view());
    EXPECT_EQ(&log.view(), memory);
    // Null means that the changes are not known, an empty list that nothing has changed since
    // edit_into.
    ASSERT_NE(log.changed_keys(), nullptr);
    EXPECT_TRUE(log.changed_keys()->empty());
  }
}

TEST(ChangedKeys, ASpareSharedElsewhereIsNotTaken) {
  Log kept = long_log();
  // Makes kept the sole owner of its entries first, so that the copy on the next line is the one
  // reason for the refusal.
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
  // The second owner keeps the old map alive, so a new map cannot be given the same address by
  // chance.
  EXPECT_NE(&log.view(), shared.get());
  EXPECT_EQ(shared->size(), long_log().size());  // untouched
  // The keys changed from here on are recorded all the same.
  ASSERT_NE(log.changed_keys(), nullptr);
  log["2026-02-02"].clear();
  EXPECT_EQ(*log.changed_keys(), std::vector<std::string>{"2026-02-02"});
}

TEST(ChangedKeys, RecordsEveryChangeByKeyAndForgetsOnAnyOther) {
  // Returns the log by elision or move. A copy would start without a record, as checked below.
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
    // Keys appear in the order of their change, not by date: 2026-02-05 follows 2026-03-02. Access
    // through operator[] or at() on a mutable log counts as a change of that key, since the caller
    // can write through the reference.
    EXPECT_EQ(*log.changed_keys(),
              (std::vector<std::string>{"2026-02-03", "2026-02-04", "2026-03-01", "2026-03-02",
                                        "2026-02-05", "2026-02-06"}));
    const Log copy = log;
    EXPECT_EQ(copy.changed_keys(), nullptr);  // a copy starts no record of its own
  }
  using Forget = void (*)(Log&);
  // After these calls the record is dropped rather than left incomplete. begin and find hand out
  // iterators that can step on to other days, so no single key would describe what is changed.
  // emplace belongs here, whereas try_emplace above records its key.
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
    // A fresh log for each call, because a record once dropped would hide whether the next call
    // drops it too.
    Log log = tracked();
    forget(log);
    EXPECT_EQ(log.changed_keys(), nullptr);
  }
}

}  // namespace
}  // namespace orvane::testing::log_writing
