// The radar's pure core: where a local day starts, the window of days a refresh reads and a
// selection keeps, the cache key, the selection and its order, the status-item label, title
// shortening and the "Due tomorrow" alerts. Zones with daylight saving and one whose midnight
// is skipped, so every bound is a local day boundary and never a multiple of 24 hours.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "features/radar/day_start.hpp"
#include "features/radar/select.hpp"
#include "support/zone.hpp"

namespace orvane::features::radar {
namespace {

using support::ScopedZone;

// These are fixed lengths of time. A local day may be longer or shorter than kDay: 25 October 2026
// in Berlin lasts 25 hours. Use kDay for UTC arithmetic, or for local days known to have no clock
// change.
constexpr std::int64_t kMinute = time::kMinuteMs;
constexpr std::int64_t kHour = time::kHourMs;
constexpr std::int64_t kDay = time::kDayMs;

// Clocks go forward 02:00 -> 03:00 on 29 March 2026 and back 03:00 -> 02:00 on 25 October.
constexpr char kBerlin[] = "Europe/Berlin";
// UTC-3, summer UTC-2 from the first Sunday of September at 00:00 (6 September 2026: 00:00
// jumps to 01:00) to the first Sunday of April at 00:00 (5 April 2026: 00:00 falls back to
// 23:00 of the day before, so that day's 00:00 comes once, an hour later).
constexpr char kNoMidnight[] = "XST3XDT,M9.1.0/0,M4.1.0/0";
// As above, but summer ends at 01:00, so 00:00 of 5 April 2026 comes twice.
constexpr char kTwoMidnights[] = "YST3YDT,M9.1.0/0,M4.1.0/1";
// Summer three and four hours ahead: on 6 September 2026 00:00 jumps to 03:00 and to 04:00.
constexpr char kThreeHourJump[] = "AAA3BBB0,M9.1.0/0,M4.1.0/0";
// In these rules the number after a name counts hours west of UTC, so AAA4 is UTC-4 and BBB0 is
// UTC. Midnight standard time on 6 September is 04:00 UTC, at which the clock already shows 04:00.
constexpr char kFourHourJump[] = "AAA4BBB0,M9.1.0/0,M4.1.0/0";
// Skipped 30 December 2011 entirely.
constexpr char kApia[] = "Pacific/Apia";

// Unix ms of a UTC date and time.
std::int64_t utc(time::Date date, int hour, int minute = 0, std::int64_t ms = 0) {
  // Plain arithmetic that never consults the zone, so expected values do not depend on the code
  // under test. The parts are not range-checked, and ms can carry seconds, as in 59'999 for 59.999
  // seconds.
  return time::days_from_civil(date) * kDay + hour * kHour + minute * kMinute + ms;
}
// Berlin wall-clock readings in winter (UTC+1) and summer (UTC+2) time.
std::int64_t cet(time::Date date, int hour, int minute = 0) {
  // The subtraction may cross into the day before: 00:00 on 25 March is 23:00 UTC on 24 March.
  // Nothing checks the season, so the caller must choose between cet and cest by the date.
  return utc(date, hour, minute) - kHour;
}
std::int64_t cest(time::Date date, int hour, int minute = 0) {
  // For dates in summer time, which in 2026 runs from 29 March to 25 October. 00:30 on 30 March,
  // for instance, is 22:30 UTC on 29 March.
  return utc(date, hour, minute) - 2 * kHour;
}

// The conversion uses the zone in force at the moment of the call, so a test that switches zones
// must do so first. If there were no local time to give, value() would throw and fail the test.
time::LocalTime at(std::int64_t ms) { return time::local_time(ms).value(); }

// The id comes from the date alone, so two events at the same instant share one. Tests that must
// tell such twins apart overwrite the id afterwards.
RadarItem event(std::string title, std::int64_t date, std::optional<std::int64_t> end = {},
                std::string source = "Work") {
  return {.id = "e:" + std::to_string(date), .title = std::move(title), .date = date,
          .end = end, .all_day = false, .source = std::move(source), .kind = Kind::event};
}
RadarItem all_day(std::string title, std::int64_t date, std::optional<std::int64_t> end = {}) {
  RadarItem item = event(std::move(title), date, end);
  item.all_day = true;
  return item;
}
RadarItem reminder(std::string title, std::int64_t date, std::string source = "Inbox") {
  return {.id = "r:" + std::to_string(date), .title = std::move(title), .date = date,
          .end = std::nullopt, .all_day = false, .source = std::move(source),
          .kind = Kind::reminder};
}

// Keeps the order of the items, so comparing titles checks the sorting as well as the filtering.
std::vector<std::string> titles(const std::vector<RadarItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.title);
  return out;
}

// Sets both day counts so that expected bounds can be worked out by hand. Everything else keeps
// its default: no calendar or list filter, and reminders included.
contracts::RadarConfig week_and_three_days_back() {
  contracts::RadarConfig settings;
  settings.days_ahead = 7;
  settings.overdue_days_back = 3;
  return settings;
}

// ---- Start of a local day -----------------------------------------------------------------

TEST(RadarStartMs, IsTheFirstOfMidnightToThreeOClockThatTheLocalClockShows) {
  struct Case {
    const char* zone;
    time::Date date;
    std::int64_t expected;
    const char* why;
  };
  // Each expected value is the UTC instant of the first hour shown. Berlin's 30 March starts at
  // UTC+2, hence 22:00 the evening before. In kNoMidnight, 6 September begins at 03:00 UTC, when
  // the clock jumps to 01:00. When none of 00:00 to 03:00 is shown, the answer falls back to
  // midnight UTC of that date, as for the four-hour jump and the day Apia skipped.
  const Case cases[] = {
      {kBerlin, {2026, 3, 10}, utc({2026, 3, 9}, 23), "winter midnight"},
      {kBerlin, {2026, 3, 29}, utc({2026, 3, 28}, 23), "the spring change comes at 02:00"},
      {kBerlin, {2026, 3, 30}, utc({2026, 3, 29}, 22), "first summer midnight"},
      {kBerlin, {2026, 10, 25}, utc({2026, 10, 24}, 22), "the autumn change comes at 03:00"},
      {kBerlin, {2026, 10, 26}, utc({2026, 10, 25}, 23), "first winter midnight"},
      {kNoMidnight, {2026, 9, 5}, utc({2026, 9, 5}, 3), "the day before the jump"},
      {kNoMidnight, {2026, 9, 6}, utc({2026, 9, 6}, 3), "00:00 is skipped: 01:00 summer time"},
      {kNoMidnight, {2026, 9, 7}, utc({2026, 9, 7}, 2), "summer midnight"},
      {kNoMidnight, {2026, 4, 5}, utc({2026, 4, 5}, 3), "00:00 shown once, after the fall back"},
      {kTwoMidnights, {2026, 4, 5}, utc({2026, 4, 5}, 2), "00:00 shown twice: the earlier"},
      {kThreeHourJump, {2026, 9, 6}, utc({2026, 9, 6}, 3), "00:00 to 02:59 skipped: 03:00"},
      {kFourHourJump, {2026, 9, 6}, utc({2026, 9, 6}, 0), "00:00 to 03:59 skipped: UTC midnight"},
      {kApia, {2011, 12, 30}, utc({2011, 12, 30}, 0), "a skipped day: UTC midnight"},
      {kApia, {2011, 12, 31}, utc({2011, 12, 30}, 10), "the day after the skipped one"},
  };
  for (const auto& c : cases) {
    // The zone has to be set before start_ms runs and stay set until it returns, because the same
    // date gives a different instant in each zone.
    ScopedZone zone(c.zone);
    EXPECT_EQ(start_ms(c.date), c.expected)
        << c.zone << " " << time::format_date(c.date) << ": " << c.why;
  }
}

// ---- Window, query and cache key ----------------------------------------------------------

class RadarTest : public support::ZoneTest {
 protected:
  // Berlin is the zone each test starts in. A test that needs another calls use_zone before it
  // builds any local time with at().
  RadarTest() : support::ZoneTest(kBerlin) {}
};

TEST_F(RadarTest, TheWindowRunsFromLocalDayStartsAcrossADaylightSavingChange) {
  // Wednesday 25 March 2026, noon; the clocks go forward on Sunday, inside the window.
  const auto now = at(cet({2026, 3, 25}, 12));
  const Window w = window_of(week_and_three_days_back(), now);
  EXPECT_EQ(w.today, (time::Date{2026, 3, 25}));
  EXPECT_EQ(w.today_start, utc({2026, 3, 24}, 23));
  // Seven is added to the date, not to the instant: 25 March becomes 1 April, whose 00:00 at UTC+2
  // is 22:00 UTC. Adding 168 hours to today_start would give 23:00 UTC, an hour too late.
  EXPECT_EQ(w.window_end, utc({2026, 3, 31}, 22)) << "1 April 00:00 summer time, not 7 x 24 h on";
  EXPECT_EQ(w.overdue_start, utc({2026, 3, 21}, 23));
}

// One day ahead means up to the start of tomorrow: 22:00 UTC on the 24th to 23:00 UTC on the 25th.
// With zero days back, the overdue bound falls on today's start, so the overdue range is empty.
TEST_F(RadarTest, TheWindowOfTheAutumnChangeDayIsTwentyFiveHoursLong) {
  contracts::RadarConfig settings;
  settings.days_ahead = 1;
  settings.overdue_days_back = 0;
  const Window w = window_of(settings, at(cet({2026, 10, 25}, 10)));
  EXPECT_EQ(w.today_start, utc({2026, 10, 24}, 22));
  EXPECT_EQ(w.window_end, utc({2026, 10, 25}, 23));
  EXPECT_EQ(w.overdue_start, w.today_start);
}

TEST_F(RadarTest, WindowBoundsOnTheDayWithoutAMidnightStartAtOneOClock) {
  use_zone(kNoMidnight);
  contracts::RadarConfig settings;
  settings.days_ahead = 3;
  settings.overdue_days_back = 3;
  // 3 September ends its window at the start of 6 September; 9 September reaches back to it.
  const Window before = window_of(settings, at(utc({2026, 9, 3}, 15)));
  // 3 September plus three days is the 6th, which has no 00:00. Both this bound and the overdue
  // bound below must land on the same instant, 03:00 UTC, or items near it would be treated
  // differently depending on the side from which the day is reached.
  EXPECT_EQ(before.window_end, utc({2026, 9, 6}, 3));
  const Window after = window_of(settings, at(utc({2026, 9, 9}, 14)));
  EXPECT_EQ(after.overdue_start, utc({2026, 9, 6}, 3));
  // By 9 September summer time holds, so midnight is at UTC-2 and the day starts at 02:00 UTC, an
  // hour earlier on the UTC clock than before the change.
  EXPECT_EQ(after.today_start, utc({2026, 9, 9}, 2));
}

// The reminder lists are passed on even with reminders switched off. The keywords are set but find
// no place in the query, because they are applied later to the cached items.
TEST_F(RadarTest, TheQueryCarriesTheListsTheSwitchAndTheWindow) {
  auto settings = week_and_three_days_back();
  settings.calendars = {"Work", "Home"};
  settings.reminder_lists = {"Errands"};
  settings.include_reminders = false;
  settings.keywords = {"exam"};
  const auto q = query_of(settings, at(cet({2026, 3, 25}, 12)));
  EXPECT_EQ(q, (native::Query{.calendars = {"Work", "Home"},
                              .reminder_lists = {"Errands"},
                              .today_start = utc({2026, 3, 24}, 23),
                              .window_end = utc({2026, 3, 31}, 22),
                              .overdue_start = utc({2026, 3, 21}, 23),
                              .include_reminders = false}));
}

// The key is an array without names, so position carries the meaning: calendars, reminder lists,
// the reminders switch, days ahead, days back, local date. Titles are escaped like any JSON
// string, which keeps a quote in a title from changing the structure.
TEST_F(RadarTest, TheCacheKeyIsTheFetchedSettingsAndTheLocalDateAsCompactJson) {
  auto settings = week_and_three_days_back();
  settings.calendars = {"Work", "Say \"hi\""};
  // 00:30 local on 25 March is still 24 March in UTC: the key takes the local date.
  EXPECT_EQ(fetch_key(settings, at(cet({2026, 3, 25}, 0, 30))),
            R"([["Work","Say \"hi\""],[],true,7,3,"2026-03-25"])");
  EXPECT_EQ(fetch_key(contracts::RadarConfig{}, at(cet({2026, 1, 2}, 9))),
            R"([[],[],true,60,14,"2026-01-02"])");
}

