// The hourly chime: every full local hour outside the quiet window, whatever the zone's offset
// and however it changes, with the time left until bed as its body.

#include "features/chime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/clock.hpp"
#include "support/zone.hpp"

namespace orvane::features::chime {
namespace {

using support::ScopedZone;

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = time::kMinuteMs;
constexpr std::int64_t kHour = time::kHourMs;
constexpr std::int64_t kDay = time::kDayMs;

constexpr char kBerlin[] = "Europe/Berlin";
// Half-hour daylight saving: 02:00 jumps to 02:30 on 4 October 2026, 02:00 falls back to
// 01:30 on 5 April 2026.
constexpr char kLordHowe[] = "Australia/Lord_Howe";
constexpr char kKathmandu[] = "Asia/Kathmandu";  // +05:45
// Local mean time: offsets of whole seconds, off every quarter-hour grid.
constexpr char kWestSeconds[] = "ORV+05:47:30";
constexpr char kEastSeconds[] = "ORV-05:47:30";
constexpr char kSecondsWithSummer[] = "ORV+05:47:30ORD+04:47:30,M3.2.0,M11.1.0";
// Half-hour daylight saving that starts at 02:15 (to 02:45): the full hour after the change
// comes half an hour before the one the old offset would give.
constexpr char kQuarterPastJump[] = "<+1030>-10:30<+11>-11,M10.1.0/2:15,M4.1.0/3";

// Unix ms of a UTC date and time.
std::int64_t utc(time::Date date, int hour, int minute = 0, int second = 0, int ms = 0) {
  return time::days_from_civil(date) * kDay + hour * kHour + minute * kMinute +
         second * kSecond + ms;
}

time::LocalTime at(std::int64_t ms) { return time::local_time(ms).value(); }

std::vector<std::string> stamps(const std::vector<time::LocalTime>& times) {
  std::vector<std::string> out;
  for (const auto& t : times) out.push_back(clock::stamp(t));
  return out;
}

std::vector<std::string> titles(const std::vector<Alert>& alerts) {
  std::vector<std::string> out;
  for (const auto& a : alerts) out.push_back(a.title);
  return out;
}

// The chime instants by their definition: every whole second after `now`, up to a day after
// the next quarter hour, at which the local clock reads HH:00:00. Found by reading the clock
// at each one, with no idea of offsets. As "stamp @ ms", so a failure shows both.
std::vector<std::string> full_hours_by_reading(std::int64_t now) {
  const std::int64_t last = (time::floor_div(now, 15 * kMinute) + 1) * 15 * kMinute + kDay;
  std::vector<std::string> out;
  for (std::int64_t s = time::floor_div(now, kSecond) + 1; s * kSecond <= last; ++s) {
    const auto local = at(s * kSecond);
    if (local.minute == 0 && local.second == 0) {
      out.push_back(clock::stamp(local) + " @ " + std::to_string(s * kSecond));
    }
  }
  return out;
}

std::vector<std::string> stamped_instants(const std::vector<time::LocalTime>& times) {
  std::vector<std::string> out;
  for (const auto& t : times) out.push_back(clock::stamp(t) + " @ " + std::to_string(t.instant_ms));
  return out;
}

class ChimeTest : public support::ZoneTest {
 protected:
  ChimeTest() : support::ZoneTest("UTC0") {
    snapshot.preferences.features.hourly_chime.enabled = true;
    snapshot.preferences.features.sleep = false;
  }

  void quiet(const char* start, const char* end) {
    snapshot.preferences.features.hourly_chime.quiet_start = start;
    snapshot.preferences.features.hourly_chime.quiet_end = end;
  }

