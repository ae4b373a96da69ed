/*
 * Checks the calendar arithmetic and the zone-dependent clock reading of the time code, mostly
 * with tables of inputs and expected results. The date tests need no zone: they convert between
 * dates, day counts and text, and check that the conversions undo each other. The tests that read
 * or resolve local time first set a zone through a scoped object, because the functions under test
 * take no zone argument. Expected readings include the UTC offset, which is what tells apart the
 * two passes through an hour repeated in autumn.
 */
#include "time/local_time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "time/zone_testing.hpp"

namespace {

using orvane::time::Date;
using orvane::zone_testing::describe;
using orvane::zone_testing::local_ms;
using orvane::zone_testing::ScopedZone;
using orvane::zone_testing::utc_ms;
namespace t = orvane::time;
namespace z = orvane::zone_testing;

std::string text(const Date& d) { return t::format_date(d); }

// Day 0 is 1970-01-01 and the calendar runs backwards without a break through a year 0, which is a
// leap year. The rows show it: 0000-01-01 is day -719528, 31 + 29 = 60 days later comes 0000-03-01
// at -719468, and 366 days after the start comes 0001-01-01 at -719162.
TEST(CivilDays, CountsDaysFromTheUnixEpochAcrossLeapRules) {
  struct Case {
    Date date;
    std::int64_t days;
  };
  const std::vector<Case> cases = {
      {{1970, 1, 1}, 0},         {{1969, 12, 31}, -1},   {{2000, 3, 1}, 11017},
      {{2026, 3, 29}, 20541},    {{100, 1, 1}, -683003}, {{1, 1, 1}, -719162},
      {{0, 3, 1}, -719468},      {{0, 1, 1}, -719528},   {{-1, 12, 31}, -719529},
      {{9999, 12, 31}, 2932896},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t::days_from_civil(c.date), c.days) << text(c.date);
    EXPECT_EQ(t::civil_from_days(c.days), c.date) << c.days;
  }
}

TEST(CivilDays, RoundTripEveryDayOverTenThousandYearsAndSampledDaysFarBeyond) {
  // Every day from about 3,500 BC to 9,500 AD: each is a real date one after the other.
  Date previous = t::civil_from_days(-2'000'001);
  // Three checks work together: the date is real, it converts back to the same count, and it is
  // later than the one before. The order check catches a pair of conversions that undo each other
  // but run out of sequence. ASSERT stops at the first bad day, where EXPECT could print millions
  // of failures.
  for (std::int64_t z = -2'000'000; z <= 2'750'000; ++z) {
    const Date d = t::civil_from_days(z);
    ASSERT_TRUE(t::is_valid(d)) << z;
    ASSERT_EQ(t::days_from_civil(d), z) << text(d);
    ASSERT_LT(previous, d) << z;
    previous = d;
  }
  // Far out, one day in every few thousand, up to the years a 64-bit millisecond count reaches.
  for (std::int64_t z = -107'000'000'000; z <= 107'000'000'000; z += 7'919'993) {
    const Date d = t::civil_from_days(z);
    ASSERT_TRUE(t::is_valid(d)) << z;
    ASSERT_EQ(t::days_from_civil(d), z) << z;
    // Adding one day to the date must agree with adding one to the count, so carries into the next
    // month or year are covered at far years too.
    ASSERT_EQ(t::add_days(d, 1), t::civil_from_days(z + 1)) << z;
  }
}

