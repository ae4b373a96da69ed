// The streak saver: one warning before bedtime while the habit streak would end tonight, its
// bounds, the counting of done tasks, and whether a listed warning is still current.

#include "features/streak.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/zone.hpp"

namespace orvane::features::streak {
namespace {

constexpr std::int64_t kMinute = 60'000;

// Unix ms of a UTC wall-clock time.
std::int64_t utc(time::Date date, int hour, int minute) {
  // Pure calendar arithmetic that ignores the process time zone, so the result stays the same
  // while a test has another zone in force. For 22:00 the part within the day is 1'320 * 60'000 =
  // 79'200'000 ms.
  return time::days_from_civil(date) * time::kDayMs + (hour * 60 + minute) * kMinute;
}

// Reads the zone in force at the moment of the call. A test that switches zones must do so before
// calling this.
time::LocalTime local(std::int64_t ms) { return time::local_time(ms).value(); }

// Sets the done keys of one day of the main log.
void set_day(contracts::Snapshot& s, const std::string& date, std::vector<std::string> done) {
  // Replaces the whole day rather than adding to it, so a case must list every task it wants done.
  // An empty list still leaves the day logged.
  s.daily_log.insert_or_assign(date, std::move(done));
}

constexpr time::Date kToday{2026, 3, 10};
// Mid-afternoon, well before the warning.
const std::int64_t kNow = utc(kToday, 15, 0);

// One expected warning: its local stamp, streak day and body.
struct Warning {
  // What follows "streakSaver:" in the alert's id: the local time to the minute, with its UTC
  // offset.
  std::string stamp;
  // The day whose tasks are at stake. It can be the day before the date in the stamp, when the
  // warning falls after midnight.
  std::string day;
  std::string body;

  bool operator==(const Warning&) const = default;
};

// Three habits of which two make a day complete; 7 to 9 March complete, 6 March not, one
// task done today. Without a logged wake-up the day runs from 07:30 to 23:30.
class StreakTest : public support::ZoneTest {
 protected:
  // The zone is fixed by the base class before anything here runs. With a zero offset, local times
  // equal the values from utc() and stamps end in +00:00.
  StreakTest() : support::ZoneTest("UTC0") {
    auto& habits = snapshot.settings.habits;
    // Earlier than the first logged day, so in the plain fixture the streak is ended by the
    // incomplete 6 March and not by this bound.
    habits.start_date = "2026-03-01";
    habits.end_date = "";
    habits.tasks = {"Read", "Walk", "Write"};
    habits.day_complete_min = 2;
    snapshot.daily_log = {
        {"2026-03-06", {"Read"}},
        {"2026-03-07", {"Read", "Walk"}},
        {"2026-03-08", {"Walk", "Write", "Read"}},
        {"2026-03-09", {"Write", "Read"}},
        {"2026-03-10", {"Read"}},
    };
    auto& sleep = snapshot.settings.sleep;
    sleep.target_wake = "07:30";
    sleep.awake_hours = 16.0;
    snapshot.preferences.features.streak_saver.enabled = true;
    // Waking at 07:30 and staying awake 16 hours puts bedtime at 23:30, and 90 minutes before that
    // is 22:00, the time in most expected stamps.
    snapshot.preferences.features.streak_saver.minutes_before_bed = 90;
  }

  std::vector<Alert> warnings(std::int64_t now_ms = kNow) const {
    return alerts(snapshot, local(now_ms));
  }