  contracts::Snapshot snapshot;
};

// ---- Quiet hours --------------------------------------------------------------------------

TEST_F(ChimeTest, TheDefaultQuietHoursLeaveFourteenChimesADayFromEightToNine) {
  // A whole day from midnight: 22:00 and 07:00 are silent, 08:00 chimes.
  const auto alerts = chime::alerts(snapshot, at(utc({2026, 3, 10}, 0)));
  EXPECT_EQ(titles(alerts),
            (std::vector<std::string>{"It's 8 am", "It's 9 am", "It's 10 am", "It's 11 am",
                                      "It's 12 pm", "It's 1 pm", "It's 2 pm", "It's 3 pm",
                                      "It's 4 pm", "It's 5 pm", "It's 6 pm", "It's 7 pm",
                                      "It's 8 pm", "It's 9 pm"}));
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.front().id, "hourlyChime:2026-03-10T08:00+00:00");
  EXPECT_EQ(alerts.back().id, "hourlyChime:2026-03-10T21:00+00:00");
}

TEST_F(ChimeTest, QuietWindowsDropTheHoursFromTheirStartUpToTheirEnd) {
  // From 09:50 the span runs from 10:00 today to 10:00 tomorrow, both included.
  const std::vector<int> span = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                 23, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10};
  const struct {
    const char* start;
    const char* end;
    std::set<int> quiet_hours;
  } cases[] = {
      {"22:00", "08:00", {22, 23, 0, 1, 2, 3, 4, 5, 6, 7}},
      {"13:00", "14:00", {13}},
      {"13:00", "13:30", {13}},
      {"13:01", "14:00", {}},  // 13:00 lies before the window
      {"12:59", "13:00", {}},  // and the end minute is outside it
      {"10:00", "11:00", {10}},  // both ends of the span
      {"23:00", "01:00", {23, 0}},
      {"00:00", "23:59", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                          19, 20, 21, 22, 23}},
      // Equal ends: nothing is quiet.
      {"10:00", "10:00", {}},
      {"00:00", "00:00", {}},
      // Either end unreadable: no window at all.
      {"22:00", "8:00", {}},
      {"bad", "08:00", {}},
      {"22:00", "", {}},
      {"24:00", "08:00", {}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    quiet(c.start, c.end);
    std::vector<int> expected;
    for (int hour : span) {
      if (!c.quiet_hours.contains(hour)) expected.push_back(hour);
    }
    std::vector<int> hours;
    for (const auto& a : chime::alerts(snapshot, at(utc({2026, 3, 10}, 9, 50)))) {
      hours.push_back(at(a.at).hour);
    }
    EXPECT_EQ(hours, expected) << c.start << "-" << c.end;
  }
}

TEST_F(ChimeTest, TheQuietWindowIsReadFromBothEnds) {
  quiet("22:00", "08:00");
  const auto window = quiet_window(snapshot);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->start, 22 * 60);
  EXPECT_EQ(window->end, 8 * 60);
  quiet("22:00", "8:00");  // not five characters
  EXPECT_FALSE(quiet_window(snapshot));
  quiet("+9:30", "08:00");
  ASSERT_TRUE(quiet_window(snapshot));
  EXPECT_EQ(quiet_window(snapshot)->start, 9 * 60 + 30);
}

// ---- The first chime and the span -----------------------------------------------------------

TEST_F(ChimeTest, TheSpanRunsFromAfterNowToADayAfterTheNextQuarterHour) {
  const struct {
    const char* name;
    std::int64_t now;
    const char* first;
    const char* last;
    std::size_t count;
  } cases[] = {
      {"exactly on the hour", utc({2026, 3, 10}, 10), "2026-03-10T11:00+00:00",
       "2026-03-11T10:00+00:00", 24},
      {"just after the hour", utc({2026, 3, 10}, 10, 0, 0, 1), "2026-03-10T11:00+00:00",
       "2026-03-11T10:00+00:00", 24},
      {"just before the hour", utc({2026, 3, 10}, 9, 59, 59, 999), "2026-03-10T10:00+00:00",
       "2026-03-11T10:00+00:00", 25},
      {"ten to", utc({2026, 3, 10}, 9, 50), "2026-03-10T10:00+00:00", "2026-03-11T10:00+00:00",
       25},
      {"on the last quarter", utc({2026, 3, 10}, 9, 45), "2026-03-10T10:00+00:00",
       "2026-03-11T10:00+00:00", 25},
      {"just before the last quarter", utc({2026, 3, 10}, 9, 44, 59, 999),
       "2026-03-10T10:00+00:00", "2026-03-11T09:00+00:00", 24},
      {"just before the first quarter", utc({2026, 3, 10}, 10, 14, 59, 999),
       "2026-03-10T11:00+00:00", "2026-03-11T10:00+00:00", 24},
      {"across the year", utc({2026, 12, 31}, 23, 30), "2027-01-01T00:00+00:00",
       "2027-01-01T23:00+00:00", 24},
  };
  for (const auto& c : cases) {
    const auto times = stamps(fire_times(at(c.now), std::nullopt));
    ASSERT_FALSE(times.empty()) << c.name;
    EXPECT_EQ(times.front(), c.first) << c.name;
    EXPECT_EQ(times.back(), c.last) << c.name;
    EXPECT_EQ(times.size(), c.count) << c.name;
  }
}