// The Gregorian rule is applied to year 0 and negative years as well: -4 is a leap year, -100 is
// not because it is a century, and -400 is because it divides by 400. Month 0, month 13 and day 0
// must be refused, not carried into a neighbouring month.
TEST(CivilDays, KnowsWhichYearsAreLeapYears) {
  struct Case {
    Date date;
    bool valid;
  };
  const std::vector<Case> cases = {
      {{2024, 2, 29}, true},  {{2026, 2, 29}, false}, {{1900, 2, 29}, false}, {{2000, 2, 29}, true},
      {{0, 2, 29}, true},     {{-4, 2, 29}, true},    {{-100, 2, 29}, false}, {{-400, 2, 29}, true},
      {{2026, 4, 31}, false}, {{2026, 12, 31}, true}, {{2026, 1, 0}, false},  {{2026, 0, 1}, false},
      {{2026, 13, 1}, false}, {{2026, 1, 32}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t::is_valid(c.date), c.valid)
        << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
}

TEST(AddDays, CrossesMonthsYearsAndLeapDaysBothWays) {
  struct Case {
    Date from;
    std::int64_t days;
    Date expected;
  };
  // The 146097 row is a full cycle: 400 * 365 = 146000 days plus 97 leap days (100 fourth years,
  // less 4 centuries, plus the one divisible by 400). Taking one day from 0001-01-01 gives year 0,
  // not year -1.
  const std::vector<Case> cases = {
      {{2026, 2, 28}, 1, {2026, 3, 1}},       {{2028, 2, 28}, 1, {2028, 2, 29}},
      {{2026, 12, 31}, 1, {2027, 1, 1}},      {{2026, 3, 1}, -1, {2026, 2, 28}},
      {{2028, 3, 1}, -1, {2028, 2, 29}},      {{2027, 1, 1}, -1, {2026, 12, 31}},
      {{1, 1, 1}, -1, {0, 12, 31}},           {{2026, 3, 29}, 0, {2026, 3, 29}},
      {{2026, 3, 29}, 146097, {2426, 3, 29}},  // 400 years always hold the same days
      {{1970, 1, 1}, -719528, {0, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t::add_days(c.from, c.days), c.expected) << text(c.from) << " + " << c.days;
  }
}

TEST(DateText, ParsesOnlyRealDaysWrittenExactlyAsYearMonthDay) {
  struct Case {
    const char* input;
    std::optional<Date> expected;
  };
  // Several refused texts have the right length of ten, such as "+026-01-01", "-026-01-01" and
  // "2026-01--1", so a length check followed by a lenient number parser that accepts signs would
  // let them through.
  const std::vector<Case> cases = {
      {"2026-03-29", Date{2026, 3, 29}},
      {"2028-02-29", Date{2028, 2, 29}},
      {"0100-01-01", Date{100, 1, 1}},
      {"0000-01-01", Date{0, 1, 1}},
      {"9999-12-31", Date{9999, 12, 31}},
      {"2026-02-29", std::nullopt},
      {"2026-04-31", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-00-10", std::nullopt},
      {"2026-01-00", std::nullopt},
      {"2026-1-01", std::nullopt},
      {"26-01-01", std::nullopt},
      {"12026-01-01", std::nullopt},
      {" 2026-01-01", std::nullopt},
      {"2026-01-01 ", std::nullopt},
      {"2026/01/01", std::nullopt},
      {"+026-01-01", std::nullopt},
      {"-026-01-01", std::nullopt},
      {"2026-01-0a", std::nullopt},
      {"2026-01--1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t::parse_date(c.input), c.expected) << '"' << c.input << '"';
  }
  // The explicit length makes the NUL the tenth character. Built from a plain C string, the text
  // would end before it and only test a date that is one character short.
  const std::string with_nul("2026-01-0\0", 10);
  EXPECT_EQ(t::parse_date(with_nul), std::nullopt);
}

TEST(DateText, WritesTheYearWithAtLeastFourDigits) {
  struct Case {
    Date date;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {{100, 1, 1}, "0100-01-01"},   {{5, 7, 9}, "0005-07-09"},      {{0, 12, 31}, "0000-12-31"},
      {{2026, 3, 29}, "2026-03-29"}, {{12345, 6, 7}, "12345-06-07"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.date), c.expected);
  // The range stops at year 9999 because parse_date takes exactly four year digits, while
  // format_date writes more when the year needs them, as in 12345. Steps of 97 days give about
  // 37,650 dates spread over the months.
  for (std::int64_t z = t::days_from_civil({0, 1, 1}); z <= t::days_from_civil({9999, 12, 31});
       z += 97) {
    const Date d = t::civil_from_days(z);
    ASSERT_EQ(t::parse_date(text(d)), d) << text(d);
  }
}

TEST(LocalTime, ReadsAnInstantWithTheOffsetInForceInEachZone) {
  struct Case {
    const char* zone;
    std::int64_t instant;
    const char* expected;
  };
  // The rows sit on both sides of each offset change. In Berlin, 00:59:59 UTC on 2026-03-29 reads
  // 01:59:59 and the next second reads 03:00:00. On 2026-10-25, 00:30 and 01:30 UTC both read
  // 02:30, first at +02:00 and then at +01:00. Other rows cross into another day or year purely
  // through the offset.
  const std::vector<Case> cases = {
      {z::kBerlin, utc_ms(2026, 1, 15, 12), "2026-01-15 13:00:00 +01:00"},
      {z::kBerlin, utc_ms(2026, 7, 15, 12), "2026-07-15 14:00:00 +02:00"},
      {z::kBerlin, utc_ms(2026, 3, 29, 0, 59, 59), "2026-03-29 01:59:59 +01:00"},
      {z::kBerlin, utc_ms(2026, 3, 29, 1), "2026-03-29 03:00:00 +02:00"},
      {z::kBerlin, utc_ms(2026, 10, 25, 0, 30), "2026-10-25 02:30:00 +02:00"},
      {z::kBerlin, utc_ms(2026, 10, 25, 1, 30), "2026-10-25 02:30:00 +01:00"},
      {z::kBerlin, utc_ms(2026, 12, 31, 23), "2027-01-01 00:00:00 +01:00"},
      {z::kNewYork, utc_ms(2026, 1, 1, 3), "2025-12-31 22:00:00 -05:00"},
      {z::kNewYork, utc_ms(2026, 7, 1, 3), "2026-06-30 23:00:00 -04:00"},
      {z::kNewYork, utc_ms(2026, 11, 1, 5, 30), "2026-11-01 01:30:00 -04:00"},
      {z::kNewYork, utc_ms(2026, 11, 1, 6, 30), "2026-11-01 01:30:00 -05:00"},
      {z::kRule, utc_ms(2026, 3, 8, 6, 59), "2026-03-08 01:59:00 -05:00"},
      {z::kRule, utc_ms(2026, 3, 8, 7), "2026-03-08 03:00:00 -04:00"},
      {z::kRule, utc_ms(2099, 7, 1, 12), "2099-07-01 08:00:00 -04:00"},
      {z::kUtc, utc_ms(2026, 3, 29, 2, 30, 15), "2026-03-29 02:30:15 +00:00"},
  };
  for (const Case& c : cases) {
    ScopedZone zone(c.zone);
    const auto reading = t::local_time(c.instant);
    ASSERT_TRUE(reading.has_value()) << c.zone << " " << c.expected;
    EXPECT_EQ(describe(*reading), c.expected) << c.zone;
    EXPECT_EQ(reading->instant_ms, c.instant);
    // offset_at is a separate entry point to the same zone data, so it must agree with the offset
    // inside the full reading.
    EXPECT_EQ(t::offset_at(c.instant), reading->offset_seconds) << c.zone << " " << c.expected;
  }
}

// The promises fix the order: the other thread reads in UTC, this one reads in UTC, the zone
// changes while the other is blocked, and then both read again. Without the first two readings
// there would be nothing remembered to go stale. Between starting the thread and joining it only
// EXPECT is used, since an ASSERT would return early and destroy a joinable std::thread, which
// ends the process.
TEST(LocalTime, AReadingIsNeverReusedAfterTheZoneIsReadAgain) {
  // Readings are remembered per thread; after the zone is read again each thread, this one
  // and one that read the same instant before the change, gives the new zone's reading.
  const std::int64_t instant = utc_ms(2026, 7, 15, 12);
  ScopedZone zone(z::kUtc);
  std::promise<std::string> before;
  std::promise<void> changed;
  std::promise<std::string> after;
  std::thread other([&] {
    before.set_value(describe(*t::local_time(instant)));
    changed.get_future().wait();
    after.set_value(describe(*t::local_time(instant)));
  });
  EXPECT_EQ(before.get_future().get(), "2026-07-15 12:00:00 +00:00");
  EXPECT_EQ(describe(*t::local_time(instant)), "2026-07-15 12:00:00 +00:00");
  ScopedZone berlin(z::kBerlin);
  changed.set_value();
  EXPECT_EQ(after.get_future().get(), "2026-07-15 14:00:00 +02:00");
  other.join();
  EXPECT_EQ(describe(*t::local_time(instant)), "2026-07-15 14:00:00 +02:00");
  EXPECT_EQ(t::offset_at(instant), 7200);
}

// Whole seconds come from rounding down, not towards zero. Instant -1 belongs to second -1 and
// reads 23:59:59; truncating would give second 0 and the wrong day. Likewise -1001 is second -2,
// so 23:59:58. The reading still keeps the original millisecond count in instant_ms.
TEST(LocalTime, RoundsInstantsBeforeTheEpochDownToWholeSeconds) {
  ScopedZone zone(z::kUtc);
  struct Case {
    std::int64_t instant;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {-1, "1969-12-31 23:59:59 +00:00"},          {-999, "1969-12-31 23:59:59 +00:00"},
      {-1000, "1969-12-31 23:59:59 +00:00"},       {-1001, "1969-12-31 23:59:58 +00:00"},
      {-86'400'000, "1969-12-31 00:00:00 +00:00"}, {-86'400'001, "1969-12-30 23:59:59 +00:00"},
      {999, "1970-01-01 00:00:00 +00:00"},         {0, "1970-01-01 00:00:00 +00:00"},
  };
  for (const Case& c : cases) {
    const auto reading = t::local_time(c.instant);
    ASSERT_TRUE(reading.has_value()) << c.instant;
    EXPECT_EQ(describe(*reading), c.expected) << c.instant;
    EXPECT_EQ(reading->instant_ms, c.instant);
  }
}

TEST(LocalTime, ReadsTheFirstAndLastInstantsOfTheMillisecondCount) {
  ScopedZone zone(z::kUtc);
  const auto first = t::local_time(std::numeric_limits<std::int64_t>::min());
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(describe(*first), "-292275055-05-16 16:47:04 +00:00");
  const auto last = t::local_time(std::numeric_limits<std::int64_t>::max());
  ASSERT_TRUE(last.has_value()) << last.error();
  EXPECT_EQ(describe(*last), "292278994-08-17 07:12:55 +00:00");

  // Berlin is ahead of UTC, so the wall clock at the last instant lies beyond what a 64-bit
  // millisecond count holds. Adding the offset in milliseconds would overflow, yet the reading
  // must succeed.
  ScopedZone berlin(z::kBerlin);
  EXPECT_TRUE(t::local_time(std::numeric_limits<std::int64_t>::min()).has_value());
  EXPECT_TRUE(t::local_time(std::numeric_limits<std::int64_t>::max()).has_value());
}

// A minute inside a gap is read with the offset from before the gap: 02:30 in Berlin on 2026-03-29
// at +01:00 is 01:30 UTC, which the clock shows as 03:30. A repeated minute takes its earlier
// instant: 02:30 on 2026-10-25 at +02:00 is 00:30 UTC. Later minutes therefore need not give later
// instants, since 03:00 on the gap day resolves to 01:00 UTC, before the result for 02:30.
TEST(ResolveLocal, MapsAWallClockMinuteToItsInstantThroughGapsAndRepeats) {
  struct Case {
    const char* name;
    const char* zone;
    Date date;
    // The wall clock reading counted in minutes from 00:00, not the time elapsed since midnight:
    // 180 means 03:00 even on 2026-03-29 in Berlin, when only two hours have passed by then.
    int minute;
    std::int64_t expected_instant;
    const char* expected_reading;
  };
  // The shift equals the length of the gap, whatever that is. Lord Howe skips 30 minutes, so 02:15
  // at +10:30 is 15:45 UTC the day before and reads 02:45. Apia skips all of 2011-12-30, so noon
  // at -10:00 is 22:00 UTC and reads noon on the 31st.
  const std::vector<Case> cases = {
      {"ordinary winter minute",
       z::kBerlin,
       {2026, 1, 15},
       7 * 60,
       utc_ms(2026, 1, 15, 6),
       "2026-01-15 07:00:00 +01:00"},
      {"ordinary summer minute",
       z::kBerlin,
       {2026, 7, 15},
       23 * 60 + 59,
       utc_ms(2026, 7, 15, 21, 59),
       "2026-07-15 23:59:00 +02:00"},
      {"last minute before the gap",
       z::kBerlin,
       {2026, 3, 29},
       119,
       utc_ms(2026, 3, 29, 0, 59),
       "2026-03-29 01:59:00 +01:00"},
      {"gap start moves an hour on",
       z::kBerlin,
       {2026, 3, 29},
       120,
       utc_ms(2026, 3, 29, 1),
       "2026-03-29 03:00:00 +02:00"},
      {"inside the gap moves an hour on",
       z::kBerlin,
       {2026, 3, 29},
       150,
       utc_ms(2026, 3, 29, 1, 30),
       "2026-03-29 03:30:00 +02:00"},
      {"gap end",
       z::kBerlin,
       {2026, 3, 29},
       180,
       utc_ms(2026, 3, 29, 1),
       "2026-03-29 03:00:00 +02:00"},
      {"repeated hour takes the first",
       z::kBerlin,
       {2026, 10, 25},
       150,
       utc_ms(2026, 10, 25, 0, 30),
       "2026-10-25 02:30:00 +02:00"},
      {"repeated hour start",
       z::kBerlin,
       {2026, 10, 25},
       120,
       utc_ms(2026, 10, 25, 0),
       "2026-10-25 02:00:00 +02:00"},
      {"after the repeat",
       z::kBerlin,
       {2026, 10, 25},
       180,
       utc_ms(2026, 10, 25, 2),
       "2026-10-25 03:00:00 +01:00"},
      {"west of UTC, midnight",
       z::kNewYork,
       {2026, 1, 1},
       0,
       utc_ms(2026, 1, 1, 5),
       "2026-01-01 00:00:00 -05:00"},
      {"west of UTC, gap",
       z::kNewYork,
       {2026, 3, 8},
       150,
       utc_ms(2026, 3, 8, 7, 30),
       "2026-03-08 03:30:00 -04:00"},
      {"west of UTC, repeat",
       z::kNewYork,
       {2026, 11, 1},
       90,
       utc_ms(2026, 11, 1, 5, 30),
       "2026-11-01 01:30:00 -04:00"},
      {"rule text, gap",
       z::kRule,
       {2026, 3, 8},
       130,
       utc_ms(2026, 3, 8, 7, 10),
       "2026-03-08 03:10:00 -04:00"},
      {"rule text, repeat",
       z::kRule,
       {2026, 11, 1},
       60,
       utc_ms(2026, 11, 1, 5),
       "2026-11-01 01:00:00 -04:00"},
      {"rule text, far future gap",
       z::kRule,
       {2100, 3, 14},
       150,
       utc_ms(2100, 3, 14, 7, 30),
       "2100-03-14 03:30:00 -04:00"},
      {"half-hour gap",
       "Australia/Lord_Howe",
       {2026, 10, 4},
       135,
       utc_ms(2026, 10, 3, 15, 45),
       "2026-10-04 02:45:00 +11:00"},
      {"a whole skipped day",
       "Pacific/Apia",
       {2011, 12, 30},
       720,
       utc_ms(2011, 12, 30, 22),
       "2011-12-31 12:00:00 +14:00"},
      {"UTC",
       z::kUtc,
       {2026, 3, 29},
       150,
       utc_ms(2026, 3, 29, 2, 30),
       "2026-03-29 02:30:00 +00:00"},
      {"UTC, before the epoch",
       z::kUtc,
       {1969, 12, 31},
       1439,
       utc_ms(1969, 12, 31, 23, 59),
       "1969-12-31 23:59:00 +00:00"},
      {"UTC, year 100", z::kUtc, {100, 1, 1}, 0, utc_ms(100, 1, 1), "0100-01-01 00:00:00 +00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedZone zone(c.zone);
    const auto instant = t::resolve_local(c.date, c.minute);
    ASSERT_TRUE(instant.has_value()) << instant.error();
    EXPECT_EQ(*instant, c.expected_instant);
    // Reading the instant back shows which wall clock time and offset were really chosen, which in
    // a gap differs from the minute asked for.
    const auto reading = t::local_time(*instant);
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(describe(*reading), c.expected_reading);
  }
}

TEST(ResolveLocal, RefusesDatesNoMillisecondCountCanHold) {
  struct Case {
    const char* zone;
    Date date;
  };
  // The rows go out of range at different steps. Year 300,000,000 is about 9.47e18 ms, just over
  // the 9.22e18 limit. Year 1e15 still has a day count that fits, but not its milliseconds. For
  // the largest and smallest years even the day count overflows, so the range has to be checked
  // before multiplying.
  const std::vector<Case> cases = {
      {z::kUtc, {300'000'000, 1, 1}},
      {z::kUtc, {-300'000'000, 1, 1}},
      {z::kUtc, {1'000'000'000'000'000, 1, 1}},
      {z::kBerlin, {-1'000'000'000'000'000, 6, 1}},
      {z::kUtc, {std::numeric_limits<std::int64_t>::max(), 12, 31}},
      {z::kNewYork, {std::numeric_limits<std::int64_t>::min(), 1, 1}},
      {z::kUtc, {292'278'994, 8, 17}},  // the last day: the day after cannot be looked at
  };
  for (const Case& c : cases) {
    ScopedZone zone(c.zone);
    const auto instant = t::resolve_local(c.date, 0);
    // The streamed message is evaluated only when the assertion fails, that is when an instant
    // exists, so the dereference never touches an empty result.
    ASSERT_FALSE(instant.has_value()) << c.zone << " year " << c.date.year << " gave " << *instant;
    EXPECT_EQ(instant.error(), "Cannot resolve local sleep time");
  }
  ScopedZone zone(z::kUtc);
  // A far year that does fit, at about 6.3e18 ms, must still resolve, so refusing every distant
  // date would not pass.
  const auto far = t::resolve_local({200'000'000, 1, 1}, 0);
  ASSERT_TRUE(far.has_value()) << far.error();
  EXPECT_EQ(*far, utc_ms(200'000'000, 1, 1));
}

TEST(FormatStamp, WritesLocalDateAndTimeWithoutSeparatorsInside) {
  ScopedZone zone(z::kNewYork);
  // The extra 5,999 ms are five whole seconds and a fraction that the stamp drops, giving 05 and
  // not 06. The time lies just after New York's spring gap, so using the winter offset would show
  // hour 02.
  const auto reading = t::local_time(local_ms(2026, 3, 8, 3, 4, -4) + 5'999);
  ASSERT_TRUE(reading.has_value());
  EXPECT_EQ(t::format_stamp(*reading), "20260308-030405");
}

}  // namespace
