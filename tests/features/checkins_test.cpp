// Check-ins: the morning and evening times of yesterday, today and tomorrow still ahead, across
// daylight-saving changes, and their texts from the habit list, the daily log and the countdown.

#include "features/checkins.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/clock.hpp"
#include "support/zone.hpp"

namespace orvane::features::checkins {
namespace {

using support::ScopedZone;

constexpr std::int64_t kMinute = time::kMinuteMs;
constexpr std::int64_t kHour = time::kHourMs;
constexpr std::int64_t kDay = time::kDayMs;

// Berlin gives both kinds of change in 2026: 02:00 jumps to 03:00 on 29 March, and the hour from
// 02:00 comes twice on 25 October, first at +02:00 and then at +01:00.
constexpr char kBerlin[] = "Europe/Berlin";
constexpr char kLordHowe[] = "Australia/Lord_Howe";  // 02:00 jumps to 02:30 on 4 October 2026

// Unix ms of a UTC date and time.
std::int64_t utc(time::Date date, int hour, int minute = 0, std::int64_t ms = 0) {
  // Plain arithmetic on the UTC date, so the result does not depend on the zone a test has set.
  // The ms part gives instants just short of a minute: 7, 59, 59'999 is one millisecond before
  // 08:00.
  return time::days_from_civil(date) * kDay + hour * kHour + minute * kMinute + ms;
}

// The local fields come from the zone in force at the call, so a test has to set its zone before
// it calls this.
time::LocalTime at(std::int64_t ms) { return time::local_time(ms).value(); }

// Puts kind, local time and offset into one string, so a single list comparison checks them
// together with the order. The stamp is written in the current zone, which therefore must still be
// the one the occurrences were made in.
std::vector<std::string> described(const std::vector<Occurrence>& list) {
  std::vector<std::string> out;
  for (const auto& o : list) {
    out.push_back(std::string(o.kind == Kind::morning ? "morning " : "evening ") +
                  clock::stamp(o.at));
  }
  return out;
}

std::vector<std::string> ids(const std::vector<Alert>& alerts) {
  std::vector<std::string> out;
  for (const auto& a : alerts) out.push_back(a.id);
  return out;
}

// Returns a copy rather than a pointer into the list, because some callers pass a temporary list
// that is gone by the time they read the alert.
std::optional<Alert> find(const std::vector<Alert>& alerts, std::string_view id) {
  for (const auto& a : alerts) {
    if (a.id == id) return a;
  }
  return std::nullopt;
}

using Log = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Starts in UTC, so the instants written with utc() read the same as local times until a test
// changes the zone. The snapshot is new for each test, and the tests edit it in place.
class CheckInsTest : public support::ZoneTest {
 protected:
  CheckInsTest() : support::ZoneTest("UTC0") {
    auto& habits = snapshot.settings.habits;
    habits.start_date = "2026-01-01";
    // An empty end date leaves the list open-ended.
    habits.end_date = "";
    // Five tasks are two more than an evening's text names, which is where "and 2 more" in the
    // expected bodies comes from.
    habits.tasks = {"A", "B", "C", "D", "E"};
    // The countdown keeps its defaults: 2026-10-01 to 2027-07-01.
  }

  // An empty string turns that check-in off, which tests use to leave only the other kind in the
  // list.
  void times(const char* morning, const char* evening) {
    snapshot.preferences.features.check_ins.morning_time = morning;
    snapshot.preferences.features.check_ins.evening_time = evening;
  }

  // Replaces the whole log, so nothing ticked by an earlier row of a table carries over. If a date
  // is given twice, its later entry wins.
  void log(const Log& entries) {
    snapshot.daily_log.clear();
    for (const auto& [date, keys] : entries) snapshot.daily_log.insert_or_assign(date, keys);
  }