TEST_F(RadarTest, OnlyTheFetchedSettingsAndLocalMidnightChangeTheCacheKey) {
  const auto base = week_and_three_days_back();
  const auto now = at(cet({2026, 3, 25}, 12));
  const std::string key = fetch_key(base, now);

  // These four settings do not affect what is fetched. If they entered the key, editing a keyword
  // would discard a cache that could still answer.
  auto other = base;
  other.keywords = {"exam"};
  other.enabled = false;
  other.due_alerts = false;
  other.alert_time = "18:00";
  EXPECT_EQ(fetch_key(other, now), key) << "selection-only settings fetch nothing";

  // Each row changes one fetched setting to a value the base does not have, such as 8 days against
  // 7. The lambdas capture nothing, which lets them convert to plain function pointers.
  const std::pair<const char*, void (*)(contracts::RadarConfig&)> changes[] = {
      {"calendars", [](contracts::RadarConfig& s) { s.calendars = {"Work"}; }},
      {"reminderLists", [](contracts::RadarConfig& s) { s.reminder_lists = {"Inbox"}; }},
      {"includeReminders", [](contracts::RadarConfig& s) { s.include_reminders = false; }},
      {"daysAhead", [](contracts::RadarConfig& s) { s.days_ahead = 8; }},
      {"overdueDaysBack", [](contracts::RadarConfig& s) { s.overdue_days_back = 4; }},
  };
  for (const auto& [name, change] : changes) {
    // A fresh copy for each row keeps changes from adding up. With a shared one, a setting missing
    // from the key would go unnoticed after the first row.
    auto changed = base;
    change(changed);
    EXPECT_NE(fetch_key(changed, now), key) << name;
  }

  // Local midnight changes it; UTC midnight (01:00 local) does not.
  const std::int64_t midnight = cet({2026, 3, 26}, 0);
  // One millisecond separates this call from the next, and the key must change exactly between
  // them. The third check is at 00:00 UTC, 01:00 in Berlin, where a key built on the UTC date
  // would change instead.
  EXPECT_EQ(fetch_key(base, at(midnight - 1)), key);
  EXPECT_NE(fetch_key(base, at(midnight)), key);
  EXPECT_EQ(fetch_key(base, at(midnight + kHour)), fetch_key(base, at(midnight)));
}

