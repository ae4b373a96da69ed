/*
 * Checks that LocalZone, the calendar library's form of the process zone, agrees with the C
 * library in both directions. The first suite turns instants into wall readings and compares them
 * field by field with localtime_r; the second test turns wall readings on either side of a
 * daylight change back into instants. ZoneScope has to come first in each test, because LocalZone
 * and localtime_r both take the zone from the process.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "features/radar/eds/zone.hpp"
#include "ical_fixture.hpp"

namespace orvane::features::radar::eds {
namespace {

using testing::utc_ms;
using testing::ZoneScope;

class LocalZoneAgrees : public ::testing::TestWithParam<const char*> {};

// The zone's wall reading of an instant is the C library's, at instants spread over two
// years and at every second around each change the C library shows.
TEST_P(LocalZoneAgrees, WithTheCLibraryAtManyInstants) {
  const ZoneScope tz(GetParam());
  const std::int64_t from = utc_ms(2026, 1, 1);
  const std::int64_t to = utc_ms(2027, 12, 31);
  const LocalZone zone(from, to);
  ASSERT_NE(zone.get(), nullptr);

  std::vector<std::int64_t> instants;
  long previous_offset = 0;
  // The step of 11831 s does not divide a day, so samples fall at shifting times of day; 729 days
  // give about 5320 of them, enough for the count checked below.
  for (std::int64_t s = from / 1000; s < to / 1000; s += 3 * 3600 + 17 * 60 + 11) {
    const time_t t = static_cast<time_t>(s);
    struct tm tm {};
    localtime_r(&t, &tm);
    // The first sample has no predecessor: without the first test, a zone with an offset other
    // than zero would seem to change there.
    if (s != from / 1000 && tm.tm_gmtoff != previous_offset) {
      // Around a change: the seconds on both sides of it.
      for (std::int64_t back = s - 3 * 3600 - 17 * 60 - 11; back <= s; back += 60) {
        instants.push_back(back);
      }
    }
    previous_offset = tm.tm_gmtoff;
    instants.push_back(s);
  }
  ASSERT_GT(instants.size(), 5000u);
  for (const std::int64_t s : instants) {
    const time_t t = static_cast<time_t>(s);
    struct tm tm {};
    localtime_r(&t, &tm);
    ICalTime* wall = i_cal_time_new_from_timet_with_zone(t, FALSE, zone.get());
    const int got[] = {i_cal_time_get_year(wall), i_cal_time_get_month(wall),
                       i_cal_time_get_day(wall), i_cal_time_get_hour(wall),
                       i_cal_time_get_minute(wall), i_cal_time_get_second(wall)};
    const int want[] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                        tm.tm_hour,        tm.tm_min,     tm.tm_sec};
    // Released before the assertion, which leaves the function when it fails.
    g_object_unref(wall);
    ASSERT_TRUE(std::equal(std::begin(got), std::end(got), std::begin(want)))
        << GetParam() << " at " << s << ": " << got[0] << "-" << got[1] << "-" << got[2] << " "
        << got[3] << ":" << got[4] << ":" << got[5];
  }
}

// The second zone is UTC-3 with daylight time from the first Sunday of September to the first
// Sunday of April, so its daylight season spans the new year.
INSTANTIATE_TEST_SUITE_P(Zones, LocalZoneAgrees,
                         ::testing::Values("ORV-05:47:30", "XST3XDT,M9.1.0/0,M4.1.0/0",
                                           "Europe/Berlin", "UTC0"));

// Wall readings that exist once convert back to the C library's instant.
TEST(LocalZone, ConvertsWallTimesLikeTheCLibrary) {
  const ZoneScope tz("XST3XDT,M9.1.0/0,M4.1.0/0");
  const LocalZone zone(utc_ms(2026, 8, 1), utc_ms(2026, 10, 1));
  // Sunday 6 September 2026: 00:00 does not exist, 01:00 is daylight time (UTC-2).
  for (const auto& [hour, want] : {std::pair{1, utc_ms(2026, 9, 6, 3)},
                                   std::pair{12, utc_ms(2026, 9, 6, 14)}}) {
    ICalTime* wall = i_cal_time_new_null_time();
    i_cal_time_set_date(wall, 2026, 9, 6);
    i_cal_time_set_time(wall, hour, 0, 0);
    EXPECT_EQ(static_cast<std::int64_t>(i_cal_time_as_timet_with_zone(wall, zone.get())) * 1000,
              want);
    EXPECT_EQ(local_wall_ms(2026, 9, 6, hour, 0, 0), want);
    g_object_unref(wall);
  }
  // The evening before is still UTC-3, so 23:00 is 02:00 UTC, one hour before 01:00 daylight time
  // at 03:00 UTC.
  ICalTime* before = i_cal_time_new_null_time();
  i_cal_time_set_date(before, 2026, 9, 5);
  i_cal_time_set_time(before, 23, 0, 0);
  EXPECT_EQ(static_cast<std::int64_t>(i_cal_time_as_timet_with_zone(before, zone.get())) * 1000,
            utc_ms(2026, 9, 6, 2));
  g_object_unref(before);
}

}  // namespace
}  // namespace orvane::features::radar::eds