  contracts::Snapshot snapshot;
};

// ---- Occurrences ----------------------------------------------------------------------------

TEST_F(CheckInsTest, OccurrencesAreTheTimesStillAheadInOrder) {
  // `now` is a UTC instant while the expected stamps are local. A time equal to `now` no longer
  // counts as ahead: at 08:00 sharp the list starts with the evening. Two times at one instant
  // come morning first. For the skipped hour, 11:00 UTC on 28 March is noon in Berlin; 02:30 does
  // not exist the next day, so the morning lands on 03:00+02:00. For the repeated hour, 00:30 UTC
  // on 25 October is itself the first 02:30, so that day's morning is dropped although the clock
  // shows 02:30 again an hour later.
  const struct {
    const char* name;
    const char* zone;
    const char* morning;
    const char* evening;
    std::int64_t now;
    std::vector<std::string> expected;
  } cases[] = {
      {"mid-morning", "UTC0", "08:00", "20:00", utc({2026, 3, 10}, 10),
       {"evening 2026-03-10T20:00+00:00", "morning 2026-03-11T08:00+00:00",
        "evening 2026-03-11T20:00+00:00"}},
      {"just before the morning", "UTC0", "08:00", "20:00", utc({2026, 3, 10}, 7, 59, 59'999),
       {"morning 2026-03-10T08:00+00:00", "evening 2026-03-10T20:00+00:00",
        "morning 2026-03-11T08:00+00:00", "evening 2026-03-11T20:00+00:00"}},
      {"exactly at the morning", "UTC0", "08:00", "20:00", utc({2026, 3, 10}, 8),
       {"evening 2026-03-10T20:00+00:00", "morning 2026-03-11T08:00+00:00",
        "evening 2026-03-11T20:00+00:00"}},
      {"just before the evening", "UTC0", "08:00", "20:00", utc({2026, 3, 10}, 19, 59, 59'999),
       {"evening 2026-03-10T20:00+00:00", "morning 2026-03-11T08:00+00:00",
        "evening 2026-03-11T20:00+00:00"}},
      {"exactly at the evening", "UTC0", "08:00", "20:00", utc({2026, 3, 10}, 20),
       {"morning 2026-03-11T08:00+00:00", "evening 2026-03-11T20:00+00:00"}},
      {"no evening", "UTC0", "08:00", "", utc({2026, 3, 10}, 10),
       {"morning 2026-03-11T08:00+00:00"}},
      {"no morning", "UTC0", "", "20:00", utc({2026, 3, 10}, 10),
       {"evening 2026-03-10T20:00+00:00", "evening 2026-03-11T20:00+00:00"}},
      {"neither", "UTC0", "", "", utc({2026, 3, 10}, 10), {}},
      {"unreadable times", "UTC0", "8:00", "20:00 ", utc({2026, 3, 10}, 10), {}},
      {"out of range", "UTC0", "24:00", "20:60", utc({2026, 3, 10}, 10), {}},
      {"one time for both", "UTC0", "20:00", "20:00", utc({2026, 3, 10}, 10),
       {"morning 2026-03-10T20:00+00:00", "evening 2026-03-10T20:00+00:00",
        "morning 2026-03-11T20:00+00:00", "evening 2026-03-11T20:00+00:00"}},
      {"evening before morning", "UTC0", "21:00", "07:00", utc({2026, 3, 10}, 10),
       {"morning 2026-03-10T21:00+00:00", "evening 2026-03-11T07:00+00:00",
        "morning 2026-03-11T21:00+00:00"}},
      {"midnight", "UTC0", "00:00", "00:00", utc({2026, 3, 10}, 10),
       {"morning 2026-03-11T00:00+00:00", "evening 2026-03-11T00:00+00:00"}},
      // A time the clocks skip is announced at the first minute after the gap.
      {"skipped hour", kBerlin, "02:30", "20:00", utc({2026, 3, 28}, 11),
       {"evening 2026-03-28T20:00+01:00", "morning 2026-03-29T03:00+02:00",
        "evening 2026-03-29T20:00+02:00"}},
      {"skipped half hour", kLordHowe, "02:15", "20:00", utc({2026, 10, 3}, 1, 30),
       {"evening 2026-10-03T20:00+10:30", "morning 2026-10-04T02:30+11:00",
        "evening 2026-10-04T20:00+11:00"}},
      // A repeated time is announced once, at its first occurrence...
      {"repeated hour", kBerlin, "02:30", "20:00", utc({2026, 10, 24}, 10),
       {"evening 2026-10-24T20:00+02:00", "morning 2026-10-25T02:30+02:00",
        "evening 2026-10-25T20:00+01:00"}},
      // ...and not again when it comes round the second time.
      {"at the first of a repeated time", kBerlin, "02:30", "20:00", utc({2026, 10, 25}, 0, 30),
       {"evening 2026-10-25T20:00+01:00", "morning 2026-10-26T02:30+01:00",
        "evening 2026-10-26T20:00+01:00"}},
  };
  for (const auto& c : cases) {
    // Has to come before at() and outlive the comparison, since both the conversion of `now` and
    // the stamps in described() use the zone. It ends with the row.
    ScopedZone zone(c.zone);
    times(c.morning, c.evening);
    EXPECT_EQ(described(occurrences(snapshot, at(c.now))), c.expected) << c.name;
  }
}

// ---- Tasks left -----------------------------------------------------------------------------

TEST_F(CheckInsTest, TasksLeftAreTheListsTasksNotDoneThatDay) {
  const std::vector<std::string> all = {"A", "B", "C", "D", "E"};
  // The function takes a date and no instant, so no zone matters here. What is left keeps the
  // list's order, whatever the order of the ticks: with B and D done it is A, C, E. A repeated
  // tick counts once, and a subtask's tick leaves its parent task undone. An empty start date sets
  // no lower bound.
  const struct {
    const char* name;
    const char* start;
    const char* end;
    Log log;
    const char* date;
    std::vector<std::string> left;
  } cases[] = {
      {"no log entry", "2026-03-01", "", {}, "2026-03-10", all},
      {"an empty entry", "2026-03-01", "", {{"2026-03-10", {}}}, "2026-03-10", all},
      {"some done", "2026-03-01", "", {{"2026-03-10", {"B", "D"}}}, "2026-03-10",
       {"A", "C", "E"}},
      {"done twice", "2026-03-01", "", {{"2026-03-10", {"B", "B", "E"}}}, "2026-03-10",
       {"A", "C", "D"}},
      {"all done", "2026-03-01", "", {{"2026-03-10", {"E", "D", "C", "B", "A"}}}, "2026-03-10",
       {}},
      {"another day's entry", "2026-03-01", "", {{"2026-03-09", all}}, "2026-03-10", all},
      // Only the exact name counts.
      {"subtasks", "2026-03-01", "", {{"2026-03-10", {"A › outline", "B › draft", "C"}}},
       "2026-03-10", {"A", "B", "D", "E"}},
      {"near names", "2026-03-01", "", {{"2026-03-10", {"a", "B ", " C", "DE"}}}, "2026-03-10",
       all},
      // The list's dates, both ends included.
      {"before the start", "2026-03-11", "", {}, "2026-03-10", {}},
      {"on the start", "2026-03-10", "", {}, "2026-03-10", all},
      {"on the end", "2026-03-01", "2026-03-10", {}, "2026-03-10", all},
      {"after the end", "2026-03-01", "2026-03-09", {}, "2026-03-10", {}},
      {"after the end, all logged", "2026-03-01", "2026-03-09", {{"2026-03-10", {"A"}}},
       "2026-03-10", {}},
      {"no start date", "", "", {}, "2026-03-10", all},
  };
  for (const auto& c : cases) {
    // Each row sets both dates and the log, so the rows do not depend on their order.
    snapshot.settings.habits.start_date = c.start;
    snapshot.settings.habits.end_date = c.end;
    log(c.log);
    EXPECT_EQ(tasks_left(snapshot, c.date), c.left) << c.name;
  }
}

// ---- Alerts ---------------------------------------------------------------------------------

TEST_F(CheckInsTest, AlertsCarryTheirKindStampAndTexts) {
  // The qualifier is needed: inside its own initializer the plain name `alerts` already means the
  // new variable, which hides the function.
  const auto alerts = checkins::alerts(snapshot, at(utc({2026, 3, 10}, 10)));
  // The id is built from the feature, the kind and the local stamp with its offset, so moving a
  // check-in to another instant gives it another id.
  EXPECT_EQ(ids(alerts), (std::vector<std::string>{"checkIns:evening:2026-03-10T20:00+00:00",
                                                   "checkIns:morning:2026-03-11T08:00+00:00",
                                                   "checkIns:evening:2026-03-11T20:00+00:00"}));
  // Stops the test here if the count is wrong, as the indexing below would otherwise run past the
  // end.
  ASSERT_EQ(alerts.size(), 3u);
  // The body names the first three tasks in list order and counts the rest: 5 - 3 = 2 more.
  EXPECT_EQ(alerts[0], (Alert{.id = "checkIns:evening:2026-03-10T20:00+00:00",
                              .title = "5 tasks left today",
                              .body = "Still to do: A, B, C and 2 more",
                              .source = FeatureSource{"evening"},
                              .feature = "checkIns",
                              .at = utc({2026, 3, 10}, 20)}));
  // From 11 March 2026 to the countdown's end on 1 July 2027 is 477 days, but the number is capped
  // at the countdown's length. That is 274, one more than the 273 days between its two dates.
  EXPECT_EQ(alerts[1], (Alert{.id = "checkIns:morning:2026-03-11T08:00+00:00",
                              .title = "Plan your day",
                              .body = "5 tasks today · 274 days left",
                              .source = FeatureSource{"morning"},
                              .feature = "checkIns",
                              .at = utc({2026, 3, 11}, 8)}));
}

TEST_F(CheckInsTest, OneTimeForBothGivesTwoAlertsAtOneInstantMorningFirst) {
  times("20:00", "20:00");
  const auto alerts = checkins::alerts(snapshot, at(utc({2026, 3, 10}, 10)));
  // At least two, not exactly two, because tomorrow's pair follows in the same list.
  ASSERT_GE(alerts.size(), 2u);
  // The instants are equal, so only the kind in the id keeps the two alerts apart.
  EXPECT_EQ(alerts[0].id, "checkIns:morning:2026-03-10T20:00+00:00");
  EXPECT_EQ(alerts[1].id, "checkIns:evening:2026-03-10T20:00+00:00");
  EXPECT_EQ(alerts[0].at, alerts[1].at);
  EXPECT_EQ(alerts[0].source, AlertSource{FeatureSource{"morning"}});
  EXPECT_EQ(alerts[1].source, AlertSource{FeatureSource{"evening"}});
}

TEST_F(CheckInsTest, AnAlertInASkippedHourIsStampedAfterTheGap) {
  use_zone(kBerlin);
  times("02:30", "20:00");
  const auto alerts = checkins::alerts(snapshot, at(utc({2026, 3, 28}, 11)));
  const auto morning = find(alerts, "checkIns:morning:2026-03-29T03:00+02:00");
  // Ends the test before the optional is read below, and prints the ids that were listed instead.
  ASSERT_TRUE(morning) << ::testing::PrintToString(ids(alerts));
  // 03:00+02:00 is 01:00 UTC, the very instant the clocks jump.
  EXPECT_EQ(morning->at, utc({2026, 3, 29}, 1));
}

TEST_F(CheckInsTest, TheEveningListsTheTasksStillUndone) {
  // The title counts all the undone tasks while the body names at most three, so "and N more"
  // first appears with four left. A single task takes the singular. Ticks for names not on the
  // list, like X, and repeated ticks do not change the count.
  const struct {
    const char* name;
    std::vector<std::string> done;  // on the evening's day
    std::optional<std::pair<std::string, std::string>> text;  // none: no alert
  } cases[] = {
      {"none done", {}, {{"5 tasks left today", "Still to do: A, B, C and 2 more"}}},
      {"four left", {"E"}, {{"4 tasks left today", "Still to do: A, B, C and 1 more"}}},
      {"exactly three", {"D", "E"}, {{"3 tasks left today", "Still to do: A, B, C"}}},
      {"the last three", {"B", "A"}, {{"3 tasks left today", "Still to do: C, D, E"}}},
      {"two", {"A", "C", "E"}, {{"2 tasks left today", "Still to do: B, D"}}},
      {"one", {"A", "B", "D", "E"}, {{"1 task left today", "Still to do: C"}}},
      {"subtasks only", {"A › outline", "C", "D", "E"},
       {{"2 tasks left today", "Still to do: A, B"}}},
      {"all done", {"A", "B", "C", "D", "E"}, std::nullopt},
      {"all done, with repeats and others", {"E", "A", "B", "X", "C", "D", "A"}, std::nullopt},
  };
  times("", "20:00");
  for (const auto& c : cases) {
    // Only the 10th has an entry, so the evening of the 11th is listed with all five tasks still
    // open. That is why the alert is looked up by its id and not by its position.
    log({{"2026-03-10", c.done}});
    const auto evening = find(checkins::alerts(snapshot, at(utc({2026, 3, 10}, 12))),
                              "checkIns:evening:2026-03-10T20:00+00:00");
    // Checks both ways: a missing alert fails, and so does one that should not be there. The
    // assertion leaves the whole test, so later rows are not run after a mismatch.
    ASSERT_EQ(evening.has_value(), c.text.has_value()) << c.name;
    // Reached without an alert only where none was expected, and then there is no text to compare.
    if (!evening) continue;
    EXPECT_EQ(evening->title, c.text->first) << c.name;
    EXPECT_EQ(evening->body, c.text->second) << c.name;
    EXPECT_EQ(evening->source, AlertSource{FeatureSource{"evening"}}) << c.name;
  }
}

TEST_F(CheckInsTest, NoEveningAlertWithoutHabitsToDo) {
  // Captures the snapshot by reference and lists afresh at each call, so every check below sees
  // the edits made just before it.
  const auto evenings = [&] {
    std::vector<std::string> out;
    for (const auto& a : checkins::alerts(snapshot, at(utc({2026, 3, 10}, 12)))) {
      if (a.id.starts_with("checkIns:evening:")) out.push_back(a.id);
    }
    return out;
  };
  const std::string today = "checkIns:evening:2026-03-10T20:00+00:00";
  const std::string tomorrow = "checkIns:evening:2026-03-11T20:00+00:00";
  // The starting point: both evenings are listed, so an evening missing further down is due to the
  // change made there.
  ASSERT_EQ(evenings(), (std::vector<std::string>{today, tomorrow}));

  // The list starts tomorrow, or ended today.
  snapshot.settings.habits.start_date = "2026-03-11";
  // The list's dates are compared with each evening's own day, not with today: the 10th lies
  // before the start, while the 11th is the first day and counts.
  EXPECT_EQ(evenings(), (std::vector<std::string>{tomorrow}));
  snapshot.settings.habits.start_date = "2026-01-01";
  snapshot.settings.habits.end_date = "2026-03-10";
  EXPECT_EQ(evenings(), (std::vector<std::string>{today}));
  // Put back before the next step, so that the missing tasks alone explain the empty result.
  snapshot.settings.habits.end_date = "";

  // A list without tasks.
  snapshot.settings.habits.tasks.clear();
  EXPECT_EQ(evenings(), std::vector<std::string>{});
  snapshot.settings.habits.tasks = {"A"};

  // The habits module off: no evening, the morning stays.
  snapshot.preferences.features.habits = false;
  EXPECT_EQ(evenings(), std::vector<std::string>{});
  // The morning draws on the countdown as well, so it does not depend on the habits module.
  EXPECT_TRUE(find(checkins::alerts(snapshot, at(utc({2026, 3, 10}, 12))),
                   "checkIns:morning:2026-03-11T08:00+00:00"));
}

TEST_F(CheckInsTest, TheMorningSumsUpTheDayAhead) {
  // The defaults describe a day with both parts, and a row names only what it changes. Designated
  // initializers must follow the order of these members, so a new one has to be placed with that
  // in mind.
  struct Case {
    const char* name;
    time::Date date;
    const char* body;
    bool habits = true;
    bool countdown = true;
    const char* list_start = "2026-01-01";
    const char* list_end = "";
    std::vector<std::string> tasks = {"A", "B", "C", "D"};
    const char* countdown_start = "2026-10-01";
    const char* countdown_end = "2027-07-01";
  };
  // The body joins the parts that apply with a dot, and falls back to a fixed sentence when
  // neither does. The days run to the end date: 19 June to 1 July is 12, 30 June gives 1, and on 1
  // July itself the part is gone. An end before the start, an unreadable date or a missing start
  // also drops the countdown part but keeps the tasks.
  const Case cases[] = {
      {.name = "both parts", .date = {2027, 6, 19}, .body = "4 tasks today · 12 days left"},
      {.name = "habits off",
       .date = {2027, 6, 19},
       .body = "12 days left",
       .habits = false},
      {.name = "countdown off",
       .date = {2027, 6, 19},
       .body = "4 tasks today",
       .countdown = false},
      {.name = "both off",
       .date = {2027, 6, 19},
       .body = "Take a minute to plan the day ahead.",
       .habits = false,
       .countdown = false},
      // The countdown's days: its last day, its end and after, and capped at its length.
      {.name = "the last day", .date = {2027, 6, 30}, .body = "4 tasks today · 1 day left"},
      {.name = "the end date", .date = {2027, 7, 1}, .body = "4 tasks today"},
      {.name = "after the end", .date = {2027, 7, 2}, .body = "4 tasks today"},
      {.name = "the start date", .date = {2026, 10, 1}, .body = "4 tasks today · 273 days left"},
      {.name = "the day before the start",
       .date = {2026, 9, 30},
       .body = "4 tasks today · 274 days left"},
      {.name = "long before the start",
       .date = {2026, 3, 11},
       .body = "4 tasks today · 274 days left"},
      {.name = "ending before it starts",
       .date = {2027, 6, 1},
       .body = "4 tasks today",
       .countdown_start = "2027-08-01"},
      {.name = "unreadable countdown end",
       .date = {2027, 6, 19},
       .body = "4 tasks today",
       .countdown_end = "2027-07-32"},
      {.name = "no countdown start",
       .date = {2027, 6, 19},
       .body = "4 tasks today",
       .countdown_start = ""},
      // The habit list's part: its task count within its dates.
      {.name = "one task",
       .date = {2027, 6, 19},
       .body = "1 task today · 12 days left",
       .tasks = {"A"}},
      {.name = "no tasks", .date = {2027, 6, 19}, .body = "12 days left", .tasks = {}},
      {.name = "before the list starts",
       .date = {2027, 6, 19},
       .body = "12 days left",
       .list_start = "2027-06-20"},
      {.name = "the list's first day",
       .date = {2027, 6, 19},
       .body = "4 tasks today · 12 days left",
       .list_start = "2027-06-19"},
      {.name = "the list's last day",
       .date = {2027, 6, 19},
       .body = "4 tasks today · 12 days left",
       .list_end = "2027-06-19"},
      {.name = "after the list ends",
       .date = {2027, 6, 19},
       .body = "12 days left",
       .list_end = "2027-06-18"},
      {.name = "before the list, countdown unreadable",
       .date = {2027, 6, 19},
       .body = "Take a minute to plan the day ahead.",
       .list_start = "2027-06-20",
       .countdown_end = "soon"},
  };
  // With the evening off, the list holds nothing but mornings.
  times("08:00", "");
  for (const auto& c : cases) {
    // The rows share one snapshot, so every field a row can vary is written again here, defaults
    // included.
    auto& features = snapshot.preferences.features;
    features.habits = c.habits;
    features.countdown = c.countdown;
    snapshot.settings.habits.start_date = c.list_start;
    snapshot.settings.habits.end_date = c.list_end;
    snapshot.settings.habits.tasks = c.tasks;
    snapshot.settings.countdown.start_date = c.countdown_start;
    snapshot.settings.countdown.end_date = c.countdown_end;
    // From midday the day before, the only morning ahead is the one asked about.
    const auto alerts =
        checkins::alerts(snapshot, at(utc(time::add_days(c.date, -1), 12)));
    // At noon that day's 08:00 has passed, and the morning after c.date is beyond tomorrow, so
    // exactly one is left.
    ASSERT_EQ(alerts.size(), 1u) << c.name;
    EXPECT_EQ(alerts[0].id, "checkIns:morning:" + time::format_date(c.date) + "T08:00+00:00")
        << c.name;
    EXPECT_EQ(alerts[0].title, "Plan your day") << c.name;
    EXPECT_EQ(alerts[0].body, c.body) << c.name;
    EXPECT_EQ(alerts[0].source, AlertSource{FeatureSource{"morning"}}) << c.name;
  }
}

TEST_F(CheckInsTest, TheMorningCountsDaysByTheLocalDate) {
  // 22:00 in New York on 30 June 2027 is already 1 July in UTC.
  use_zone("America/New_York");
  // 12:00 UTC is 08:00 in New York, so today's 22:00 is still ahead and is listed along with
  // tomorrow's.
  times("22:00", "");
  const auto alerts = checkins::alerts(snapshot, at(utc({2027, 6, 30}, 12)));
  EXPECT_EQ(ids(alerts), (std::vector<std::string>{"checkIns:morning:2027-06-30T22:00-04:00",
                                                   "checkIns:morning:2027-07-01T22:00-04:00"}));
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].at, utc({2027, 7, 1}, 2));
  // Counted from the local 30 June there is one day to the end date. Counting from the UTC date, 1
  // July, would leave none and drop the part.
  EXPECT_EQ(alerts[0].body, "5 tasks today · 1 day left");
  // The local date is now the end date itself, so only the tasks remain.
  EXPECT_EQ(alerts[1].body, "5 tasks today");
}

TEST_F(CheckInsTest, EqualInputsGiveEqualLists) {
  use_zone(kBerlin);
  times("02:30", "20:00");
  const auto now = at(utc({2026, 10, 24}, 10));
  // Compares whole alerts, not just ids. The range includes Berlin's repeated 02:30, where a local
  // time alone stands for two instants.
  EXPECT_EQ(checkins::alerts(snapshot, now), checkins::alerts(snapshot, now));
}

// ---- Currentness ----------------------------------------------------------------------------

class CheckInsCurrentTest : public CheckInsTest {
 protected:
  // The order matters: the zone, the times and the log must be in place before the list is made,
  // because the tests compare later snapshots against these alerts.
  CheckInsCurrentTest() {
    use_zone(kBerlin);
    times("02:30", "20:00");  // tomorrow's 02:30 is skipped: 03:00
    // Leaves only E open on the 28th, so one more tick is enough to empty that evening.
    log({{"2026-03-28", {"A", "B", "C", "D"}}});
    listed = checkins::alerts(snapshot, at(utc({2026, 3, 28}, 11)));
  }