// ---- Selection ----------------------------------------------------------------------------

TEST_F(RadarTest, SelectionKeepsExactlyTheItemsInsideTheirBounds) {
  // Now: Wednesday 25 March 2026, 12:00; seven days ahead, three back. The window ends at the
  // start of 1 April (summer time), overdue reminders reach back to the start of 22 March.
  const std::int64_t now = cet({2026, 3, 25}, 12);
  const std::int64_t today = utc({2026, 3, 24}, 23);
  const std::int64_t window_end = utc({2026, 3, 31}, 22);
  const std::int64_t overdue_start = utc({2026, 3, 21}, 23);
  struct Case {
    RadarItem item;
    bool passes;
    std::optional<std::int64_t> now = std::nullopt;  // another moment than `now`
  };
  // The rows sit on the bounds, mostly a millisecond or an equality apart. An event must start
  // before the window's end, while a reminder may fall exactly on it, and the overdue bound itself
  // is included. A timed event must end after now, and without an end it counts as over once it
  // begins. An all-day event is measured against today's start instead of now: ending exactly then
  // still passes, and without an end its date must be today or later.
  const Case cases[] = {
      {event("just inside the window", window_end - 1), true},
      {event("at the window's end", window_end), false},
      {event("1 April 00:30", window_end + 30 * kMinute), false},
      {reminder("reminder at the window's end", window_end), true},
      {reminder("reminder after the window", window_end + 1), false},
      {reminder("reminder at the overdue bound", overdue_start), true},
      {reminder("reminder before the overdue bound", overdue_start - 1), false},
      {reminder("reminder four days late", cet({2026, 3, 21}, 12)), false},
      {reminder("reminder three days late", cet({2026, 3, 22}, 12)), true},
      {event("ended a minute ago", now - kHour, now - kMinute), false},
      {event("ends now", now - kHour, now), false},
      {event("ends a millisecond from now", now - kHour, now + 1), true},
      {event("running for an hour", now - kHour, now + kHour), true},
      {event("no end, just begun", now - 1), false},
      {event("no end, begins now", now), false},
      {event("no end, still ahead", now + 1), true},
      {all_day("all-day today", today, today + kDay), true},
      {all_day("all-day today at 23:59", today, today + kDay), true, cet({2026, 3, 25}, 23, 59)},
      {all_day("all-day today without an end", today), true},
      {all_day("all-day yesterday ending at today's start", today - kDay, today), true},
      {all_day("all-day yesterday ending before today", today - kDay, today - 1), false},
      {all_day("all-day yesterday without an end", today - kDay), false},
      {event("yesterday's meeting", cet({2026, 3, 24}, 9), cet({2026, 3, 24}, 10)), false},
      {event("trip since Monday", cet({2026, 3, 23}, 8), cet({2026, 3, 27}, 18)), true},
  };
  const auto settings = week_and_three_days_back();
  for (const auto& c : cases) {
    // One item per call, so each verdict stands alone and a failure names the item. Rows with a
    // moment of their own use it in place of noon.
    const auto got = radar::select({c.item}, settings, at(c.now.value_or(now)));
    EXPECT_EQ(got.size(), c.passes ? 1u : 0u) << c.item.title;
  }
}