  contracts::Snapshot snapshot;
};

// What the list holds, in a form a failure message can show.
std::optional<Warning> only(const std::vector<Alert>& listed) {
  // Reduces the list to its single warning, or nullopt when there is none. The checks are EXPECT
  // rather than ASSERT because ASSERT cannot be used in a function that returns a value.
  if (listed.empty()) return std::nullopt;
  EXPECT_EQ(listed.size(), 1u) << "more than one warning";
  const auto* detail = feature_detail(listed[0]);
  EXPECT_NE(detail, nullptr);
  EXPECT_TRUE(listed[0].id.starts_with("streakSaver:")) << listed[0].id;
  // A missing detail has already been reported above. Using an empty day here avoids dereferencing
  // null and lets the comparison go on.
  return Warning{listed[0].id.substr(std::string("streakSaver:").size()), detail ? *detail : "",
                 listed[0].body};
}

std::ostream& operator<<(std::ostream& out, const std::optional<Warning>& w) {
  if (!w) return out << "no warning";
  return out << w->stamp << " [" << w->day << "] " << w->body;
}

// Checks the alert field by field, including title, source, feature and time. The table tests go
// through only(), which compares just the stamp, the day and the body.
TEST_F(StreakTest, WarnsMinutesBeforeBedtimeWithTheWholeAlert) {
  const auto listed = warnings();
  ASSERT_EQ(listed.size(), 1u);
  const Alert& w = listed[0];
  EXPECT_EQ(w.id, "streakSaver:2026-03-10T22:00+00:00");
  EXPECT_EQ(w.title, "Streak at risk");
  EXPECT_EQ(w.body, "Your 3-day streak ends tonight \u00B7 1 task left");
  // Spelling out the bytes fixes the encoding itself. The line above would also hold if compiler
  // and code agreed on another character set.
  EXPECT_EQ(w.body, "Your 3-day streak ends tonight \xC2\xB7 1 task left");  // U+00B7 in UTF-8
  EXPECT_EQ(w.source, AlertSource{FeatureSource{"2026-03-10"}});
  EXPECT_EQ(w.feature, "streakSaver");
  // The time in Unix ms must name the same moment as the local stamp in the id.
  EXPECT_EQ(w.at, utc(kToday, 22, 0));
}

struct Case {
  const char* what;
  // The edit made to a copy of the fixture. Left empty when only the time of day matters.
  std::function<void(contracts::Snapshot&)> change;
  std::int64_t now;
  // nullopt means that no warning may be listed.
  std::optional<Warning> expected;
};

void run(const contracts::Snapshot& base, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // A fresh copy for each case, so the edits of one never reach the next.
    contracts::Snapshot s = base;
    // Calling an empty std::function throws, so cases without a change must skip the call.
    if (c.change) c.change(s);
    EXPECT_EQ(only(alerts(s, local(c.now))), c.expected) << c.what;
  }
}

// Three days because 9, 8 and 7 March each have at least two tasks done; one task left because
// today has one of the two needed.
const Warning kUsual{"2026-03-10T22:00+00:00", "2026-03-10",
                     "Your 3-day streak ends tonight \u00B7 1 task left"};

TEST_F(StreakTest, TheWarningFallsMinutesBeforeBedAndOnlyWhileAhead) {
  // The minutes are captured by value, since the returned lambda runs after this call has ended.
  const auto before_bed = [](std::uint32_t minutes) {
    return [minutes](contracts::Snapshot& s) {
      s.preferences.features.streak_saver.minutes_before_bed = minutes;
    };
  };
  // A warning is listed only while its time is strictly ahead: at 21:59:59.999 it is there, at
  // 22:00 it is gone. With a lead of 720 minutes it falls at 11:30, twelve hours before the 23:30
  // bedtime. It is therefore listed at 11:00, which is kNow less four hours, but not at 15:00.
  run(snapshot, {
                    {"the afternoon", {}, kNow, kUsual},
                    {"just after midnight", {}, utc(kToday, 0, 1), kUsual},
                    {"one millisecond before", {}, utc(kToday, 22, 0) - 1, kUsual},
                    {"at the warning", {}, utc(kToday, 22, 0), std::nullopt},
                    {"after the warning", {}, utc(kToday, 22, 1), std::nullopt},
                    {"after bedtime", {}, utc(kToday, 23, 45), std::nullopt},
                    {"at bedtime itself", before_bed(0), kNow,
                     Warning{"2026-03-10T23:30+00:00", "2026-03-10",
                             "Your 3-day streak ends tonight \u00B7 1 task left"}},
                    {"the longest lead", before_bed(720), kNow - 4 * 60 * kMinute,
                     Warning{"2026-03-10T11:30+00:00", "2026-03-10",
                             "Your 3-day streak ends tonight \u00B7 1 task left"}},
                    {"a lead reaching before now", before_bed(720), kNow, std::nullopt},
                    {"a logged wake-up anchors the day",
                     [](contracts::Snapshot& s) {
                       // Wake-ups are minutes after midnight. 360 is 06:00, so bedtime moves to
                       // 22:00 and the warning to 20:30, in place of the planned 07:30 start.
                       s.sleep.wakes = {{"2026-03-10", 6 * 60}};
                     },
                     kNow,
                     Warning{"2026-03-10T20:30+00:00", "2026-03-10",
                             "Your 3-day streak ends tonight \u00B7 1 task left"}},
                    {"a warning past midnight keeps the day it belongs to",
                     [](contracts::Snapshot& s) {
                       // 09:00 plus 16 hours is 01:00 on 11 March, and 30 minutes before that is
                       // 00:30. The stamp takes the new date while the streak day stays 10 March.
                       s.settings.sleep.target_wake = "09:00";
                       s.preferences.features.streak_saver.minutes_before_bed = 30;
                     },
                     kNow,
                     Warning{"2026-03-11T00:30+00:00", "2026-03-10",
                             "Your 3-day streak ends tonight \u00B7 1 task left"}},
                });
}

// The count starts at yesterday and goes back until a day is incomplete or the start date is
// passed. Today is never part of it: today only decides whether there is something to warn about
// and how many tasks are left.
TEST_F(StreakTest, TheStreakCountsCompleteDaysBackToTheStartDate) {
  const auto starting = [](const char* date) {
    return [date](contracts::Snapshot& s) { s.settings.habits.start_date = date; };
  };
  const auto body = [](int days, const char* left) {
    return "Your " + std::to_string(days) + "-day streak ends tonight \u00B7 " + left + " left";
  };
  // In these cases the time and the day stay as in the fixture, and only the streak length and the
  // remaining tasks vary.
  const auto warning = [&](int days, const char* left = "1 task") {
    return Warning{"2026-03-10T22:00+00:00", "2026-03-10", body(days, left)};
  };
  run(snapshot,
      {
          {"yesterday incomplete",
           [](contracts::Snapshot& s) { set_day(s, "2026-03-09", {"Read"}); }, kNow, std::nullopt},
          {"yesterday not logged", [](contracts::Snapshot& s) { s.daily_log.erase("2026-03-09"); },
           kNow, std::nullopt},
          {"a long streak broken yesterday",
           [](contracts::Snapshot& s) {
             // Makes 5 to 8 March four complete days in a row. They still give no warning, because
             // the break on 9 March has already ended that streak.
             set_day(s, "2026-03-06", {"Read", "Walk"});
             set_day(s, "2026-03-05", {"Read", "Walk"});
             set_day(s, "2026-03-09", {"Walk"});
           },
           kNow, std::nullopt},
          {"today already complete",
           [](contracts::Snapshot& s) {
             // Two tasks meet the minimum, so the streak is no longer at risk even though a third
             // task is open.
             set_day(s, "2026-03-10", {"Read", "Write"});
           },
           kNow, std::nullopt},
          {"nothing done today", [](contracts::Snapshot& s) { s.daily_log.erase("2026-03-10"); },
           kNow, warning(3, "2 tasks")},
          {"the list starts today", starting("2026-03-10"), kNow, std::nullopt},
          {"the list starts tomorrow", starting("2026-03-11"), kNow, std::nullopt},
          {"the list started yesterday", starting("2026-03-09"), kNow, warning(1)},
          {"the streak stops at the start date", starting("2026-03-08"), kNow, warning(2)},
          {"complete days before the start never count",
           [](contracts::Snapshot& s) {
             // Together with the fixture, 3 to 9 March are now seven complete days. The start date
             // set below cuts that to 5, 6, 7, 8 and 9 March, hence five.
             for (const char* d : {"2026-03-03", "2026-03-04", "2026-03-05", "2026-03-06"}) {
               set_day(s, d, {"Read", "Walk"});
             }
             s.settings.habits.start_date = "2026-03-05";
           },
           kNow, warning(5)},
          {"a start date far back", starting("0001-01-01"), kNow, warning(3)},
          // Sorts among the days without being one.
          {"a key that is not a date",
           [](contracts::Snapshot& s) { set_day(s, "2026-03-08x", {}); }, kNow, warning(3)},
          {"every task the minimum",
           [](contracts::Snapshot& s) {
             // With a minimum of three, 9 March (filled below) and 8 March are complete, but 7
             // March with two tasks is not: a streak of two. Today has one of three, so two tasks
             // are left.
             s.settings.habits.day_complete_min = 3;
             set_day(s, "2026-03-09", {"Read", "Walk", "Write"});
           },
           kNow, warning(2, "2 tasks")},
      });
}

// Settings that make the streak or the day impossible to work out must end in an empty list, not
// in an error or a guessed value. The list that ends today is the counterexample: its last day
// still counts and gets the usual warning.
TEST_F(StreakTest, OddSettingsGiveNoWarning) {
  const auto minimum = [](std::uint32_t n) {
    return [n](contracts::Snapshot& s) { s.settings.habits.day_complete_min = n; };
  };
  const auto starting = [](const char* date) {
    return [date](contracts::Snapshot& s) { s.settings.habits.start_date = date; };
  };
  const auto ending = [](const char* date) {
    return [date](contracts::Snapshot& s) { s.settings.habits.end_date = date; };
  };
  run(snapshot, {
                    // Every day is complete, today too.
                    {"a minimum of nothing", minimum(0), kNow, std::nullopt},
                    {"a minimum of nothing, nothing logged",
                     [](contracts::Snapshot& s) {
                       s.settings.habits.day_complete_min = 0;
                       // With nothing logged at all, a minimum of zero still counts today as
                       // complete, so nothing is at risk.
                       s.daily_log = {};
                     },
                     kNow, std::nullopt},
                    // No day can be complete, so there is never a streak to lose.
                    {"a minimum above the task count", minimum(4), kNow, std::nullopt},
                    {"the largest minimum", minimum(std::numeric_limits<std::uint32_t>::max()),
                     kNow, std::nullopt},
                    {"the habits module off",
                     [](contracts::Snapshot& s) { s.preferences.features.habits = false; }, kNow,
                     std::nullopt},
                    {"no tasks", [](contracts::Snapshot& s) { s.settings.habits.tasks.clear(); },
                     kNow, std::nullopt},
                    {"an empty start date", starting(""), kNow, std::nullopt},
                    {"a start date that is no date", starting("2026-02-30"), kNow, std::nullopt},
                    {"a start date in another form", starting("2026-3-1"), kNow, std::nullopt},
                    {"the list ended before today", ending("2026-03-09"), kNow, std::nullopt},
                    {"the list ends today", ending("2026-03-10"), kNow, kUsual},
                    {"an end before the start",
                     [](contracts::Snapshot& s) {
                       s.settings.habits.start_date = "2026-03-01";
                       s.settings.habits.end_date = "2026-02-01";
                     },
                     kNow, std::nullopt},
                    {"the sleep plan's start unreadable",
                     [](contracts::Snapshot& s) {
                       // The minutes 450 and 1'410 are the same 07:30 and 23:30 the fixture
                       // already yields, so only the unreadable start can be what suppresses the
                       // warning.
                       s.sleep.plan = contracts::SleepPlan{"soon", 7 * 60 + 30, 23 * 60 + 30};
                     },
                     kNow, std::nullopt},
                    {"a logged wake-up under an unreadable date",
                     [](contracts::Snapshot& s) {
                       // The month lacks its leading zero. 450 is 07:30, the usual wake-up, so
                       // skipping the entry would still have produced the usual warning; the
                       // expected result is none.
                       s.sleep.wakes = {{"2026-3-10", 450}};
                     },
                     kNow, std::nullopt},
                });
}

// A subtask is logged as the task, U+203A and its own name. Such a key equals no entry of the task
// list, so it adds nothing to the day, not even for its parent task.
TEST_F(StreakTest, SubtaskKeysDoNotCount) {
  run(snapshot,
      {
          {"yesterday complete only by a subtask",
           [](contracts::Snapshot& s) {
             // One real task out of the two needed leaves yesterday incomplete, so there is no
             // streak to lose.
             set_day(s, "2026-03-09", {"Read", "Walk \u203A Stretch"});
           },
           kNow, std::nullopt},
          {"today only a subtask",
           [](contracts::Snapshot& s) { set_day(s, "2026-03-10", {"Read \u203A Chapter 3"}); },
           kNow,
           Warning{"2026-03-10T22:00+00:00", "2026-03-10",
                   "Your 3-day streak ends tonight \u00B7 2 tasks left"}},
          {"today a task and another's subtask",
           [](contracts::Snapshot& s) {
             set_day(s, "2026-03-10", {"Read", "Walk \u203A Stretch"});
           },
           kNow, kUsual},
      });
}

TEST(DoneOn, CountsEachTaskOnceAndOnlyTasks) {
  const std::vector<std::string> tasks = {"Read", "Walk", "Write"};
  // Names must match exactly. On 10 March only "Walk" counts out of five keys: the others are a
  // subtask, a name not on the list, a different letter case and a trailing space. On 9 March five
  // entries come down to two distinct tasks.
  const contracts::DailyLog log = {
      {"2026-03-08", {"Read", "Read"}},
      {"2026-03-09", {"Read", "Walk", "Read", "Walk", "Read"}},
      {"2026-03-10", {"Read \u203A Chapter", "Walk", "Archived", "read", "Read "}},
      {"2026-03-11", {}},
  };
  const struct {
    const char* date;
    std::uint64_t done;
  } cases[] = {
      {"2026-03-08", 1}, {"2026-03-09", 2}, {"2026-03-10", 1},
      {"2026-03-11", 0}, {"2026-03-12", 0}, {"", 0},
  };
  // A date absent from the log gives 0, the same as a day logged with nothing done.
  for (const auto& c : cases) EXPECT_EQ(done_on(log, tasks, c.date), c.done) << c.date;

  // A name the list itself repeats is one task.
  EXPECT_EQ(done_on(log, {"Read", "Read"}, "2026-03-09"), 1u);
  // With an empty task list nothing can count, however much the day has logged.
  EXPECT_EQ(done_on(log, {}, "2026-03-09"), 0u);
}

TEST_F(StreakTest, ATaskLoggedTwiceCountsOnce) {
  run(snapshot,
      {
          // One distinct task of two: today is not complete, the streak still ends tonight.
          {"today lists one task twice",
           [](contracts::Snapshot& s) {
             // Counting entries instead of distinct tasks would reach the minimum of two here and
             // wrongly silence the warning.
             set_day(s, "2026-03-10", {"Read", "Read"});
           },
           kNow, kUsual},
          {"yesterday lists one task twice",
           [](contracts::Snapshot& s) {
             set_day(s, "2026-03-09", {"Read", "Read"});
           },
           kNow, std::nullopt},
          {"an earlier day lists one task twice",
           [](contracts::Snapshot& s) {
             // Three entries of one task leave 8 March incomplete, so only 9 March remains in the
             // streak.
             set_day(s, "2026-03-08", {"Walk", "Walk", "Walk"});
           },
           kNow,
           Warning{"2026-03-10T22:00+00:00", "2026-03-10",
                   "Your 1-day streak ends tonight \u00B7 1 task left"}},
      });
}

TEST_F(StreakTest, AfterMidnightTheNextDaysWarningIsListed) {
  // Nothing logged since yesterday's wake-up time: the small hours already belong to the
  // coming day, whose streak runs through today.
  set_day(snapshot, "2026-03-10", {"Read", "Walk"});
  // One task of the two needed for the new day, which leaves one. The streak behind it is 7, 8, 9
  // and 10 March: four days.
  set_day(snapshot, "2026-03-11", {"Write"});
  // 00:30 is past the previous day's 23:30 bedtime. The expected Warning is wrapped in parentheses
  // because the macro would otherwise split its arguments at the commas inside the braces.
  EXPECT_EQ(only(warnings(utc({2026, 3, 11}, 0, 30))),
            (Warning{"2026-03-11T22:00+00:00", "2026-03-11",
                     "Your 4-day streak ends tonight \u00B7 1 task left"}));
}

TEST_F(StreakTest, DaylightSavingDaysKeepTheLocalTimes) {
  // On both days the clocks have changed before the 07:30 wake-up, so the whole waking day has one
  // offset. In March that is +02:00 and 22:00 local is 20:00 UTC; in October it is +01:00 and
  // 22:00 local is 21:00 UTC.
  const struct {
    time::Date day;
    std::int64_t now;  // 15:00 local
    const char* stamp;
    std::int64_t at;
  } cases[] = {
      // The clocks go forward at 02:00: the day is 23 hours long.
      {{2026, 3, 29},
       utc({2026, 3, 29}, 13, 0),
       "2026-03-29T22:00+02:00",
       utc({2026, 3, 29}, 20, 0)},
      // The clocks go back at 03:00.
      {{2026, 10, 25},
       utc({2026, 10, 25}, 14, 0),
       "2026-10-25T22:00+01:00",
       utc({2026, 10, 25}, 21, 0)},
  };
  // Overrides the fixture's UTC zone for the rest of the test. It has to come before the calls to
  // local() and alerts(), while the table above, built with utc(), does not depend on it.
  support::ScopedZone zone("Europe/Berlin");
  for (const auto& c : cases) {
    const std::string day = time::format_date(c.day);
    contracts::Snapshot s = snapshot;
    // Early enough not to cut the streak on either date.
    s.settings.habits.start_date = "2026-01-01";
    // Drops the fixture's days, so the streak is exactly the three days written next.
    s.daily_log = {};
    for (int back = 1; back <= 3; ++back) {
      set_day(s, time::format_date(time::add_days(c.day, -back)),
              std::vector<std::string>{"Read", "Write"});
    }
    set_day(s, day, std::vector<std::string>{"Walk"});
    const auto listed = alerts(s, local(c.now));
    // The checks below read listed[0], so the test must stop here if the list is empty.
    ASSERT_EQ(listed.size(), 1u) << day;
    EXPECT_EQ(listed[0].id, std::string("streakSaver:") + c.stamp);
    EXPECT_EQ(listed[0].at, c.at) << day;
    EXPECT_EQ(listed[0].source, AlertSource{FeatureSource{day}});
    EXPECT_EQ(listed[0].body, "Your 3-day streak ends tonight \u00B7 1 task left");
  }
}

TEST_F(StreakTest, EqualInputsGiveEqualLists) {
  EXPECT_EQ(warnings(), warnings());
  // A millisecond later the list is still identical, so an alert carries nothing of the moment it
  // was asked for.
  EXPECT_EQ(warnings(kNow), warnings(kNow + 1));
}

// Whether the warning listed for the fixture is still current after a change.
class StreakCurrentTest : public StreakTest {
 protected:
  StreakCurrentTest() {
    const auto listed = warnings();
    // ASSERT cannot be used in a constructor. If nothing is listed, the warning keeps its default
    // value and the test's own check of the id reports it.
    if (!listed.empty()) warning = listed[0];
  }

