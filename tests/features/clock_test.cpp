// The wall-clock helpers of the feature alerts, in zones with daylight-saving changes.

#include "features/clock.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/zone.hpp"

namespace orvane::features::clock {
namespace {

using support::ScopedZone;

// POSIX zone strings write the offset with the sign turned round: EST5 is five hours behind UTC
// and CET-1 one hour ahead. M3.2.0 is the second Sunday of March, and a change without a "/hour"
// happens at 02:00 local time.
constexpr char kEastern[] = "EST5EDT,M3.2.0,M11.1.0";
constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";
// Half-hour daylight saving: 02:00 jumps to 02:30 on the first Sunday of October.
constexpr char kLordHowe[] = "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0";
// Daylight saving that starts at midnight: 00:00 jumps to 01:00.
constexpr char kMidnightJump[] = "<-03>3<-02>,M10.1.0/0,M2.3.0/0";
// A four-hour jump at 01:00 (to 05:00): wider than the 180 minutes that are tried.
constexpr char kWideGap[] = "AAA0BBB-4,M3.5.0/1,M10.5.0/5";

// The accepted form is strict in length and colon position but lenient inside each half: a plus
// sign may take the place of the first digit, so "+9:30" is 9 * 60 + 30 = 570 and "12:+5" is 725.
// A minus or a blank there is refused.
TEST(ParseClock, ReadsExactlyTwoDigitsColonTwoDigits) {
  const struct {
    const char* text;
    std::optional<int> minute;
  } cases[] = {
      {"09:30", 570}, {"23:59", 1439}, {"00:00", 0},  {"+9:30", 570}, {"12:+5", 725},
      {"24:00", {}},  {"9:30", {}},    {"09:3", {}},  {"0930", {}},   {"09:30 ", {}},
      {"", {}},       {"09:60", {}},   {"-9:30", {}}, {" 9:30", {}},  {"09-30", {}},
      {"0:930", {}},  {"09::0", {}},   {"ab:cd", {}}, {"+:30", {}},   {"09:30:00", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_clock(c.text), c.minute) << "\"" << c.text << "\"";
  }
}

// A wanted local date with its minute counted from 00:00, so 570 is 09:30, and the stamp expected
// for it.
struct Placed {
  const char* zone;
  time::Date date;
  int minute;
  std::optional<std::string> stamp;  // none: no instant
};

// In a gap the search moves forward a minute at a time: on 8 March minute 150 (02:30) does not
// exist, and the first minute that does is 180, 03:00. In the wide gap 120 + 180 = 300 is exactly
// 05:00, while 119 + 180 = 299 is 04:59, still inside the gap.
TEST(LocalAt, PlacesAClockTimeAcrossDaylightSavingChanges) {
  const Placed cases[] = {
      // An ordinary day.
      {kCentralEurope, {2026, 6, 15}, 570, "2026-06-15T09:30+02:00"},
      {kEastern, {2026, 1, 15}, 0, "2026-01-15T00:00-05:00"},
      // Spring forward: a time inside the gap gives the first minute after it.
      {kEastern, {2026, 3, 8}, 150, "2026-03-08T03:00-04:00"},
      {kEastern, {2026, 3, 8}, 120, "2026-03-08T03:00-04:00"},
      {kEastern, {2026, 3, 8}, 119, "2026-03-08T01:59-05:00"},
      {kEastern, {2026, 3, 8}, 180, "2026-03-08T03:00-04:00"},
      {kCentralEurope, {2026, 3, 29}, 135, "2026-03-29T03:00+02:00"},
      {kLordHowe, {2026, 10, 4}, 130, "2026-10-04T02:30+11:00"},
      {kMidnightJump, {2026, 10, 4}, 0, "2026-10-04T01:00-02:00"},
      // Fall back: a repeated time gives its first occurrence.
      {kEastern, {2026, 11, 1}, 90, "2026-11-01T01:30-04:00"},
      {kEastern, {2026, 11, 1}, 60, "2026-11-01T01:00-04:00"},
      {kEastern, {2026, 11, 1}, 120, "2026-11-01T02:00-05:00"},
      {kCentralEurope, {2026, 10, 25}, 150, "2026-10-25T02:30+02:00"},
      // 181 candidates at most: 02:00 reaches 05:00, 01:59 does not.
      {kWideGap, {2026, 3, 29}, 120, "2026-03-29T05:00+04:00"},
      {kWideGap, {2026, 3, 29}, 119, std::nullopt},
      // Not a date or not a minute of the day.
      {kEastern, {2026, 2, 30}, 60, std::nullopt},
      {kEastern, {2026, 2, 28}, 1440, std::nullopt},
      {kEastern, {2026, 2, 28}, -1, std::nullopt},
  };
  for (const auto& c : cases) {
    // The zone must be set before local_at runs, because a date and a minute carry no offset of
    // their own.
    ScopedZone zone(c.zone);
    const auto placed = local_at(c.date, c.minute);
    // Keeps "no instant" as an empty optional, so one comparison covers both the cases with a
    // stamp and those without.
    const auto shown = placed ? std::optional(stamp(*placed)) : std::nullopt;
    EXPECT_EQ(shown, c.stamp) << c.zone << " " << time::format_date(c.date) << " minute "
                              << c.minute;
  }
}

// 01:30 occurs twice on this day. At the summer offset of -4 hours it is 05:30 UTC; the second
// one, at -5 hours, would be 3'600'000 ms later.
TEST(LocalAt, AnswersTheInstantWithItsLocalReading) {
  ScopedZone zone(kEastern);
  const auto first = local_at({2026, 11, 1}, 90);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->instant_ms, 1'793'511'000'000);  // 2026-11-01T05:30:00Z
  EXPECT_EQ(first->offset_seconds, -4 * 3600);
  EXPECT_EQ(first->hour, 1);
  EXPECT_EQ(first->minute, 30);
  EXPECT_EQ(first->second, 0);
}

// Seconds are cut off, not rounded: the third instant lies 59.999 s past 12:00 UTC and still reads
// 08:00. The last one is midnight UTC on 1 February, so three and a half hours behind it the date
// falls back to 31 January.
TEST(Stamp, WritesTheLocalTimeWithItsOffset) {
  const struct {
    const char* zone;
    std::int64_t instant_ms;
    const char* stamp;
  } cases[] = {
      {"UTC0", 1'773'144'000'000, "2026-03-10T12:00+00:00"},
      {kCentralEurope, 1'793'737'800'000, "2026-11-03T21:30+01:00"},
      {kEastern, 1'773'144'059'999, "2026-03-10T08:00-04:00"},
      {"IST-5:30", 1'773'144'000'000, "2026-03-10T17:30+05:30"},
      {"NST3:30NDT,M3.2.0,M11.1.0", 1'769'904'000'000, "2026-01-31T20:30-03:30"},
  };
  for (const auto& c : cases) {
    ScopedZone zone(c.zone);
    const auto local = time::local_time(c.instant_ms);
    ASSERT_TRUE(local);
    EXPECT_EQ(stamp(*local), c.stamp) << c.zone;
  }
}

// Hours 0 and 12 both read 12, minutes appear only when they are not zero, and seconds never
// count: 12:00:59 is still "12 pm".
TEST(ClockLabel, WritesTwelveHourTimes) {
  const struct {
    int hour, minute, second;
    const char* label;
  } cases[] = {
      {0, 0, 0, "12 am"},      {0, 1, 0, "12:01 am"},    {9, 0, 0, "9 am"},
      {9, 5, 0, "9:05 am"},    {11, 59, 59, "11:59 am"}, {12, 0, 0, "12 pm"},
      {12, 0, 59, "12 pm"},    {13, 5, 0, "1:05 pm"},    {13, 30, 0, "1:30 pm"},
      {23, 59, 0, "11:59 pm"},
  };
  for (const auto& c : cases) {
    // Filled in by hand, so the label is checked without setting any zone.
    time::LocalTime t;
    t.hour = c.hour;
    t.minute = c.minute;
    t.second = c.second;
    EXPECT_EQ(clock_label(t), c.label) << c.hour << ":" << c.minute;
  }
}

// The instant is 20:30 UTC; the clocks went back on 25 October, so the offset is +01:00 and the
// label must show 9:30, not 10:30.
TEST(ClockLabel, ReadsTheLocalClockOfAnInstant) {
  ScopedZone zone(kCentralEurope);
  const auto local = time::local_time(1'793'737'800'000);  // 21:30 local
  ASSERT_TRUE(local);
  EXPECT_EQ(clock_label(*local), "9:30 pm");
}

// Only a count of exactly one takes the singular; zero is plural.
TEST(Tasks, CountsWithTheRightNoun) {
  EXPECT_EQ(tasks(0), "0 tasks");
  EXPECT_EQ(tasks(1), "1 task");
  EXPECT_EQ(tasks(2), "2 tasks");
  EXPECT_EQ(tasks(12), "12 tasks");
}

}  // namespace
}  // namespace orvane::features::clock