// The window ends at 23:00 UTC on the 25th, and "late" lies at 22:30 UTC. A window of 24 hours
// would end at 22:00 UTC and lose it, while "next day" at 23:30 UTC is outside either way.
TEST_F(RadarTest, TheAutumnChangeDaysLastHourIsInsideTheWindow) {
  contracts::RadarConfig settings;
  settings.days_ahead = 1;
  const auto now = at(cet({2026, 10, 25}, 10));
  // 23:30 local on the 25-hour day is 24.5 hours after its start.
  const auto got = radar::select({event("late", cet({2026, 10, 25}, 23, 30)),
                                  event("next day", cet({2026, 10, 26}, 0, 30))},
                                 settings, now);
  EXPECT_EQ(titles(got), std::vector<std::string>{"late"});
}

TEST_F(RadarTest, OnTheDayWithoutAMidnightOverdueRemindersReachBackToOneOClock) {
  use_zone(kNoMidnight);
  auto settings = week_and_three_days_back();
  const auto now = at(utc({2026, 9, 9}, 14));  // 12:00 summer time, three days on
  // The two reminders are one millisecond apart, on either side of 03:00 UTC. The first shows
  // 23:59:59.999 on 5 September, the second 01:00 on the 6th, the first instant of the earliest
  // day still kept.
  const auto got = radar::select(
      {reminder("5 Sep 23:59:59", utc({2026, 9, 6}, 2, 59, 59'999)),
       reminder("6 Sep 01:00", utc({2026, 9, 6}, 3))},
      settings, now);
  EXPECT_EQ(titles(got), std::vector<std::string>{"6 Sep 01:00"});
}

// An empty list means no filter, not "nothing". The reminder list called "Work" is there to show
// that the calendar filter leaves reminders alone, and the lower-case "work" that titles are
// compared with their case.
TEST_F(RadarTest, CalendarsFilterEventsAndListsFilterRemindersByExactTitle) {
  const std::int64_t soon = cet({2026, 3, 26}, 9);
  const std::vector<RadarItem> cache = {
      event("work event", soon, {}, "Work"),
      event("lower-case work event", soon, {}, "work"),
      event("home event", soon, {}, "Home"),
      event("untitled calendar", soon, {}, ""),
      reminder("errand", soon, "Errands"),
      reminder("inbox", soon, "Inbox"),
      reminder("work list", soon, "Work"),
  };
  struct Case {
    std::vector<std::string> calendars;
    std::vector<std::string> lists;
    bool reminders;
    std::vector<std::string> expected;
  };
  // All items share one date, so the expected titles are in byte order. In the last row the switch
  // wins over the list: "Errands" is named, yet no reminder comes through.
  const Case cases[] = {
      {{}, {}, true,
       {"errand", "home event", "inbox", "lower-case work event", "untitled calendar",
        "work event", "work list"}},
      {{"Work"}, {}, true, {"errand", "inbox", "work event", "work list"}},
      {{}, {"Errands"}, true,
       {"errand", "home event", "lower-case work event", "untitled calendar", "work event"}},
      {{"Work", "Home"}, {"Inbox", "Work"}, true,
       {"home event", "inbox", "work event", "work list"}},
      {{}, {}, false, {"home event", "lower-case work event", "untitled calendar", "work event"}},
      {{"Work"}, {"Errands"}, false, {"work event"}},
  };
  for (const auto& c : cases) {
    auto settings = week_and_three_days_back();
    settings.calendars = c.calendars;
    settings.reminder_lists = c.lists;
    settings.include_reminders = c.reminders;
    EXPECT_EQ(titles(radar::select(cache, settings, at(cet({2026, 3, 25}, 12)))), c.expected)
        << testing::PrintToString(c.calendars) << " " << testing::PrintToString(c.lists)
        << " reminders " << c.reminders;
  }
}

TEST_F(RadarTest, KeywordsAreTrimmedLowerCasedSubstringsOfEventTitlesOnly) {
  const std::int64_t soon = cet({2026, 3, 26}, 9);
  const std::vector<RadarItem> cache = {
      event("Final exam", soon),       event("Lunch", soon),
      event("EXAMINATION", soon),      event("Fête d'été", soon),
      reminder("Lunch", soon),         reminder("Buy milk", soon),
  };
  struct Case {
    std::vector<std::string> keywords;
    std::vector<std::string> expected;
  };
  // One matching keyword is enough. Trimming takes the no-break space too, and lower-casing
  // reaches beyond ASCII, since "ÉTÉ" finds "été". Both reminders appear in each row because
  // keywords do not apply to them. Keywords that are blank after trimming are ignored, so a list
  // of nothing but blanks filters nothing instead of matching nothing.
  const Case cases[] = {
      {{" Exam "}, {"Buy milk", "EXAMINATION", "Final exam", "Lunch"}},
      {{"\u00a0exam\t"}, {"Buy milk", "EXAMINATION", "Final exam", "Lunch"}},
      {{"ÉTÉ"}, {"Buy milk", "Fête d'été", "Lunch"}},
      {{"nothing", "LUNCH"}, {"Buy milk", "Lunch", "Lunch"}},
      {{"zzz"}, {"Buy milk", "Lunch"}},
      {{"  ", ""}, {"Buy milk", "EXAMINATION", "Final exam", "Fête d'été", "Lunch", "Lunch"}},
  };
  for (const auto& c : cases) {
    auto settings = week_and_three_days_back();
    settings.keywords = c.keywords;
    EXPECT_EQ(titles(radar::select(cache, settings, at(cet({2026, 3, 25}, 12)))), c.expected)
        << testing::PrintToString(c.keywords);
  }
}

TEST_F(RadarTest, RadarOrderIsDateThenTitleBytesThenKindThenCacheOrder) {
  const std::int64_t t = cet({2026, 3, 26}, 9);
  // The reminder "Alpha" is cached before the event of the same title and time, so the event comes
  // first only if the kind is compared. By bytes, capitals precede small letters, which puts
  // "Zulu" before "alpha".
  std::vector<RadarItem> cache = {
      reminder("Alpha", t),
      event("Alpha", t),
      event("alpha", t),
      event("Beta", t),
      event("\u00c9clair", t),  // bytes C3 89: after every ASCII letter
      event("Zulu", t),
      event("later", t + 1),
      event("Zebra", t - 1),
  };
  // Two events equal in date, title and kind: the system's before Google's, as cached.
  RadarItem system = event("Twin", t + 2);
  // Both twins would otherwise carry the same id. In alphabetical order "google" precedes
  // "system", so a sort that fell back on the id would reverse them and fail.
  system.id = "system";
  RadarItem google = event("Twin", t + 2);
  google.id = "google";
  cache.push_back(system);
  cache.push_back(google);

  const auto got = radar::select(cache, week_and_three_days_back(), at(cet({2026, 3, 25}, 12)));
  std::vector<std::string> order;
  for (const auto& i : got) {
    order.push_back(i.title + (i.kind == Kind::event ? "/event" : "/reminder") + "/" + i.id);
  }
  const std::string at_t = std::to_string(t);
  EXPECT_EQ(order, (std::vector<std::string>{
                       "Zebra/event/e:" + std::to_string(t - 1),
                       "Alpha/event/e:" + at_t,
                       "Alpha/reminder/r:" + at_t,
                       "Beta/event/e:" + at_t,
                       "Zulu/event/e:" + at_t,
                       "alpha/event/e:" + at_t,
                       "\u00c9clair/event/e:" + at_t,
                       "later/event/e:" + std::to_string(t + 1),
                       "Twin/event/system",
                       "Twin/event/google",
                   }));
}

TEST_F(RadarTest, ItemsEqualInDateTitleAndKindKeepTheCacheOrderHoweverMany) {
  // Enough of them, between others, that an unstable sort would mix them up.
  const std::int64_t t = cet({2026, 3, 26}, 9);
  std::vector<RadarItem> cache;
  std::vector<std::string> expected;
  for (int k = 0; k < 64; ++k) {
    RadarItem twin = event("Twin", t);
    twin.id = std::to_string(k);
    cache.push_back(twin);
    expected.push_back(twin.id);
    // 37 and 64 share no factor, so k * 37 % 64 takes each value from 0 to 63 once, in scattered
    // order: 0, 37, 10, 47 and so on. The fillers are thus unsorted in the cache, but all fall
    // after the twins at t, and the sort has to move nearly everything.
    cache.push_back(event("Other", t + 1 + (k * 37) % 64));
  }
  std::vector<std::string> got;
  const auto now = at(cet({2026, 3, 25}, 12));
  for (const auto& i : radar::select(cache, week_and_three_days_back(), now)) {
    // Only the twins matter here. Their ids count up in cache order, so the list must read 0 to
    // 63. As strings "10" sorts before "2", so ordering by id would also fail.
    if (i.title == "Twin") got.push_back(i.id);
  }
  EXPECT_EQ(got, expected);
}

// ---- Status-item label --------------------------------------------------------------------

TEST_F(RadarTest, TheLabelNamesTheFirstItemAndItsDistanceInLocalDays) {
  const std::int64_t wednesday_noon = cet({2026, 3, 25}, 12);
  struct Case {
    std::vector<RadarItem> cache;
    std::int64_t now;
    std::string expected;
  };
  // The title is cut to 18 characters, so "Quarterly planning" just fits and gains an ellipsis for
  // the lost word, while the title of exactly 18 stays whole. The distance is the difference
  // between local dates, not hours divided by 24: 22 March seen from the 25th is "3d late",
  // whatever the time of day.
  const Case cases[] = {
      {{event("Quarterly planning review", cet({2026, 3, 26}, 9))},
       wednesday_noon, "Quarterly planning\u2026 \u00b7 1d"},
      {{reminder("Tax", cet({2026, 3, 22}, 9))}, wednesday_noon, "Tax \u00b7 3d late"},
      {{event("Standup", cet({2026, 3, 25}, 15), cet({2026, 3, 25}, 15, 15))},
       wednesday_noon, "Standup \u00b7 today"},
      {{reminder("Call back", cet({2026, 3, 24}, 20))}, wednesday_noon, "Call back \u00b7 1d late"},
      {{reminder("Earlier today", cet({2026, 3, 25}, 0, 5))}, wednesday_noon,
       "Earlier today \u00b7 today"},
      {{event("Flight", cest({2026, 3, 31}, 23, 30))}, wednesday_noon, "Flight \u00b7 6d"},
      // Still running, though it began on an earlier day: today's, never late.
      {{event("Trip", cet({2026, 3, 23}, 8), cet({2026, 3, 27}, 18))}, wednesday_noon,
       "Trip \u00b7 today"},
      {{all_day("Conference", utc({2026, 3, 23}, 23), utc({2026, 3, 25}, 23))}, wednesday_noon,
       "Conference \u00b7 today"},
      // Radar order puts the older overdue reminder before the running trip.
      {{event("Trip", cet({2026, 3, 23}, 8), cet({2026, 3, 27}, 18)),
        reminder("Tax", cet({2026, 3, 22}, 9))},
       wednesday_noon, "Tax \u00b7 3d late"},
      // Ten minutes ahead, but tomorrow.
      {{event("Midnight call", cet({2026, 3, 26}, 0, 10))}, cet({2026, 3, 25}, 23, 50),
       "Midnight call \u00b7 1d"},
      // 25 hours ahead across the spring change, yet two calendar days.
      {{event("Brunch", cest({2026, 3, 30}, 0, 30))}, cet({2026, 3, 28}, 23, 30),
       "Brunch \u00b7 2d"},
      {{event("Eighteen chars!!!!", cet({2026, 3, 26}, 9))}, wednesday_noon,
       "Eighteen chars!!!! \u00b7 1d"},
      {{event("  Padded\t", cet({2026, 3, 26}, 9))}, wednesday_noon, "Padded \u00b7 1d"},
  };
  for (const auto& c : cases) {
    // The second argument says that a refresh has run. It has no effect on these rows, since each
    // selects at least one item.
    EXPECT_EQ(label(c.cache, true, week_and_three_days_back(), at(c.now)), c.expected)
        << c.cache.front().title;
  }
}

TEST_F(RadarTest, OnTheDayWithoutAMidnightTheLabelCountsLocalDates) {
  use_zone(kNoMidnight);
  // 01:30 on 6 September; 23:59:59 of 5 September was a second before 01:00.
  const auto now = at(utc({2026, 9, 6}, 4, 30));
  // The reminder is only an hour and a half old, yet belongs to the date before and is a day late.
  // The next one, a second later at 01:00, is already today's. Dividing elapsed time by 24 hours
  // would call both today's.
  EXPECT_EQ(label({reminder("Rent", utc({2026, 9, 6}, 2, 59, 59'000))}, true,
                  week_and_three_days_back(), now),
            "Rent \u00b7 1d late");
  EXPECT_EQ(label({reminder("Rent", utc({2026, 9, 6}, 3))}, true, week_and_three_days_back(),
                  now),
            "Rent \u00b7 today");
}

// The wording depends on the selection, not on the cache. A cached event that is long over gives
// the same text as an empty cache, and only the flag decides between "not known yet" and "known to
// be none".
TEST_F(RadarTest, WithNothingSelectedTheLabelSaysWhetherARefreshHasRun) {
  const auto now = at(cet({2026, 3, 25}, 12));
  const auto settings = week_and_three_days_back();
  EXPECT_EQ(label({}, false, settings, now), "Deadlines");
  EXPECT_EQ(label({}, true, settings, now), "No deadlines");
  // Cached, but outside the selection.
  const std::vector<RadarItem> stale = {event("Long gone", cet({2026, 3, 1}, 9))};
  EXPECT_EQ(label(stale, false, settings, now), "Deadlines");
  EXPECT_EQ(label(stale, true, settings, now), "No deadlines");
}

// ---- Shortening ---------------------------------------------------------------------------

TEST(RadarShorten, TrimsThenCutsToNCharactersAndAnEllipsis) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string expected;
  };
  // Cutting "Hello   world" at 8 leaves "Hello" and three spaces, which are trimmed again before
  // the ellipsis. An ellipsis appears only where something was cut: with a limit of 0, "abc"
  // becomes a bare ellipsis, but blank text becomes an empty string.
  const Case cases[] = {
      {"  Hello world  ", 5, "Hello\u2026"},
      {"  Hello world  ", 11, "Hello world"},
      {"Hello world", 10, "Hello worl\u2026"},
      {"Hello world", 6, "Hello\u2026"},  // the cut's trailing space goes
      {"Hello   world", 8, "Hello\u2026"},
      {"\u00a0\u3000Hi\u2003\n", 2, "Hi"},  // Unicode white space at both ends
      {"\u200bHi", 2, "\u200bH\u2026"},    // a zero-width space is no white space
      {"\u00dcn\u00efc\u00f6d\u00e9", 3, "\u00dcn\u00ef\u2026"},
      {"\U0001F600\U0001F600\U0001F600", 2, "\U0001F600\U0001F600\u2026"},
      {"\U0001F600\U0001F600", 2, "\U0001F600\U0001F600"},
      {"abc", 0, "\u2026"},
      {"", 3, ""},
      {"   ", 3, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shorten(c.text, c.n), c.expected) << testing::PrintToString(c.text) << " " << c.n;
  }
}

// ---- Due alerts ---------------------------------------------------------------------------

class RadarDueTest : public RadarTest {
 protected:
  // Runs after the base constructor has set the Berlin zone. These are starting values, and a test
  // may change settings before it calls alerts().
  RadarDueTest() {
    settings.alert_time = "18:00";
    settings.days_ahead = 7;
    settings.overdue_days_back = 3;
  }
  std::vector<Alert> alerts(const std::vector<RadarItem>& cache, std::int64_t now) {
    // Reads settings and the zone at the time of the call, so a test has to adjust both
    // beforehand.
    return due_alerts(cache, settings, at(now));
  }
  contracts::RadarConfig settings;
};

// Joins the instant and the title so that one comparison covers the number of alerts, their times
// and their order.
std::vector<std::string> described(const std::vector<Alert>& alerts) {
  std::vector<std::string> out;
  for (const auto& a : alerts) out.push_back(std::to_string(a.at) + " " + a.title);
  return out;
}

// Monday 23 March 2026 in Berlin (winter time).
constexpr time::Date kMonday{2026, 3, 23};
// These dates come before the change of 29 March, so the tests can use cet for them throughout.
constexpr time::Date kTuesday{2026, 3, 24};
constexpr time::Date kWednesday{2026, 3, 25};

TEST_F(RadarDueTest, OneItemDueTomorrowGivesOneAlertAtTheAlertTime) {
  const auto got = alerts({event("Dentist", cet(kTuesday, 10), cet(kTuesday, 11), "Home")},
                          cet(kMonday, 17));
  const std::int64_t monday_six = cet(kMonday, 18);
  const std::string ms = std::to_string(monday_six);
  // The id and the source are built from the alert's instant, not from the item, so an alert for
  // the same evening keeps its identity when the items behind it change.
  EXPECT_EQ(got, (std::vector<Alert>{{.id = "radar:due:" + ms,
                                      .title = "Due tomorrow: Dentist",
                                      .body = "Dentist \u00b7 Home",
                                      .source = FeatureSource{"due:" + ms},
                                      .feature = "radar",
                                      .at = monday_six}}));
}

TEST_F(RadarDueTest, TodaysAlertComesFirstAndOnlyAlertsStillAheadAreMade) {
  const std::vector<RadarItem> cache = {
      event("Dentist", cet(kTuesday, 10), cet(kTuesday, 11), "Home"),
      reminder("Review", cet(kWednesday, 9), "Work"),
  };
  // An alert belongs to the evening before the day it announces: Monday at 18:00 for Tuesday's
  // item, Tuesday at 18:00 for Wednesday's. Seen from Monday, both evenings are considered.
  const std::vector<std::string> both = {
      std::to_string(cet(kMonday, 18)) + " Due tomorrow: Dentist",
      std::to_string(cet(kTuesday, 18)) + " Due tomorrow: Review",
  };
  EXPECT_EQ(described(alerts(cache, cet(kMonday, 17))), both);
  // An alert is made only while its time is strictly later than now. One millisecond before 18:00
  // there are still two, and at 18:00 Monday's is gone.
  EXPECT_EQ(described(alerts(cache, cet(kMonday, 18) - 1)), both);
  // At 18:00 itself and after, only Tuesday's alert, for Wednesday.
  EXPECT_EQ(described(alerts(cache, cet(kMonday, 18))),
            std::vector<std::string>{both[1]});
  EXPECT_EQ(described(alerts(cache, cet(kMonday, 18, 30))),
            std::vector<std::string>{both[1]});
}

TEST_F(RadarDueTest, SeveralItemsNameTheFirstInRadarOrderAndListThree) {
  const std::vector<RadarItem> cache = {
      event("beta", cet(kTuesday, 11), {}, "Work"),
      reminder("Alpha", cet(kTuesday, 10), "Inbox"),
      event("Alpha", cet(kTuesday, 10), {}, "Home"),
      event("Zulu", cet(kTuesday, 9), {}, "Gym"),
  };
  const auto got = alerts(cache, cet(kMonday, 17));
  ASSERT_EQ(got.size(), 1u);
  // Four items are due: the title names the first and counts the other three, while the body stops
  // after three lines, so "beta" at 11:00 is counted but not listed. The two called "Alpha" tie on
  // time and title, and the event goes first.
  EXPECT_EQ(got[0].title, "Due tomorrow: Zulu (and 3 more)");
  EXPECT_EQ(got[0].body, "Zulu \u00b7 Gym\nAlpha \u00b7 Home\nAlpha \u00b7 Inbox");
}

TEST_F(RadarDueTest, TitlesAreShortenedToSixtyFiftyAndFortyCharacters) {
  const std::string long_title(70, 'x');
  const std::string sixty(60, 'x');
  const std::string fifty(50, 'x');
  const std::string forty(40, 'x');
  // A single item gets the longest cut in the title, 60 characters. With several, the cut drops to
  // 50 because " (and 1 more)" has to follow. Body lines are cut at 40 in both cases.
  const auto one = alerts({event(long_title, cet(kTuesday, 10), {}, "")}, cet(kMonday, 17));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].title, "Due tomorrow: " + sixty + "\u2026");
  // An empty source does not remove the separator, so the line ends with the dot and a space.
  EXPECT_EQ(one[0].body, forty + "\u2026 \u00b7 ");  // a calendar without a title

  const auto two = alerts({event(long_title, cet(kTuesday, 10)), event("Short", cet(kTuesday, 11))},
                          cet(kMonday, 17));
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].title, "Due tomorrow: " + fifty + "\u2026 (and 1 more)");
  EXPECT_EQ(two[0].body, forty + "\u2026 \u00b7 Work\nShort \u00b7 Work");
}