// ---- Zones ----------------------------------------------------------------------------------

TEST_F(ChimeTest, ChimesFollowTheLocalFullHoursThatExist) {
  const struct {
    const char* zone;
    std::int64_t now;
    std::vector<std::string> leading;
    std::size_t count;
  } cases[] = {
      // 02:00 is skipped: 01:00 is followed by 03:00, an hour later.
      {kBerlin,
       utc({2026, 3, 28}, 23, 30),  // 00:30 local
       {"2026-03-29T01:00+01:00", "2026-03-29T03:00+02:00", "2026-03-29T04:00+02:00"},
       24},
      // 02:00 comes twice.
      {kBerlin,
       utc({2026, 10, 24}, 22, 30),  // 00:30 local
       {"2026-10-25T01:00+02:00", "2026-10-25T02:00+02:00", "2026-10-25T02:00+01:00",
        "2026-10-25T03:00+01:00"},
       24},
      // Half an hour skipped: 02:00 never shows.
      {kLordHowe,
       utc({2026, 10, 3}, 14, 0),  // 00:30 local
       {"2026-10-04T01:00+10:30", "2026-10-04T03:00+11:00", "2026-10-04T04:00+11:00"},
       24},
      // Half an hour repeated (01:30 to 02:00): no full hour in it, each hour once.
      {kLordHowe,
       utc({2026, 4, 4}, 13, 30),  // 00:30 local
       {"2026-04-05T01:00+11:00", "2026-04-05T02:00+10:30", "2026-04-05T03:00+10:30"},
       24},
      {kKathmandu,
       utc({2026, 3, 10}, 4, 5),  // 09:50 local
       {"2026-03-10T10:00+05:45", "2026-03-10T11:00+05:45"},
       25},
      {kWestSeconds,
       utc({2026, 3, 10}, 15, 37, 30),  // 09:50 local
       {"2026-03-10T10:00-05:47", "2026-03-10T11:00-05:47"},
       24},
  };
  for (const auto& c : cases) {
    ScopedZone zone(c.zone);
    const auto times = stamps(fire_times(at(c.now), std::nullopt));
    ASSERT_GE(times.size(), c.leading.size()) << c.zone;
    EXPECT_EQ(std::vector<std::string>(times.begin(), times.begin() + c.leading.size()),
              c.leading)
        << c.zone;
    EXPECT_EQ(times.size(), c.count) << c.zone;
  }
}

TEST_F(ChimeTest, ARepeatedHourChimesTwiceWithOneTitleAndTwoIds) {
  use_zone(kBerlin);
  quiet("05:00", "00:00");  // only the small hours
  const auto alerts = chime::alerts(snapshot, at(utc({2026, 10, 24}, 22, 30)));
  EXPECT_EQ(titles(alerts), (std::vector<std::string>{"It's 1 am", "It's 2 am", "It's 2 am",
                                                      "It's 3 am", "It's 4 am"}));
  ASSERT_EQ(alerts.size(), 5u);
  EXPECT_EQ(alerts[1].id, "hourlyChime:2026-10-25T02:00+02:00");
  EXPECT_EQ(alerts[2].id, "hourlyChime:2026-10-25T02:00+01:00");
  EXPECT_EQ(alerts[1].at, utc({2026, 10, 25}, 0));
  EXPECT_EQ(alerts[2].at, utc({2026, 10, 25}, 1));
}

TEST_F(ChimeTest, TheQuietWindowReadsTheLocalClockOnAChangeDay) {
  use_zone(kBerlin);
  quiet("02:00", "04:00");  // the repeated 02:00 is quiet twice
  std::vector<std::string> small_hours;
  for (const auto& a : chime::alerts(snapshot, at(utc({2026, 10, 24}, 22, 30)))) {
    if (a.at <= utc({2026, 10, 25}, 3)) small_hours.push_back(a.id);  // up to 04:00 local
  }
  EXPECT_EQ(small_hours, (std::vector<std::string>{"hourlyChime:2026-10-25T01:00+02:00",
                                                   "hourlyChime:2026-10-25T04:00+01:00"}));
}