  // No instant is passed in: whether an alert is current is judged from the alert and the snapshot
  // alone.
  bool current(const Alert& alert) const {
    return features::is_current(alert, snapshot, features::producers());
  }

  // The listed alerts, by id, that are current for the snapshot as it is now.
  std::vector<std::string> current_ids() const {
    // Goes through the alerts listed at the start, not a fresh list, so an alert that a change has
    // moved shows up as missing rather than under its new id.
    std::vector<std::string> out;
    for (const auto& a : listed) {
      if (current(a)) out.push_back(a.id);
    }
    return out;
  }

  // Written out rather than taken from `listed`, so that a wrong id in the list cannot also become
  // the expected value.
  static constexpr char kToday[] = "checkIns:evening:2026-03-28T20:00+01:00";
  static constexpr char kMorning[] = "checkIns:morning:2026-03-29T03:00+02:00";
  static constexpr char kTomorrow[] = "checkIns:evening:2026-03-29T20:00+02:00";

  std::vector<Alert> listed;  // from noon on the day before clocks go forward
};

TEST_F(CheckInsCurrentTest, EveryListedCheckInIsCurrentForTheSameData) {
  ASSERT_EQ(ids(listed), (std::vector<std::string>{kToday, kMorning, kTomorrow}));
  EXPECT_EQ(listed[0].title, "1 task left today");
  EXPECT_EQ(current_ids(), (std::vector<std::string>{kToday, kMorning, kTomorrow}));
  // A set with only the check-ins producer gives the same answer, so the result does not hinge on
  // the other producers.
  const Producers alone = {std::make_shared<CheckIns>()};
  for (const auto& a : listed) EXPECT_TRUE(features::is_current(a, snapshot, alone)) << a.id;
}

TEST_F(CheckInsCurrentTest, ARepeatedTimeIsCurrentAtItsFirstOccurrence) {
  // Noon in Berlin on the day before the clocks go back. The morning is 02:30+02:00, which is
  // 00:30 UTC; the second 02:30, an hour later, has a different offset and so would have a
  // different id.
  const auto alerts = checkins::alerts(snapshot, at(utc({2026, 10, 24}, 10)));
  const auto morning = find(alerts, "checkIns:morning:2026-10-25T02:30+02:00");
  ASSERT_TRUE(morning) << ::testing::PrintToString(ids(alerts));
  EXPECT_TRUE(current(*morning));
  for (const auto& a : alerts) EXPECT_TRUE(current(a)) << a.id;
}

TEST_F(CheckInsCurrentTest, ChangesThatMoveOrEmptyACheckInDropIt) {
  // Lambdas without captures convert to plain function pointers, so a change can touch only the
  // snapshot it is given. With the morning at 03:01 the gap no longer decides the time: the stamp
  // becomes 03:01 and the alert for 03:00 is dropped. Ticking the last task empties only that
  // day's evening, so tomorrow's stays.
  const struct {
    const char* name;
    void (*change)(contracts::Snapshot&);
    std::vector<std::string> still_current;
  } cases[] = {
      {"check-ins off",
       [](contracts::Snapshot& s) { s.preferences.features.check_ins.enabled = false; },
       {}},
      {"evening moved",
       [](contracts::Snapshot& s) { s.preferences.features.check_ins.evening_time = "20:30"; },
       {kMorning}},
      {"evening off",
       [](contracts::Snapshot& s) { s.preferences.features.check_ins.evening_time = ""; },
       {kMorning}},
      {"morning moved out of the gap",
       [](contracts::Snapshot& s) { s.preferences.features.check_ins.morning_time = "03:01"; },
       {kToday, kTomorrow}},
      {"last task ticked",
       [](contracts::Snapshot& s) {
         // Replaces the day's entry instead of adding to it, so the four tasks already ticked have
         // to be listed again with E.
         s.daily_log.insert_or_assign(std::string("2026-03-28"),
                                      std::vector<std::string>{"A", "B", "C", "D", "E"});
       },
       {kMorning, kTomorrow}},
      {"habits module off",
       [](contracts::Snapshot& s) { s.preferences.features.habits = false; },
       {kMorning}},
      {"the list ended yesterday",
       [](contracts::Snapshot& s) { s.settings.habits.end_date = "2026-03-27"; },
       {kMorning}},
  };
  const contracts::Snapshot original = snapshot;
  for (const auto& c : cases) {
    // Each change starts from the fixture's data; without this the edits would pile up from row to
    // row.
    snapshot = original;
    c.change(snapshot);
    EXPECT_EQ(current_ids(), c.still_current) << c.name;
  }
}

TEST_F(CheckInsCurrentTest, ChangesElsewhereKeepEveryCheckInCurrent) {
  // None of these reaches the instant or the day of a listed check-in: the ticks are for the 27th,
  // while the evenings fall on the 28th and 29th. In the gap, 02:30 and 02:45 both come out at
  // 03:00+02:00, the same as an explicit 03:00.
  const struct {
    const char* name;
    void (*change)(contracts::Snapshot&);
  } cases[] = {
      {"chime quiet hours",
       [](contracts::Snapshot& s) { s.preferences.features.hourly_chime.quiet_start = "21:00"; }},
      {"countdown title", [](contracts::Snapshot& s) { s.settings.countdown.title = "Other"; }},
      {"sleep settings", [](contracts::Snapshot& s) { s.settings.sleep.awake_hours = 15.0; }},
      {"another day ticked",
       [](contracts::Snapshot& s) {
         s.daily_log.insert_or_assign(std::string("2026-03-27"), std::vector<std::string>{"E"});
       }},
      // Still in the gap, or at its end: the same instant, the same id.
      {"morning moved within the gap",
       [](contracts::Snapshot& s) { s.preferences.features.check_ins.morning_time = "02:45"; }},
      {"morning moved to the gap's end",
       [](contracts::Snapshot& s) { s.preferences.features.check_ins.morning_time = "03:00"; }},
  };
  const contracts::Snapshot original = snapshot;
  for (const auto& c : cases) {
    snapshot = original;
    c.change(snapshot);
    EXPECT_EQ(current_ids(), (std::vector<std::string>{kToday, kMorning, kTomorrow})) << c.name;
  }
}

}  // namespace
}  // namespace orvane::features::checkins