TEST_F(RadarDueTest, OnlyItemsOnTheLocalDayAfterTheAlertCount) {
  // The overdue reminder is within three days back and passes the selection, so what leaves it out
  // is that it is not on the day after an alert. Thursday's event would need Wednesday's alert,
  // which is beyond the two evenings considered on Monday.
  const std::vector<RadarItem> cache = {
      event("Monday night", cet(kMonday, 20)),
      reminder("Overdue", cet({2026, 3, 21}, 9)),
      event("Tuesday 23:30", cet(kTuesday, 23, 30)),
      event("Wednesday 00:30", cet(kWednesday, 0, 30)),  // still Tuesday in UTC
      event("Thursday", cet({2026, 3, 26}, 9)),
  };
  EXPECT_EQ(described(alerts(cache, cet(kMonday, 17))),
            (std::vector<std::string>{
                std::to_string(cet(kMonday, 18)) + " Due tomorrow: Tuesday 23:30",
                std::to_string(cet(kTuesday, 18)) + " Due tomorrow: Wednesday 00:30",
            }));
}

TEST_F(RadarDueTest, ItemsAreSelectedAsAtTheAlertInstant) {
  // Two days ahead from Monday ends at Wednesday's start; from Tuesday's alert it reaches
  // Thursday's, so Wednesday's event is announced on Tuesday.
  settings.days_ahead = 2;
  // Had the selection been made as at Monday 17:00, the window would end at the start of Wednesday
  // and the exam at 10:00 would be missed. Monday's own alert has nothing to say, because Tuesday
  // is empty.
  EXPECT_EQ(described(alerts({event("Exam", cet(kWednesday, 10))}, cet(kMonday, 17))),
            std::vector<std::string>{std::to_string(cet(kTuesday, 18)) + " Due tomorrow: Exam"});
  // One day ahead from Monday 18:00 ends at Tuesday 00:00: an event then is outside, a
  // reminder due at that instant inside.
  settings.days_ahead = 1;
  // Tuesday 00:00 is exactly the window's end for Monday's alert, so the differing rules for
  // events and reminders at that bound decide the result here too.
  EXPECT_TRUE(alerts({event("Exam", cet(kTuesday, 0))}, cet(kMonday, 17)).empty());
  EXPECT_EQ(described(alerts({reminder("Pay", cet(kTuesday, 0))}, cet(kMonday, 17))),
            std::vector<std::string>{std::to_string(cet(kMonday, 18)) + " Due tomorrow: Pay"});
}