TEST_F(ChimeTest, AnOffsetOfWholeSecondsStillChimesOnTheLocalFullHours) {
  // Off the quarter-hour grid, where no quarter hour reads minute 0 and second 0.
  const struct {
    const char* zone;
    std::size_t count;
  } zones[] = {
      {kWestSeconds, 24},  // 06:19:30 local: 07:00 to 06:00
      {kEastSeconds, 25},  // 17:54:30 local: the 18:00 at both ends, 12:12:30 UTC
  };
  for (const auto& [zone, count] : zones) {
    ScopedZone pinned(zone);
    const auto times = fire_times(at(utc({2026, 3, 10}, 12, 7)), std::nullopt);
    ASSERT_EQ(times.size(), count) << zone;
    for (std::size_t i = 0; i < times.size(); ++i) {
      EXPECT_EQ(times[i].minute, 0) << zone << " " << clock::stamp(times[i]);
      EXPECT_EQ(times[i].second, 0) << zone << " " << clock::stamp(times[i]);
      EXPECT_EQ(times[i].instant_ms % kSecond, 0) << zone;
      if (i > 0) {
        EXPECT_EQ(times[i].instant_ms - times[i - 1].instant_ms, kHour) << zone;
      }
    }
  }
  // 10:00 at five hours, 47 minutes and 30 seconds behind UTC is 15:47:30 UTC.
  use_zone(kWestSeconds);
  const auto alerts = chime::alerts(snapshot, at(utc({2026, 3, 10}, 15, 37, 30)));
  // The default quiet hours: 10:00 to 21:00 today, 08:00 and 09:00 tomorrow.
  ASSERT_EQ(alerts.size(), 14u);
  EXPECT_EQ(alerts.front().at, utc({2026, 3, 10}, 15, 47, 30));
  EXPECT_EQ(alerts.front().id, "hourlyChime:2026-03-10T10:00-05:47");
  EXPECT_EQ(alerts.front().title, "It's 10 am");
  EXPECT_EQ(alerts.back().id, "hourlyChime:2026-03-11T09:00-05:47");
}

TEST_F(ChimeTest, ChimesAreExactlyTheInstantsTheLocalClockReadsAFullHour) {
  const struct {
    const char* zone;
    std::int64_t now;
  } cases[] = {
      {"UTC0", utc({2026, 3, 10}, 9, 50)},
      {kBerlin, utc({2026, 3, 28}, 23, 30)},
      {kBerlin, utc({2026, 3, 29}, 0, 59, 59, 999)},  // a millisecond before the jump
      {kBerlin, utc({2026, 10, 24}, 22, 30)},
      {kBerlin, utc({2026, 10, 25}, 0, 0)},  // on the first 02:00
      {kLordHowe, utc({2026, 10, 3}, 14, 0)},
      {kLordHowe, utc({2026, 4, 4}, 13, 30)},
      {kKathmandu, utc({2026, 3, 10}, 4, 5)},
      {kWestSeconds, utc({2026, 3, 10}, 15, 47, 30)},  // exactly on a local full hour
      {kEastSeconds, utc({2026, 3, 10}, 12, 0)},
      {kSecondsWithSummer, utc({2026, 3, 8}, 5, 47, 30)},   // clocks go forward at 02:00
      {kSecondsWithSummer, utc({2026, 11, 1}, 4, 47, 30)},  // and back at 02:00
      {kQuarterPastJump, utc({2026, 10, 2}, 14, 0)},
  };
  for (const auto& c : cases) {
    ScopedZone zone(c.zone);
    EXPECT_EQ(stamped_instants(fire_times(at(c.now), std::nullopt)), full_hours_by_reading(c.now))
        << c.zone << " from " << clock::stamp(at(c.now));
  }
}

TEST_F(ChimeTest, AChangeOfOffsetNearTheEndOfTheSpanKeepsTheFullHourAfterIt) {
  // Clocks jump from 02:15 to 02:45 at 15:45 UTC; 03:00 follows at 16:00 UTC, where the span
  // from 16:05 UTC the day before ends at 16:15 UTC. The old offset's next full hour would
  // only come at 16:30 UTC, past the end.
  use_zone(kQuarterPastJump);
  const std::int64_t now = utc({2026, 10, 2}, 16, 5);
  const auto times = fire_times(at(now), std::nullopt);
  ASSERT_FALSE(times.empty());
  EXPECT_EQ(clock::stamp(times.back()), "2026-10-04T03:00+11:00");
  EXPECT_EQ(times.back().instant_ms, utc({2026, 10, 3}, 16));
  EXPECT_EQ(times.size(), 25u);
  EXPECT_EQ(stamped_instants(times), full_hours_by_reading(now));
}