  // Keeps the warning as first listed and changes only a copy of the snapshot. is_current is given
  // no time, so its answer rests on the alert, the data and the producers passed in.
  bool current_after(const std::function<void(contracts::Snapshot&)>& change) const {
    contracts::Snapshot s = snapshot;
    change(s);
    return is_current(warning, s, saver);
  }

  // Only the streak saver, so no other producer can influence these answers. One check in the test
  // also passes the full set from producers().
  const Producers saver = {std::make_shared<StreakSaver>()};
  Alert warning;
};

TEST_F(StreakCurrentTest, AListedWarningIsCurrentUntilWhatMadeItChanges) {
  // Makes sure the constructor really captured the 22:00 warning. Against a default alert, the
  // cases expecting false would prove nothing.
  ASSERT_EQ(warning.id, "streakSaver:2026-03-10T22:00+00:00");
  EXPECT_TRUE(is_current(warning, snapshot, saver));
  EXPECT_TRUE(is_current(warning, snapshot, producers()));

  const struct {
    const char* what;
    std::function<void(contracts::Snapshot&)> change;
    bool current;
  } cases[] = {
      {"enough tasks ticked",
       [](contracts::Snapshot& s) {
         set_day(s, "2026-03-10", {"Read", "Walk"});
       },
       false},
      {"the same task ticked again",
       [](contracts::Snapshot& s) {
         // Still one distinct task, so the day stays incomplete and the warning stands.
         set_day(s, "2026-03-10", {"Read", "Read"});
       },
       true},
      {"yesterday unticked", [](contracts::Snapshot& s) { set_day(s, "2026-03-09", {"Read"}); },
       false},
      {"bedtime moved", [](contracts::Snapshot& s) { s.settings.sleep.awake_hours = 16.5; }, false},
      {"a wake-up logged",
       [](contracts::Snapshot& s) {
         // Waking at 07:00 puts bedtime at 23:00 and the warning at 21:30, so the one listed for
         // 22:00 no longer matches.
         s.sleep.wakes = {{"2026-03-10", 7 * 60}};
       },
       false},
      {"the lead changed",
       [](contracts::Snapshot& s) { s.preferences.features.streak_saver.minutes_before_bed = 60; },
       false},
      {"the streak saver off",
       [](contracts::Snapshot& s) { s.preferences.features.streak_saver.enabled = false; }, false},
      {"the habits module off",
       [](contracts::Snapshot& s) { s.preferences.features.habits = false; }, false},
      // Elsewhere: the same warning, still at 22:00.
      {"a longer streak",
       [](contracts::Snapshot& s) {
         // Completing 6 March makes the streak four days, so a new warning would have a different
         // body. The old one counts as current all the same: a changed text alone does not make it
         // stale.
         set_day(s, "2026-03-06", {"Read", "Walk"});
       },
       true},
      {"the nudges on",
       [](contracts::Snapshot& s) { s.preferences.features.movement_nudges.enabled = true; }, true},
      {"the countdown renamed",
       [](contracts::Snapshot& s) { s.settings.countdown.title = "Harvest"; }, true},
      {"a focus timer running",
       [](contracts::Snapshot& s) {
         s.focus.state = contracts::TimerState{.type = "focus",
                                               .minutes = 25,
                                               .start = kNow,
                                               .end = kNow + 25 * kMinute,
                                               .task = std::nullopt};
       },
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(current_after(c.change), c.current) << c.what;
}

TEST_F(StreakCurrentTest, AWarningOnADaylightSavingDayIsCurrent) {
  // Both moments lie half an hour before the clocks change at 01:00 UTC: 01:30 local in March,
  // 02:30 in October. The offset at the time of asking thus differs from the offset at 22:00, when
  // the warning is due.
  for (const std::int64_t now : {utc({2026, 3, 29}, 0, 30), utc({2026, 10, 25}, 0, 30)}) {
    support::ScopedZone zone("Europe/Berlin");
    contracts::Snapshot s = snapshot;
    s.settings.habits.start_date = "2026-01-01";
    // The local date, so the zone above must already be in force.
    const time::Date day = local(now).date;
    s.daily_log = {};
    // Two complete days give a streak to lose. Today has nothing logged yet, so the warning must
    // be listed.
    for (int back = 1; back <= 2; ++back) {
      set_day(s, time::format_date(time::add_days(day, -back)),
              std::vector<std::string>{"Read", "Walk"});
    }
    const auto listed = alerts(s, local(now));
    ASSERT_EQ(listed.size(), 1u) << time::format_date(day);
    EXPECT_TRUE(is_current(listed[0], s, saver)) << listed[0].id;
    // Two tasks complete the day, and the same alert must then stop being current. This shows that
    // the true answer above was not given regardless of the data.
    set_day(s, time::format_date(day), std::vector<std::string>{"Read", "Walk"});
    EXPECT_FALSE(is_current(listed[0], s, saver)) << listed[0].id;
  }
}

}  // namespace
}  // namespace orvane::features::streak