TEST_F(RadarDueTest, AnAlertTimeTheClocksSkipGivesNoAlertThatDay) {
  settings.alert_time = "02:30";
  const std::vector<RadarItem> cache = {
      reminder("Sunday", cet({2026, 3, 29}, 1)),  // before the change: still winter time
      reminder("Monday", cest({2026, 3, 30}, 10)),
  };
  // Saturday 01:00: Saturday's 02:30 is ahead; Sunday's 02:30 never comes.
  EXPECT_EQ(described(alerts(cache, cet({2026, 3, 28}, 1))),
            std::vector<std::string>{std::to_string(cet({2026, 3, 28}, 2, 30)) +
                                     " Due tomorrow: Sunday"});
  // By noon Saturday's alert has passed, and Sunday's clock goes from 02:00 straight to 03:00. The
  // alert is not moved to 03:00, so Monday's reminder gets none.
  EXPECT_TRUE(alerts(cache, cet({2026, 3, 28}, 12)).empty());
}

TEST_F(RadarDueTest, AnAlertTimeShownTwiceTakesTheEarlierInstant) {
  settings.alert_time = "02:30";
  // At noon on Saturday that day's 02:30 has passed, leaving only Sunday's. The clock shows it at
  // 00:30 UTC and again at 01:30 UTC, and just one alert may result, with its id and source taken
  // from the first.
  const auto got = alerts({reminder("Monday", cet({2026, 10, 26}, 10))}, cest({2026, 10, 24}, 12));
  const std::int64_t first = utc({2026, 10, 25}, 0, 30);  // 02:30 summer time
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].at, first);
  EXPECT_EQ(got[0].id, "radar:due:" + std::to_string(first));
  EXPECT_EQ(got[0].source, AlertSource{FeatureSource{"due:" + std::to_string(first)}});
}