TEST_F(ChimeTest, EveryInstantGivesAnAnswerAfterIt) {
  // At the ends of the millisecond count there is nothing or little to chime, never a crash.
  for (const std::int64_t now :
       {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max() - 1,
        std::numeric_limits<std::int64_t>::max() - kHour,
        std::numeric_limits<std::int64_t>::max() - 2 * kDay,
        std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min() + 1}) {
    const auto local = time::local_time(now);
    if (!local) continue;
    const auto times = fire_times(*local, std::nullopt);
    EXPECT_LE(times.size(), 25u);
    for (std::size_t i = 0; i < times.size(); ++i) {
      EXPECT_GT(times[i].instant_ms, now);
      if (i > 0) {
        EXPECT_GT(times[i].instant_ms, times[i - 1].instant_ms);
      }
    }
  }
}

// ---- The alert ------------------------------------------------------------------------------

TEST_F(ChimeTest, AnAlertCarriesItsStampTitleAndSoundSwitch) {
  quiet("00:00", "00:00");
  const auto alerts = chime::alerts(snapshot, at(utc({2026, 3, 10}, 12)));
  ASSERT_EQ(alerts.size(), 24u);
  EXPECT_EQ(alerts.front(), (Alert{.id = "hourlyChime:2026-03-10T13:00+00:00",
                                   .title = "It's 1 pm",
                                   .body = "",
                                   .source = FeatureSource{"sound"},
                                   .feature = "hourlyChime",
                                   .at = utc({2026, 3, 10}, 13)}));
  EXPECT_EQ(alerts[11].id, "hourlyChime:2026-03-11T00:00+00:00");
  EXPECT_EQ(alerts[11].title, "It's 12 am");
  EXPECT_EQ(alerts[20].title, "It's 9 am");
  EXPECT_EQ(alerts[23].title, "It's 12 pm");

  snapshot.preferences.features.hourly_chime.sound = false;
  for (const auto& a : chime::alerts(snapshot, at(utc({2026, 3, 10}, 12)))) {
    EXPECT_EQ(a.source, AlertSource{FeatureSource{"silent"}}) << a.id;
  }
}

TEST_F(ChimeTest, EqualInputsGiveEqualLists) {
  use_zone(kBerlin);
  const auto now = at(utc({2026, 10, 24}, 22, 30));
  EXPECT_EQ(chime::alerts(snapshot, now), chime::alerts(snapshot, now));
}

// ---- The body -------------------------------------------------------------------------------

TEST_F(ChimeTest, TheBodyTellsTheTimeLeftUntilBed) {
  const struct {
    const char* name;
    bool sleep_module;
    const char* target_wake;
    double awake_hours;
    std::optional<std::uint32_t> woke_today;  // minute of the day logged as today's wake-up
    int hour;
    const char* body;
  } cases[] = {
      // No wake-up logged: the day starts at the target wake-up.
      {"sleep module off", false, "08:00", 13.75, {}, 19, ""},
      {"before the wake-up", true, "08:00", 13.75, {}, 7, ""},
      {"at the wake-up", true, "08:00", 13.75, {}, 8, "13h 45m until bed"},
      {"in the evening", true, "08:00", 13.75, {}, 19, "2h 45m until bed"},
      {"under an hour", true, "08:00", 13.75, {}, 21, "45m until bed"},
      {"no leading zero", true, "07:50", 13.25, {}, 19, "2h 5m until bed"},
      {"exactly an hour", true, "08:00", 14.0, {}, 21, "1h 0m until bed"},
      {"at bedtime", true, "08:00", 13.0, {}, 21, "Past bedtime"},
      {"after bedtime", true, "08:00", 13.75, {}, 22, "Past bedtime"},
      // A logged wake-up anchors the day.
      {"after a logged wake-up", true, "08:00", 13.75, 6 * 60 + 30, 19, "1h 15m until bed"},
      {"before a logged wake-up", true, "08:00", 13.75, 6 * 60 + 30, 6, ""},
  };
  for (const auto& c : cases) {
    snapshot.preferences.features.sleep = c.sleep_module;
    snapshot.settings.sleep.target_wake = c.target_wake;
    snapshot.settings.sleep.awake_hours = c.awake_hours;
    snapshot.sleep.wakes.clear();
    if (c.woke_today) {
      snapshot.sleep.wakes.insert_or_assign(std::string("2026-03-10"), *c.woke_today);
    }
    EXPECT_EQ(body(snapshot, at(utc({2026, 3, 10}, c.hour))), c.body) << c.name;
  }
}

