/*
 * Checks the sleep rules end to end: filing an instant as a wake-up or bedtime, averaging logged
 * minutes around the clock, stepping towards a target, and building the view of wake-up and
 * bedtime. Most tests run a table of cases through one function and compare exact values or error
 * texts. Local times depend on the zone pinned by a ScopedZone, so a zone must be pinned before a
 * "now" is read and again before the function under test runs. The later view tests combine the
 * earlier rules: a logged wake-up, an average or a plan gives the wake-up, and from it follows the
 * bedtime.
 */
#include "sleep/sleep.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "time/zone_testing.hpp"

namespace {

namespace c = orvane::contracts;
namespace sleep = orvane::sleep;
namespace t = orvane::time;
namespace z = orvane::zone_testing;
using t::Date;
using z::describe;
using z::local_ms;
using z::ScopedZone;
using z::utc_ms;

using Minutes = c::TextMap<std::uint32_t>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMaxMs = std::numeric_limits<std::int64_t>::max();

// The local reading of a wall-clock time whose offset is known, as callers pass "now".
t::LocalTime reading(std::int64_t year, unsigned month, unsigned day, int hour, int minute,
                     double offset_hours) {
  // The offset only fixes the instant; the fields of the result come from the zone pinned at the
  // time of the call. A caller that pins no matching zone gets a different date or minute for the
  // same instant. value() throws if the instant can't be read.
  return t::local_time(local_ms(year, month, day, hour, minute, offset_hours)).value();
}

// Fields other than the wake-up keep their defaults, and the view tests lean on those: 16 awake
// hours and 15-minute steps. Changing a default shifts their expected bedtimes and plan days.
c::SleepSettings settings_waking_at(const char* target_wake) {
  c::SleepSettings s;
  s.target_wake = target_wake;
  return s;
}

// ---------------------------------------------------------------------------------------------
// Logging

TEST(SleepLog, FilesWakeUpsUnderTheirDateAndBedtimesUnderTheEveningTheyBelongTo) {
  // One entry to log: the instant goes in, and the date key and minute of the day are what should
  // come out. The kind decides which map the pair lands in.
  struct Case {
    const char* name;
    const char* zone;
    const char* entry;
    std::int64_t instant;
    const char* date;
    std::uint32_t minute;
  };
  // A bedtime before 12:00 local belongs to the previous date, while a wake-up keeps its own. So
  // 01:30 on 2 March is minute 90 of 1 March as a bedtime but of 2 March as a wake-up. Minutes are
  // cut, not rounded: one millisecond before noon is still 719 and so still the evening before. In
  // the repeated hour, 00:30 and 01:30 UTC both read 02:30 in Berlin, hence 150 twice.
  const std::vector<Case> cases = {
      {"bed after midnight", z::kBerlin, "bed", local_ms(2026, 3, 2, 1, 30, 1), "2026-03-01", 90},
      {"bed at noon", z::kBerlin, "bed", local_ms(2026, 3, 2, 12, 0, 1), "2026-03-02", 720},
      {"bed a minute before noon", z::kBerlin, "bed", local_ms(2026, 3, 2, 11, 59, 1), "2026-03-01",
       719},
      {"bed a millisecond before noon", z::kBerlin, "bed", local_ms(2026, 3, 2, 12, 0, 1) - 1,
       "2026-03-01", 719},
      {"bed at midnight", z::kBerlin, "bed", local_ms(2026, 3, 2, 0, 0, 1), "2026-03-01", 0},
      {"bed late in the evening", z::kBerlin, "bed", local_ms(2026, 3, 2, 23, 59, 1), "2026-03-02",
       1439},
      {"bed across a month", z::kBerlin, "bed", local_ms(2026, 3, 1, 1, 0, 1), "2026-02-28", 60},
      {"bed across a leap day", z::kBerlin, "bed", local_ms(2028, 3, 1, 1, 0, 1), "2028-02-29", 60},
      {"bed across a year", z::kBerlin, "bed", local_ms(2027, 1, 1, 0, 30, 1), "2026-12-31", 30},
      {"bed in the first of a repeated hour", z::kBerlin, "bed", utc_ms(2026, 10, 25, 0, 30),
       "2026-10-24", 150},
      {"wake after midnight", z::kBerlin, "wake", local_ms(2026, 3, 2, 1, 30, 1), "2026-03-02", 90},
      {"wake, seconds dropped", z::kBerlin, "wake", local_ms(2026, 3, 2, 23, 59, 1) + 59'999,
       "2026-03-02", 1439},
      {"wake in the second of a repeated hour", z::kBerlin, "wake", utc_ms(2026, 10, 25, 1, 30),
       "2026-10-25", 150},
      {"wake just after a gap", z::kBerlin, "wake", utc_ms(2026, 3, 29, 1), "2026-03-29", 180},
      {"west of UTC, bed on the UTC day after", z::kNewYork, "bed", utc_ms(2026, 3, 3, 3),
       "2026-03-02", 1320},
      {"west of UTC, wake on the UTC day after", z::kNewYork, "wake", utc_ms(2026, 3, 3, 4, 30),
       "2026-03-02", 1410},
      {"rule text, wake after the gap", z::kRule, "wake", utc_ms(2026, 3, 8, 7), "2026-03-08", 180},
      {"UTC, bed a millisecond before the epoch", z::kUtc, "bed", -1, "1969-12-31", 1439},
      {"UTC, wake a millisecond before the epoch", z::kUtc, "wake", -1, "1969-12-31", 1439},
      {"UTC, bed at the epoch", z::kUtc, "bed", 0, "1969-12-31", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The instants in the table carry explicit offsets, so they could be built before this; the
    // zone matters from here on, when log turns the instant into a local date and minute.
    ScopedZone zone(k.zone);
    c::SleepData data;
    const auto logged = sleep::log(data, k.entry, k.instant);
    // The streamed error() is evaluated only when the assertion fails, which is the case where an
    // error exists.
    ASSERT_TRUE(logged.has_value()) << logged.error();
    const bool bed = std::string(k.entry) == "bed";
    // Comparing the whole map also proves that no second date was written; the next two checks
    // cover the other map and the plan.
    EXPECT_EQ(bed ? data.beds : data.wakes, (Minutes{{k.date, k.minute}}));
    EXPECT_TRUE((bed ? data.wakes : data.beds).empty());
    EXPECT_FALSE(data.plan.has_value());
  }
}

// A second entry for a date overwrites the first instead of adding one. The expected record is a
// copy taken before logging and edited by one value per step, so a change to another date, the
// other map or the plan breaks the equality.
TEST(SleepLog, ReplacesTheEntryOfTheSameDateAndChangesNothingElse) {
  ScopedZone zone(z::kBerlin);
  c::SleepData data;
  data.wakes = {{"2026-03-01", 400}, {"2026-03-02", 500}};
  data.beds = {{"2026-02-28", 1400}};
  data.plan = c::SleepPlan{"2026-02-01", 420, 1380};
  c::SleepData expected = data;

  ASSERT_TRUE(sleep::log(data, "wake", local_ms(2026, 3, 2, 6, 50, 1)).has_value());
  expected.wakes["2026-03-02"] = 410;
  EXPECT_EQ(data, expected);

  // 00:40 on 1 March is before noon, so it replaces the bedtime of 28 February, 1400, with 40. The
  // wake-up already logged under 1 March must stay.
  ASSERT_TRUE(sleep::log(data, "bed", local_ms(2026, 3, 1, 0, 40, 1)).has_value());
  expected.beds["2026-02-28"] = 40;
  EXPECT_EQ(data, expected);
}

// The entry kind must match exactly, with no trimming, case folding or plurals. A refusal has to
// come before the record is touched, which the comparison with the copy checks after each attempt.
TEST(SleepLog, RefusesAnyOtherEntryKindAndLeavesTheRecordAlone) {
  ScopedZone zone(z::kBerlin);
  c::SleepData data;
  data.wakes = {{"2026-03-01", 400}};
  const c::SleepData before = data;
  for (const char* entry : {"Bed", "WAKE", "", "sleep", "wake ", " bed", "beds", "wakes"}) {
    const auto logged = sleep::log(data, entry, local_ms(2026, 3, 2, 7, 0, 1));
    ASSERT_FALSE(logged.has_value()) << '"' << entry << '"';
    EXPECT_EQ(logged.error(), "Invalid sleep entry");
    EXPECT_EQ(data, before);
  }
  // The explicit length keeps the trailing NUL in the string. Built from a plain C string it would
  // end at "bed" and be accepted, so this shows that the full length is compared.
  const std::string with_nul("bed\0", 4);
  EXPECT_EQ(sleep::log(data, with_nul, 0).error(), "Invalid sleep entry");
}

TEST(SleepLog, FilesEveryMillisecondInstantFromTheFirstToTheLast) {
  ScopedZone zone(z::kUtc);
  c::SleepData data;
  // The smallest instant falls at 16:47 UTC, after noon, so the bedtime keeps its own date and no
  // previous day is needed at the edge of the range. The largest falls at 07:12. Years outside
  // four digits are written with their sign or full length in the key.
  ASSERT_TRUE(sleep::log(data, "bed", std::numeric_limits<std::int64_t>::min()).has_value());
  ASSERT_TRUE(sleep::log(data, "wake", kMaxMs).has_value());
  EXPECT_EQ(data.beds, (Minutes{{"-292275055-05-16", 16 * 60 + 47}}));
  EXPECT_EQ(data.wakes, (Minutes{{"292278994-08-17", 7 * 60 + 12}}));
}

// ---------------------------------------------------------------------------------------------
// Small rules

TEST(SleepParse, ReadsADateKeyAndNamesTheTextItCannotRead) {
  EXPECT_EQ(sleep::parse("2026-03-29"), (Date{2026, 3, 29}));
  EXPECT_EQ(sleep::parse("0100-01-01"), (Date{100, 1, 1}));
  // The refused texts cover a day the month lacks, a missing zero, empty text, a word and a
  // trailing time. The error repeats the input unchanged, so a bad key can be found in the record.
  for (const char* bad : {"2026-02-30", "2026-3-29", "", "tomorrow", "2026-03-29T00:00"}) {
    const auto parsed = sleep::parse(bad);
    ASSERT_FALSE(parsed.has_value()) << bad;
    EXPECT_EQ(parsed.error(), std::string("Invalid date: ") + bad);
  }
}

TEST(SleepToMin, TurnsAClockTextIntoItsMinuteOfDay) {
  struct Case {
    const char* clock;
    std::uint32_t minute;
  };
  // The result is hours times 60 plus minutes, so 07:30 gives 7 * 60 + 30 = 450. Unreadable text
  // gives 0, the same as midnight, so a caller can't tell the two apart from the result.
  const std::vector<Case> cases = {
      {"00:00", 0},
      {"07:30", 450},
      {"12:00", 720},
      {"23:59", 1439},
      // Texts validation refuses never reach it; they still answer without reading past the end.
      {"24:00", 0},
      {"7:30", 0},
      {"", 0},
      {"07:60", 0},
      {"07-30", 0},
      {"07:300", 0},
  };
  for (const Case& k : cases) EXPECT_EQ(sleep::to_min(k.clock), k.minute) << k.clock;
}

// Minutes are averaged as positions on a clock face, since a plain mean fails around midnight:
// 1380 and 60 would give 720, noon, where 0 is wanted. No entries or a span of zero days gives no
// value, not 0, because 0 is a real minute.
TEST(SleepAverage, TakesTheMeanAroundTheClockOfTheLatestDates) {
  struct Case {
    const char* name;
    Minutes minutes;
    std::uint64_t days;
    std::optional<std::uint32_t> expected;
  };
  // The span counts entries from the latest date backwards: of 100, 200 and 300, one day gives 300
  // and two give 250. A span larger than the map uses what there is, even at the largest 64-bit
  // value.
  const std::vector<Case> cases = {
      {"nothing logged", {}, 7, std::nullopt},
      {"no days taken", {{"2026-05-01", 420}}, 0, std::nullopt},
      {"either side of midnight", {{"2026-05-01", 1380}, {"2026-05-02", 60}}, 7, 0},
      {"a morning", {{"2026-05-01", 360}, {"2026-05-02", 480}}, 7, 420},
      {"one entry", {{"2026-05-01", 1439}}, 7, 1439},
      {"just before midnight", {{"2026-05-01", 1430}, {"2026-05-02", 1420}}, 7, 1425},
      {"a minute either side of midnight", {{"2026-05-01", 1439}, {"2026-05-02", 1}}, 7, 0},
      {"latest date only", {{"2026-05-01", 100}, {"2026-05-02", 200}, {"2026-05-03", 300}}, 1, 300},
      {"two latest dates", {{"2026-05-01", 100}, {"2026-05-02", 200}, {"2026-05-03", 300}}, 2, 250},
      {"more days than entries",
       {{"2026-05-01", 360}, {"2026-05-02", 480}},
       std::numeric_limits<std::uint64_t>::max(),
       420},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(sleep::average(k.minutes, k.days), k.expected) << k.name;
  }
}

// The span means logged dates, not calendar days. The entries lie a week apart, so seven of them
// cover 43 days, and a calendar window of seven days would see just one or two.
TEST(SleepAverage, CountsOnlyTheMostRecentLoggedDatesHoweverFarApart) {
  Minutes wakes;
  for (int week = 0; week < 10; ++week) {
    const Date day = t::add_days({2026, 1, 1}, week * 7);
    wakes[t::format_date(day)] = week < 3 ? 720 : 360;  // three old noons, seven recent sixes
  }
  EXPECT_EQ(sleep::average(wakes, 7), 360u);
  // With all ten entries the clock mean differs from the plain one. Seven sixes point to 90
  // degrees and three noons to 180, so the sum points to 90 + atan(3/7), about 113.2 degrees; at 4
  // minutes a degree that is 453. The plain mean would be 468.
  EXPECT_EQ(sleep::average(wakes, 10), 453u);
}

// The result pairs the wake-up minute with the bedtime minute. Without a wake-up there is no
// baseline, even if bedtimes exist, whereas missing bedtimes are replaced by the average wake-up
// minus the sleep hours.
TEST(SleepBaseline, AveragesWakeUpsAndBedtimesOrDerivesTheBedtimeFromTheSleepHours) {
  struct Case {
    const char* name;
    Minutes wakes;
    Minutes beds;
    double sleep_hours;
    std::uint64_t average_days;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> expected;
  };
  // A bedtime derived across midnight wraps into the day: 420 - 480 = -60 becomes 1380. When
  // bedtimes are logged they decide: 1380 and 60 average to 0, where eight hours before the
  // wake-up would have been 1380. With a span of 1, both maps use their own latest date, giving
  // 420 and 1400.
  const std::vector<Case> cases = {
      {"no wake-up logged", {}, {{"2026-05-01", 1380}}, 8.0, 7, std::nullopt},
      {"eight hours before", {{"2026-05-01", 420}}, {}, 8.0, 7, std::pair{420u, 1380u}},
      {"half hours", {{"2026-05-01", 420}}, {}, 7.5, 7, std::pair{420u, 1410u}},
      {"back over midnight", {{"2026-05-01", 120}}, {}, 8.0, 7, std::pair{120u, 1080u}},
      // 1.125 h is 67.5 minutes exactly: 420 - 67.5 = 352.5 rounds half up to 353.
      {"half a minute rounds up", {{"2026-05-01", 420}}, {}, 1.125, 7, std::pair{420u, 353u}},
      {"logged bedtimes win",
       {{"2026-05-01", 360}, {"2026-05-02", 480}},
       {{"2026-04-30", 1380}, {"2026-05-01", 60}},
       8.0,
       7,
       std::pair{420u, 0u}},
      {"averaging span applies to both",
       {{"2026-05-01", 300}, {"2026-05-02", 420}},
       {{"2026-04-30", 1320}, {"2026-05-01", 1400}},
       8.0,
       1,
       std::pair{420u, 1400u}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c::SleepData data;
    data.wakes = k.wakes;
    data.beds = k.beds;
    c::SleepSettings s;
    s.sleep_hours = k.sleep_hours;
    s.average_days = k.average_days;
    EXPECT_EQ(sleep::baseline(data, s), k.expected);
  }
}

// One call moves by the limit or by the remaining distance, whichever is smaller, so a target once
// reached is held. Direction depends on the shorter arc, and results wrap at 1440.
TEST(SleepStep, MovesTheShorterWayRoundTheClockByAtMostTheLimitNeverPastTheTarget) {
  struct Case {
    std::uint32_t from;
    std::uint32_t to;
    std::uint64_t limit;
    std::uint32_t expected;
  };
  // From 1430 to 10 the short way is 20 minutes forward, so a step of 15 gives 1445, that is 5. At
  // 720 minutes both ways are equal and the earlier one is taken: 0 towards 720 gives 1425. The
  // largest 32-bit value leaves 255 when divided by 1440, and 15 less is 240.
  const std::vector<Case> cases = {
      {420, 360, 0, 420},
      {420, 360, 15, 405},
      {420, 360, 60, 360},
      {420, 360, 61, 360},
      {420, 360, std::numeric_limits<std::uint64_t>::max(), 360},
      {360, 420, 15, 375},
      {1410, 1320, 15, 1395},
      {300, 300, 100, 300},
      {1430, 10, 15, 5},
      {10, 1430, 15, 1435},
      {1439, 0, 15, 0},
      {0, 720, 15, 1425},
      {720, 0, 15, 705},  // twelve hours apart: earlier
      {0, 719, 1000, 719},
      {0, 721, 1000, 721},
      {std::numeric_limits<std::uint32_t>::max(), 0, 15, 240},  // reduced into the day first
  };
  for (const Case& k : cases) {
    EXPECT_EQ(sleep::step_towards(k.from, k.to, k.limit), k.expected)
        << k.from << " towards " << k.to << " by " << k.limit;
  }
}

// A set target bedtime is used as it stands, whatever the sleep hours say. Empty text means it is
// derived from the target wake-up, with the same wrapping and rounding as the baseline: 600 -
// 427.5 = 172.5 becomes 173.
TEST(SleepTargets, DeriveTheTargetBedtimeFromTheWakeUpWhenNoneIsSet) {
  struct Case {
    const char* wake;
    const char* bed;
    double sleep_hours;
    std::uint32_t wake_minute;
    std::uint32_t bed_minute;
  };
  // Negative hours move forward: 420 + 450 = 870. At 1e300 the 420 is lost in double precision, so
  // the two signs mirror each other round the clock: 224 and 1440 - 224 = 1216. NaN and the
  // infinities count as no offset and leave the wake-up minute, 420.
  const std::vector<Case> cases = {
      {"07:00", "22:30", 8.0, 420, 1350},
      {"07:00", "", 7.5, 420, 1410},
      {"08:00", "", 8.0, 480, 0},
      {"07:00", "", 1.125, 420, 353},
      {"10:00", "", 7.125, 600, 173},
      {"07:00", "", 24.0, 420, 420},
      {"00:00", "", 1.0, 0, 1380},
      {"23:59", "00:01", 8.0, 1439, 1},
      // Values validation refuses still give a minute of the day.
      {"07:00", "", -7.5, 420, 870},
      {"07:00", "", 1e300, 420, 1216},
      {"07:00", "", -1e300, 420, 224},
      {"07:00", "", kNaN, 420, 420},
      {"07:00", "", kInf, 420, 420},
      {"07:00", "", -kInf, 420, 420},
  };
  for (const Case& k : cases) {
    c::SleepSettings s = settings_waking_at(k.wake);
    s.target_bed = k.bed;
    s.sleep_hours = k.sleep_hours;
    EXPECT_EQ(sleep::target_wake_minute(s), k.wake_minute) << k.wake;
    EXPECT_EQ(sleep::target_bed_minute(s), k.bed_minute)
        << k.wake << " / '" << k.bed << "' / " << k.sleep_hours;
  }
}

TEST(SleepDays, StepOneDayEitherWayWithinTheSupportedYears) {
  EXPECT_EQ(sleep::previous_day({2026, 3, 1}), (Date{2026, 2, 28}));
  EXPECT_EQ(sleep::next_day({2026, 12, 31}), (Date{2027, 1, 1}));
  // The first and last supported dates can be reached; the cases below show that stepping beyond
  // them is an error, not a wrapped date.
  EXPECT_EQ(sleep::previous_day({sleep::kMinYear, 1, 2}), (Date{sleep::kMinYear, 1, 1}));
  EXPECT_EQ(sleep::next_day({sleep::kMaxYear, 12, 30}), (Date{sleep::kMaxYear, 12, 31}));
  // The last two dates have a neighbour in the same year, so plain day arithmetic would not need
  // to leave that year. They are refused because the year itself lies outside the supported range.
  const std::vector<std::expected<Date, std::string>> overflows = {
      sleep::previous_day({sleep::kMinYear, 1, 1}),
      sleep::next_day({sleep::kMaxYear, 12, 31}),
      sleep::previous_day({std::numeric_limits<std::int64_t>::max(), 6, 1}),
      sleep::next_day({std::numeric_limits<std::int64_t>::min(), 6, 1}),
  };
  for (const auto& day : overflows) {
    // The message dereferences the value only if the assertion fails, and then the value is there.
    ASSERT_FALSE(day.has_value()) << t::format_date(*day);
    EXPECT_EQ(day.error(), "Date overflow");
  }
}

// ---------------------------------------------------------------------------------------------
// Wall-clock minutes as instants

TEST(SleepAt, GivesTheInstantOfAWallClockMinuteMovingThroughGapsAndTakingTheFirstRepeat) {
  // The expected text includes the offset, since the wall-clock time alone can't tell the first
  // pass of a repeated hour from the second.
  struct Case {
    const char* name;
    const char* zone;
    Date date;
    std::uint32_t minute;
    const char* expected;
  };
  // Minute 150 is 02:30, which Berlin skips on 29 March; it moves on by the length of the gap to
  // 03:30. On 25 October 02:30 happens twice, and +02:00 marks the earlier pass.
  const std::vector<Case> cases = {
      {"ordinary", z::kBerlin, {2026, 5, 10}, 420, "2026-05-10 07:00:00 +02:00"},
      {"last minute", z::kBerlin, {2026, 5, 10}, 1439, "2026-05-10 23:59:00 +02:00"},
      {"spring gap", z::kBerlin, {2026, 3, 29}, 150, "2026-03-29 03:30:00 +02:00"},
      {"autumn repeat", z::kBerlin, {2026, 10, 25}, 150, "2026-10-25 02:30:00 +02:00"},
      {"west of UTC, repeat", z::kNewYork, {2026, 11, 1}, 90, "2026-11-01 01:30:00 -04:00"},
      {"west of UTC, gap", z::kNewYork, {2026, 3, 8}, 150, "2026-03-08 03:30:00 -04:00"},
      {"rule text, repeat", z::kRule, {2026, 11, 1}, 90, "2026-11-01 01:30:00 -04:00"},
      {"UTC", z::kUtc, {2026, 3, 29}, 150, "2026-03-29 02:30:00 +00:00"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ScopedZone zone(k.zone);
    const auto at = sleep::at(k.date, k.minute);
    ASSERT_TRUE(at.has_value()) << at.error();
    EXPECT_EQ(describe(*at), k.expected);
  }
  ScopedZone zone(z::kNewYork);
  // The first 01:30 is at -04:00, so it is 05:30 UTC. The second pass would be an hour later, at
  // 06:30 UTC.
  EXPECT_EQ(sleep::at({2026, 11, 1}, 90)->instant_ms, utc_ms(2026, 11, 1, 5, 30));
}

TEST(SleepAt, RefusesMinutesBeyondTheDayAndDatesNoInstantHolds) {
  ScopedZone zone(z::kBerlin);
  struct Case {
    Date date;
    std::uint32_t minute;
    const char* message;
  };
  // The minute is checked before the date: 30 February with minute 1440 reports the time, and with
  // 420 the date. The last supported date is valid for day stepping, yet no instant can hold it,
  // so it is refused here.
  const std::vector<Case> cases = {
      {{2026, 5, 10}, 1440, "Invalid sleep time"},
      {{2026, 5, 10}, std::numeric_limits<std::uint32_t>::max(), "Invalid sleep time"},
      {{2026, 2, 30}, 1440, "Invalid sleep time"},
      {{2026, 2, 30}, 420, "Cannot resolve local sleep time"},
      {{2026, 13, 1}, 420, "Cannot resolve local sleep time"},
      {{1'000'000'000'000'000, 1, 1}, 420, "Cannot resolve local sleep time"},
      {{sleep::kMaxYear, 12, 31}, 0, "Cannot resolve local sleep time"},
  };
  for (const Case& k : cases) {
    const auto at = sleep::at(k.date, k.minute);
    ASSERT_FALSE(at.has_value()) << t::format_date(k.date) << " " << k.minute;
    EXPECT_EQ(at.error(), k.message) << t::format_date(k.date) << " " << k.minute;
  }
}

// ---------------------------------------------------------------------------------------------
// The view

struct ViewCase {
  const char* name;
  const char* zone;
  c::SleepData data;
  c::SleepSettings settings;
  t::LocalTime now;
  const char* wake;
  const char* bed;
  bool before_wake;
};

void expect_views(const std::vector<ViewCase>& cases) {
  for (const ViewCase& k : cases) {
    SCOPED_TRACE(k.name);
    // view resolves dates and minutes in the pinned zone, so this must be the zone the case's
    // reading was taken in.
    ScopedZone zone(k.zone);
    const auto view = sleep::view(k.data, k.settings, k.now);
    ASSERT_TRUE(view.has_value()) << view.error();
    EXPECT_EQ(describe(view->wake), k.wake);
    EXPECT_EQ(describe(view->bed), k.bed);
    EXPECT_EQ(view->before_wake, k.before_wake);
  }
}

c::SleepData wakes(Minutes logged) {
  c::SleepData data;
  data.wakes = std::move(logged);
  return data;
}

// The start date stays plain text and isn't checked here, which lets the failure cases pass in
// dates that can't be read.
c::SleepData planned(const char* start, std::uint32_t wake, std::uint32_t bed,
                     Minutes logged = {}) {
  c::SleepData data = wakes(std::move(logged));
  data.plan = c::SleepPlan{start, wake, bed};
  return data;
}

c::SleepSettings with_bed(const char* wake, const char* bed) {
  c::SleepSettings s = settings_waking_at(wake);
  s.target_bed = bed;
  return s;
}

// "now" builders; the zone is pinned before each is read.
t::LocalTime berlin_summer(unsigned month, unsigned day, int hour, int minute = 0) {
  ScopedZone zone(z::kBerlin);
  return reading(2026, month, day, hour, minute, 2);
}

// With an empty record the target takes the place of the average, and the bedtime is 16 hours
// later: 07:00 gives 23:00. The comparison with now is strict, so one millisecond before counts as
// before the wake-up and the exact instant doesn't.
TEST(SleepView, WithNothingLoggedExpectsTheTargetWakeUpAndAWakingDayAfterIt) {
  const c::SleepSettings s = settings_waking_at("07:00");
  // Arguments in the table are evaluated before expect_views runs, so the zone is pinned for just
  // this reading.
  auto in = [](const char* zone, std::int64_t instant) {
    ScopedZone pinned(zone);
    return t::local_time(instant).value();
  };
  expect_views({
      {"at 03:00, not yet up",
       z::kBerlin,
       {},
       s,
       berlin_summer(5, 10, 3),
       "2026-05-10 07:00:00 +02:00",
       "2026-05-10 23:00:00 +02:00",
       true},
      {"at 09:00, up",
       z::kBerlin,
       {},
       s,
       berlin_summer(5, 10, 9),
       "2026-05-10 07:00:00 +02:00",
       "2026-05-10 23:00:00 +02:00",
       false},
      {"a millisecond before",
       z::kBerlin,
       {},
       s,
       in(z::kBerlin, local_ms(2026, 5, 10, 7, 0, 2) - 1),
       "2026-05-10 07:00:00 +02:00",
       "2026-05-10 23:00:00 +02:00",
       true},
      {"exactly at the wake-up",
       z::kBerlin,
       {},
       s,
       berlin_summer(5, 10, 7),
       "2026-05-10 07:00:00 +02:00",
       "2026-05-10 23:00:00 +02:00",
       false},
      {"west of UTC",
       z::kNewYork,
       {},
       s,
       in(z::kNewYork, local_ms(2026, 1, 10, 3, 0, -5)),
       "2026-01-10 07:00:00 -05:00",
       "2026-01-10 23:00:00 -05:00",
       true},
      {"rule text",
       z::kRule,
       {},
       s,
       in(z::kRule, local_ms(2026, 7, 10, 9, 0, -4)),
       "2026-07-10 07:00:00 -04:00",
       "2026-07-10 23:00:00 -04:00",
       false},
      {"UTC",
       z::kUtc,
       {},
       s,
       in(z::kUtc, utc_ms(2026, 7, 10, 23, 30)),
       "2026-07-10 07:00:00 +00:00",
       "2026-07-10 23:00:00 +00:00",
       false},
  });
}

TEST(SleepView, AnchorsOnTheLatestWakeUpLoggedWithinTheWakingDayAndSixHours) {
  const c::SleepSettings s = settings_waking_at("07:00");  // awake 16 h: the window is 22 h
  c::SleepSettings long_day = s;
  // The window grows with the awake hours, here to 24 + 6 = 30 hours. At 12:00 on 10 May both
  // logged wake-ups, 29 and 4 hours old, fall inside it, which makes the choice of the latest
  // visible.
  long_day.awake_hours = 24.0;
  // An entry counts if it is not in the future and less than the window old. At 10:00, a wake-up
  // at 12:01 the day before is 21 h 59 min old and anchors; one at 12:00 is exactly 22 hours old
  // and doesn't. The view then falls back to the expected wake-up of today, noon in that case,
  // which may still lie ahead.
  expect_views({
      {"21 h 59 min ago anchors", z::kBerlin, wakes({{"2026-05-09", 12 * 60 + 1}}), s,
       berlin_summer(5, 10, 10), "2026-05-09 12:01:00 +02:00", "2026-05-10 04:01:00 +02:00", false},
      // Not anchored: today's expected wake-up is the average of the logged ones.
      {"exactly 22 h ago does not", z::kBerlin, wakes({{"2026-05-09", 720}}), s,
       berlin_summer(5, 10, 10), "2026-05-10 12:00:00 +02:00", "2026-05-11 04:00:00 +02:00", true},
      {"logged later today does not yet", z::kBerlin, wakes({{"2026-05-10", 660}}), s,
       berlin_summer(5, 10, 10), "2026-05-10 11:00:00 +02:00", "2026-05-11 03:00:00 +02:00", true},
      {"yesterday's wake-up after midnight", z::kBerlin, wakes({{"2026-05-09", 420}}), s,
       berlin_summer(5, 10, 1), "2026-05-09 07:00:00 +02:00", "2026-05-09 23:00:00 +02:00", false},
      {"latest of two that count", z::kBerlin, wakes({{"2026-05-09", 420}, {"2026-05-10", 480}}),
       long_day, berlin_summer(5, 10, 12), "2026-05-10 08:00:00 +02:00",
       "2026-05-11 08:00:00 +02:00", false},
      {"an older one when the latest lies ahead", z::kBerlin,
       wakes({{"2026-05-09", 1200}, {"2026-05-10", 720}}), s, berlin_summer(5, 10, 10),
       "2026-05-09 20:00:00 +02:00", "2026-05-10 12:00:00 +02:00", false},
  });
}

TEST(SleepView, LooksOnlyAtTheThreeLatestWakeUps) {
  c::SleepSettings s = settings_waking_at("07:00");
  // With a span of one, the expected wake-up is the latest entry's 420. A longer span would mix in
  // the 300 of the fourth latest and shift the expected 07:00.
  s.average_days = 1;
  // The fourth latest would count (logged 90 minutes ago); the three after it lie ahead.
  const c::SleepData data =
      wakes({{"2026-05-10", 300}, {"2026-05-11", 420}, {"2026-05-12", 420}, {"2026-05-13", 420}});
  expect_views({{"fourth latest ignored", z::kBerlin, data, s, berlin_summer(5, 10, 6, 30),
                 "2026-05-10 07:00:00 +02:00", "2026-05-10 23:00:00 +02:00", true}});
}

// A bad entry makes the whole view fail instead of being skipped, and entries are read from the
// latest key backwards. "X" sorts after the digits, so it is met first; the minute 1440 of 9 May
// is reported before the impossible date in February.
TEST(SleepView, AnswersTheFirstFailureOfAnEntryItExamines) {
  ScopedZone zone(z::kBerlin);
  const c::SleepSettings s = settings_waking_at("07:00");
  const t::LocalTime now = berlin_summer(5, 10, 10);
  struct Case {
    const char* name;
    c::SleepData data;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"unreadable date", wakes({{"2026-02-30", 420}}), "Invalid date: 2026-02-30"},
      {"key that is no date", wakes({{"2026-05-09", 420}, {"X", 420}}), "Invalid date: X"},
      {"minute beyond the day", wakes({{"2026-05-09", 1500}}), "Invalid sleep time"},
      {"latest examined first", wakes({{"2026-02-30", 420}, {"2026-05-09", 1440}}),
       "Invalid sleep time"},
      {"examined even when a later one counts", wakes({{"2026-05-08", 1500}, {"2026-05-09", 420}}),
       "Invalid sleep time"},
      {"plan start with nothing recent", planned("2026-13-01", 420, 1380),
       "Invalid date: 2026-13-01"},
      {"plan start with a recent wake-up", planned("soon", 420, 1380, {{"2026-05-10", 420}}),
       "Invalid date: soon"},
  };
  for (const Case& k : cases) {
    const auto view = sleep::view(k.data, s, now);
    ASSERT_FALSE(view.has_value()) << k.name;
    EXPECT_EQ(view.error(), k.message) << k.name;
  }
  // Three newer entries stand in front of the bad one, so its minute 1500 is not turned into an
  // instant and can't cause a failure.
  const c::SleepData fourth_bad =
      wakes({{"2026-05-06", 1500}, {"2026-05-07", 420}, {"2026-05-08", 420}, {"2026-05-09", 420}});
  EXPECT_TRUE(sleep::view(fourth_bad, s, now).has_value());
}

// The plan's position is worked out from the date each time; nothing is stored between views. The
// wake-up has moved one step for each day since the start: on 12 May that is 420 - 2 * 15 = 390,
// or 06:30. After four steps it reaches 360 and stays there.
TEST(SleepView, PlanMovesTheExpectedWakeUpOneStepADayUntilTheTarget) {
  const c::SleepSettings s = with_bed("06:00", "23:00");  // step 15
  // The planned bedtime equals the target, so it stays at 23:00 on all the days and just the
  // wake-up moves.
  const c::SleepData plan = planned("2026-05-10", 420, 1380);
  struct Day {
    unsigned month;
    unsigned day;
    const char* wake;
  };
  const std::vector<Day> days = {
      {5, 9, "2026-05-09 07:00:00 +02:00"},  // before the start: no step yet
      {5, 10, "2026-05-10 07:00:00 +02:00"}, {5, 11, "2026-05-11 06:45:00 +02:00"},
      {5, 12, "2026-05-12 06:30:00 +02:00"}, {5, 13, "2026-05-13 06:15:00 +02:00"},
      {5, 14, "2026-05-14 06:00:00 +02:00"}, {5, 15, "2026-05-15 06:00:00 +02:00"},
      {7, 1, "2026-07-01 06:00:00 +02:00"},
  };
  ScopedZone zone(z::kBerlin);
  for (const Day& d : days) {
    SCOPED_TRACE(d.wake);
    const auto view = sleep::view(plan, s, berlin_summer(d.month, d.day, 3));
    ASSERT_TRUE(view.has_value()) << view.error();
    EXPECT_EQ(describe(view->wake), d.wake);
    EXPECT_EQ(describe(view->bed), t::format_date({2026, d.month, d.day}) + " 23:00:00 +02:00");
    EXPECT_TRUE(view->before_wake);
  }
}

// The bedtime counts one step more than the wake-up of its day, because the first evening already
// moves. From 1410 towards 1320, 10 May gives 1395, or 23:15, and 11 May gives 1380, or 23:00. By
// 20 May eleven steps would be 165 minutes, more than the 90 needed, so 22:00 holds.
TEST(SleepView, PlanBedtimeRunsOneStepAheadOfTheSameDaysWakeUp) {
  const c::SleepData plan = planned("2026-05-10", 420, 1410);
  const c::SleepSettings set_bed = with_bed("07:00", "22:00");
  c::SleepSettings derived_bed = with_bed("07:00", "");
  // Nine hours before 07:00 is 22:00, so the derived target must give the same first evening as
  // the one set as text.
  derived_bed.sleep_hours = 9.0;
  expect_views({
      {"first evening", z::kBerlin, plan, set_bed, berlin_summer(5, 10, 3),
       "2026-05-10 07:00:00 +02:00", "2026-05-10 23:15:00 +02:00", true},
      {"second evening", z::kBerlin, plan, set_bed, berlin_summer(5, 11, 3),
       "2026-05-11 07:00:00 +02:00", "2026-05-11 23:00:00 +02:00", true},
      {"target reached", z::kBerlin, plan, set_bed, berlin_summer(5, 20, 12),
       "2026-05-20 07:00:00 +02:00", "2026-05-20 22:00:00 +02:00", false},
      {"target derived from the sleep hours", z::kBerlin, plan, derived_bed,
       berlin_summer(5, 10, 3), "2026-05-10 07:00:00 +02:00", "2026-05-10 23:15:00 +02:00", true},
      // Counted to the anchoring wake-up's date, not to today.
      {"anchored on yesterday", z::kBerlin, planned("2026-05-10", 420, 1410, {{"2026-05-10", 420}}),
       set_bed, berlin_summer(5, 11, 1), "2026-05-10 07:00:00 +02:00", "2026-05-10 23:15:00 +02:00",
       false},
  });
}

// A planned bedtime is a minute of the day, so placed on the wake-up's date it may fall before it
// or right after it. Under 60 minutes after the wake-up it moves one date on: 23:00 and 23:30 give
// the next day's 23:30. Exactly 60 minutes, 22:30 and 23:30, stays.
TEST(SleepView, PlanBedtimeLessThanAnHourAfterTheWakeUpMovesToTheNextDay) {
  // Both targets equal the planned bedtimes of their cases, so no step shifts the minute and just
  // the choice of date is tested.
  const c::SleepSettings late = with_bed("07:00", "23:30");
  const c::SleepSettings one_am = with_bed("07:00", "01:00");
  expect_views({
      {"half an hour after", z::kBerlin, planned("2026-05-10", 420, 1410, {{"2026-05-10", 1380}}),
       late, berlin_summer(5, 10, 23, 10), "2026-05-10 23:00:00 +02:00",
       "2026-05-11 23:30:00 +02:00", false},
      {"exactly an hour after", z::kBerlin,
       planned("2026-05-10", 420, 1410, {{"2026-05-10", 1350}}), late, berlin_summer(5, 10, 23, 10),
       "2026-05-10 22:30:00 +02:00", "2026-05-10 23:30:00 +02:00", false},
      {"before the wake-up", z::kBerlin, planned("2026-05-10", 420, 60), one_am,
       berlin_summer(5, 10, 3), "2026-05-10 07:00:00 +02:00", "2026-05-11 01:00:00 +02:00", true},
  });
}

// The awake hours are added to the instant, not to the clock reading. In spring, 01:00 +01:00 plus
// 16 hours is 17:00 +01:00, which the clock shows as 18:00 +02:00; in autumn the same sum shows
// 16:00.
TEST(SleepView, BedtimeWithoutAPlanIsTheWakeUpPlusRealWakingHours) {
  const c::SleepSettings s = settings_waking_at("07:00");
  c::SleepSettings almost = s;
  // Cutting leaves 22:59:59.999, shown as 22:59:59. Rounding would give 57,600,000 ms and show
  // 23:00:00.
  almost.awake_hours = 15.9999999999;  // 57,599,999.9996 ms: cut to whole milliseconds
  c::SleepSettings long_gap = s;
  long_gap.awake_hours = 16.5;
  auto in = [](const char* zone, std::int64_t instant) {
    ScopedZone pinned(zone);
    return t::local_time(instant).value();
  };
  expect_views({
      {"across the spring change", z::kBerlin, wakes({{"2026-03-29", 60}}), s,
       in(z::kBerlin, local_ms(2026, 3, 29, 10, 0, 2)), "2026-03-29 01:00:00 +01:00",
       "2026-03-29 18:00:00 +02:00", false},
      {"across the autumn change", z::kBerlin, wakes({{"2026-10-25", 60}}), s,
       in(z::kBerlin, local_ms(2026, 10, 25, 10, 0, 1)), "2026-10-25 01:00:00 +02:00",
       "2026-10-25 16:00:00 +01:00", false},
      {"west of UTC, across the spring change", z::kNewYork, wakes({{"2026-03-07", 1200}}), s,
       in(z::kNewYork, local_ms(2026, 3, 8, 1, 0, -5)), "2026-03-07 20:00:00 -05:00",
       "2026-03-08 13:00:00 -04:00", false},
      {"rule text, across the spring change", z::kRule, wakes({{"2026-03-07", 1200}}), s,
       in(z::kRule, local_ms(2026, 3, 8, 1, 0, -5)), "2026-03-07 20:00:00 -05:00",
       "2026-03-08 13:00:00 -04:00", false},
      {"logged bedtimes and target play no part", z::kBerlin,
       [] {
         // Without a plan neither the logged 22:00 nor the target of 21:00 is used: the bedtime is
         // 07:00 plus 16 hours, 23:00.
         c::SleepData d = wakes({{"2026-05-10", 420}});
         d.beds = {{"2026-05-09", 1320}};
         return d;
       }(),
       with_bed("07:00", "21:00"), berlin_summer(5, 10, 12), "2026-05-10 07:00:00 +02:00",
       "2026-05-10 23:00:00 +02:00", false},
      {"fraction of an hour", z::kBerlin, wakes({{"2026-05-10", 420}}), long_gap,
       berlin_summer(5, 10, 12), "2026-05-10 07:00:00 +02:00", "2026-05-10 23:30:00 +02:00", false},
      {"cut towards zero", z::kBerlin, wakes({{"2026-05-10", 420}}), almost,
       berlin_summer(5, 10, 12), "2026-05-10 07:00:00 +02:00", "2026-05-10 22:59:59 +02:00", false},
  });
}

// The bedtime follows from the resolved wake-up, not from the minute asked for: 02:30 becomes
// 03:30 in the gap, and 16 hours later is 19:30. In the last case 02:30 lies before the 07:00
// wake-up, so it moves to 29 March and meets the gap there.
TEST(SleepView, ResolvesExpectedTimesInsideAGapOrARepeatedHour) {
  const c::SleepSettings gap_wake = settings_waking_at("02:30");
  auto in = [](std::int64_t instant) {
    ScopedZone pinned(z::kBerlin);
    return t::local_time(instant).value();
  };
  expect_views({
      {"expected wake-up in the gap",
       z::kBerlin,
       {},
       gap_wake,
       in(local_ms(2026, 3, 29, 1, 0, 1)),
       "2026-03-29 03:30:00 +02:00",
       "2026-03-29 19:30:00 +02:00",
       true},
      {"expected wake-up in the repeat",
       z::kBerlin,
       {},
       gap_wake,
       in(local_ms(2026, 10, 25, 0, 30, 2)),
       "2026-10-25 02:30:00 +02:00",
       "2026-10-25 17:30:00 +01:00",
       true},
      {"planned bedtime in the gap", z::kBerlin, planned("2026-03-20", 420, 150),
       with_bed("07:00", "02:30"), in(local_ms(2026, 3, 28, 3, 0, 1)), "2026-03-28 07:00:00 +01:00",
       "2026-03-29 03:30:00 +02:00", true},
  });
}

TEST(SleepView, NeverFailsUnsafelyOnValuesValidationRefuses) {
  ScopedZone zone(z::kBerlin);
  const t::LocalTime now = berlin_summer(5, 10, 10);
  // The wake-up can still be found; it is the addition of the awake hours that must fail cleanly.
  // 3e15 hours is finite, but as about 1.08e22 milliseconds it no longer fits in 64 bits.
  for (double hours : {1e300, -1e300, kNaN, kInf, -kInf, 3e15}) {
    c::SleepSettings s = settings_waking_at("07:00");
    s.awake_hours = hours;
    const auto view = sleep::view({}, s, now);
    ASSERT_FALSE(view.has_value()) << hours;
    EXPECT_EQ(view.error(), "Timestamp outside supported range") << hours;
  }

  // Spans, steps and plan minutes at their limits: the plan has long reached its targets.
  c::SleepSettings extreme = with_bed("07:00", "");
  extreme.sleep_hours = kNaN;
  // More than 700,000 days have passed since the plan's start in year 100. Multiplied by this step
  // the total needs far more than 32 bits, yet the plan must simply end at its targets.
  extreme.step_minutes = std::numeric_limits<std::uint32_t>::max();
  extreme.average_days = std::numeric_limits<std::uint64_t>::max();
  const c::SleepData plan = planned("0100-01-01", std::numeric_limits<std::uint32_t>::max(),
                                    std::numeric_limits<std::uint32_t>::max());
  const auto view = sleep::view(plan, extreme, now);
  ASSERT_TRUE(view.has_value()) << view.error();
  EXPECT_EQ(describe(view->wake), "2026-05-10 07:00:00 +02:00");
  // NaN sleep hours make the target bedtime equal the wake-up, 420. That is less than an hour
  // after waking, so the bedtime moves to 07:00 on the next day.
  EXPECT_EQ(describe(view->bed), "2026-05-11 07:00:00 +02:00");

  // The last instant there is: an entry from year 100 is too far back to subtract exactly,
  // and today cannot be resolved.
  ScopedZone utc(z::kUtc);
  // Year 100 lies before the epoch, so its instant is negative, and taking it from the largest
  // instant gives an age beyond 64 bits. The view must come through that and end in an ordinary
  // error.
  const t::LocalTime last = t::local_time(kMaxMs).value();
  const auto at_end = sleep::view(wakes({{"0100-01-01", 0}}), settings_waking_at("07:00"), last);
  ASSERT_FALSE(at_end.has_value());
  EXPECT_EQ(at_end.error(), "Cannot resolve local sleep time");

  t::LocalTime absurd = last;
  // Just the date is changed, so it no longer agrees with the instant. The number of days since
  // the plan's start becomes huge, and the result must still be the error for a day that can't be
  // resolved.
  absurd.date.year = std::numeric_limits<std::int64_t>::max();
  const auto far =
      sleep::view(planned("2026-05-10", 420, 1380), settings_waking_at("07:00"), absurd);
  ASSERT_FALSE(far.has_value());
  EXPECT_EQ(far.error(), "Cannot resolve local sleep time");
}

// Holds the invariant that both baseline minutes lie between 0 and 1439, whatever was logged or
// set. Exact values are left open here; the logged minutes are far beyond a day, and the hours
// include values that can't be converted to a whole number of minutes.
TEST(SleepBaseline, AnswersAMinuteOfTheDayForAnyLoggedValuesAndHours) {
  c::SleepData data;
  data.wakes = {{"2026-05-01", std::numeric_limits<std::uint32_t>::max()}, {"2026-05-02", 1500}};
  for (double hours : {kNaN, kInf, 1e300, -1e300, 0.0}) {
    c::SleepSettings s;
    s.sleep_hours = hours;
    s.average_days = std::numeric_limits<std::uint64_t>::max();
    const auto base = sleep::baseline(data, s);
    ASSERT_TRUE(base.has_value()) << hours;
    EXPECT_LT(base->first, sleep::kMinutesPerDay) << hours;
    EXPECT_LT(base->second, sleep::kMinutesPerDay) << hours;
  }
}

}  // namespace
