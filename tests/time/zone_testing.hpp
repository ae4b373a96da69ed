#pragma once
// Pins the local time zone for one test and shows local readings as comparable text.

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/zone.hpp"
#include "time/local_time.hpp"

namespace orvane::zone_testing {

using support::ScopedZone;

inline constexpr const char* kBerlin = "Europe/Berlin";         // 02:00->03:00 on 2026-03-29,
                                                                // 03:00->02:00 on 2026-10-25
inline constexpr const char* kNewYork = "America/New_York";     // 02:00->03:00 on 2026-03-08,
                                                                // 02:00->01:00 on 2026-11-01
inline constexpr const char* kRule = "EST5EDT,M3.2.0,M11.1.0";  // the same rule, as a POSIX text
inline constexpr const char* kUtc = "UTC";

// Unix milliseconds of a UTC reading.
inline std::int64_t utc_ms(std::int64_t year, unsigned month, unsigned day, int hour = 0,
                           int minute = 0, int second = 0) {
  const std::int64_t days = time::days_from_civil({year, month, day});
  return ((days * 24 + hour) * 60 + minute) * 60'000 + std::int64_t{second} * 1000;
}

// Unix milliseconds of a local reading whose UTC offset (in hours, east positive) is known.
inline std::int64_t local_ms(std::int64_t year, unsigned month, unsigned day, int hour, int minute,
                             double offset_hours) {
  return utc_ms(year, month, day, hour, minute) -
         static_cast<std::int64_t>(offset_hours * 3'600'000);
}

// "2026-03-29 03:30:00 +02:00"
inline std::string describe(const time::LocalTime& t) {
  const int off = t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds;
  char tail[48];
  std::snprintf(tail, sizeof tail, " %02d:%02d:%02d %c%02d:%02d", t.hour, t.minute, t.second,
                t.offset_seconds < 0 ? '-' : '+', off / 3600, off % 3600 / 60);
  return time::format_date(t.date) + tail;
}

}  // namespace orvane::zone_testing