TEST_F(ChimeTest, TheBodyIsEmptyWhenTheSleepViewFails) {
  snapshot.preferences.features.sleep = true;
  snapshot.sleep.wakes.insert_or_assign(std::string("not a date"), 420u);
  EXPECT_EQ(body(snapshot, at(utc({2026, 3, 10}, 19))), "");
}

TEST_F(ChimeTest, EachChimeCarriesTheBodyOfItsOwnHour) {
  quiet("00:00", "00:00");
  snapshot.preferences.features.sleep = true;
  snapshot.settings.sleep.target_wake = "08:00";
  snapshot.settings.sleep.awake_hours = 13.75;  // bed at 21:45
  std::vector<std::string> bodies;
  for (const auto& a : chime::alerts(snapshot, at(utc({2026, 3, 10}, 6, 30)))) {
    bodies.push_back(a.body);
  }
  // 07:00 to 06:00 the next day; after midnight the next wake-up is ahead again.
  EXPECT_EQ(bodies, (std::vector<std::string>{
                        "",                   // 07:00
                        "13h 45m until bed",  // 08:00
                        "12h 45m until bed", "11h 45m until bed", "10h 45m until bed",
                        "9h 45m until bed",   "8h 45m until bed",  "7h 45m until bed",
                        "6h 45m until bed",   "5h 45m until bed",  "4h 45m until bed",
                        "3h 45m until bed",   "2h 45m until bed",  "1h 45m until bed",
                        "45m until bed",      // 21:00
                        "Past bedtime",       // 22:00
                        "Past bedtime",       // 23:00
                        "", "", "", "", "", "", ""}));
}

// ---- Currentness ----------------------------------------------------------------------------

class ChimeCurrentTest : public ChimeTest {
 protected:
  ChimeCurrentTest() {
    use_zone(kBerlin);
    quiet("12:00", "13:00");
  }

  bool current(const Alert& alert) const {
    return features::is_current(alert, snapshot, features::producers());
  }

  // Both change days: one with a skipped 02:00, one with 02:00 twice.
  const std::int64_t kNows[2] = {utc({2026, 3, 28}, 23, 30), utc({2026, 10, 24}, 22, 30)};
};

TEST_F(ChimeCurrentTest, EveryListedChimeIsCurrentForTheSameData) {
  for (const std::int64_t now : kNows) {
    const auto alerts = chime::alerts(snapshot, at(now));
    ASSERT_EQ(alerts.size(), 23u);
    for (const auto& a : alerts) EXPECT_TRUE(current(a)) << a.id;
    // Also when only the chime is asked.
    const Producers alone = {std::make_shared<HourlyChime>()};
    for (const auto& a : alerts) EXPECT_TRUE(features::is_current(a, snapshot, alone)) << a.id;
  }
}

TEST_F(ChimeCurrentTest, ASwitchedOffChimeIsNotCurrent) {
  const auto alerts = chime::alerts(snapshot, at(kNows[1]));
  ASSERT_FALSE(alerts.empty());
  snapshot.preferences.features.hourly_chime.enabled = false;
  for (const auto& a : alerts) EXPECT_FALSE(current(a)) << a.id;
}

TEST_F(ChimeCurrentTest, QuietHoursMovedOverAChimeDropIt) {
  const auto alerts = chime::alerts(snapshot, at(kNows[1]));
  quiet("02:00", "04:00");
  for (const auto& a : alerts) {
    const int hour = at(a.at).hour;
    EXPECT_EQ(current(a), hour < 2 || hour >= 4) << a.id;
  }
  // Both 02:00 chimes were listed and both are dropped.
  EXPECT_EQ(std::ranges::count_if(alerts, [](const Alert& a) { return a.title == "It's 2 am"; }),
            2);
}

TEST_F(ChimeCurrentTest, AChangeElsewhereKeepsAChimeCurrent) {
  const auto alerts = chime::alerts(snapshot, at(kNows[0]));
  ASSERT_FALSE(alerts.empty());
  snapshot.settings.countdown.title = "Another countdown";
  snapshot.preferences.features.check_ins.evening_time = "21:30";
  snapshot.preferences.features.movement_nudges.enabled = true;
  snapshot.daily_log.insert_or_assign(std::string("2026-03-29"),
                                      std::vector<std::string>{"Take a walk"});
  for (const auto& a : alerts) EXPECT_TRUE(current(a)) << a.id;
}

}  // namespace
}  // namespace orvane::features::chime