// The start of a day without a midnight moves to 01:00, but an alert time does not move with it: a
// 00:00 that the clock never shows gives no alert.
TEST_F(RadarDueTest, AMidnightAlertHasNoAlertOnTheDayWithoutAMidnight) {
  use_zone(kNoMidnight);
  settings.alert_time = "00:00";
  const std::vector<RadarItem> cache = {
      reminder("Sunday", utc({2026, 9, 6}, 12)),
      reminder("Monday", utc({2026, 9, 7}, 12)),
  };
  // Friday noon: Saturday's midnight is ahead and announces Sunday.
  EXPECT_EQ(described(alerts(cache, utc({2026, 9, 4}, 15))),
            std::vector<std::string>{std::to_string(utc({2026, 9, 5}, 3)) +
                                     " Due tomorrow: Sunday"});
  // Saturday noon: Sunday has no 00:00, so Monday's item is never announced.
  EXPECT_TRUE(alerts(cache, utc({2026, 9, 5}, 15)).empty());
}

TEST_F(RadarDueTest, AnAlertTimeThatDoesNotParseGivesNoAlerts) {
  const std::vector<RadarItem> cache = {event("Dentist", cet(kTuesday, 10))};
  // The dentist's appointment would be announced if the time were valid, so an empty result comes
  // from the time alone. The rows cover empty text, an hour and a minute out of range, a wrong
  // separator, another notation, a trailing space and a sign.
  for (const char* bad : {"", "24:00", "18:60", "18.00", "6pm", "18:00 ", "-1:00"}) {
    settings.alert_time = bad;
    EXPECT_TRUE(alerts(cache, cet(kMonday, 17)).empty()) << '"' << bad << '"';
  }
}

// The alert time is valid and still ahead here, so this pins that an evening with no items makes
// no alert at all instead of one with an empty body.
TEST_F(RadarDueTest, NothingDueGivesNoAlert) {
  EXPECT_TRUE(alerts({}, cet(kMonday, 17)).empty());
}

}  // namespace
}  // namespace orvane::features::radar
