#pragma once
// Calendar dates and the local time zone. The zone is the C library's: $TZ when set (a zone
// name or a POSIX rule), else the system's. Everything here takes instants as arguments; only
// the zone rules come from outside.

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::time {

inline constexpr std::int64_t kMinuteMs = 60'000;
inline constexpr std::int64_t kHourMs = 3'600'000;
inline constexpr std::int64_t kDayMs = 86'400'000;

// A day of the proleptic Gregorian calendar.
struct Date {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1-12
  unsigned day = 1;    // 1-31

  auto operator<=>(const Date&) const = default;
};

// a / b rounded towards minus infinity (b != 0).
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

// Days since 1970-01-01 and back.
std::int64_t days_from_civil(const Date& d) noexcept;
Date civil_from_days(std::int64_t days) noexcept;

bool is_valid(const Date& d) noexcept;
// Exactly "YYYY-MM-DD" with digits; none when the text is not a real date.
std::optional<Date> parse_date(std::string_view text) noexcept;
// "YYYY-MM-DD", the year zero-padded to four digits (wider or negative years as they are,
// which no date check accepts).
std::string format_date(const Date& d);
Date add_days(const Date& d, std::int64_t days) noexcept;

// A local wall-clock reading of an instant.
struct LocalTime {
  std::int64_t instant_ms = 0;
  std::int32_t offset_seconds = 0;  // east of UTC
  Date date;
  int hour = 0;
  int minute = 0;
  int second = 0;

  int minute_of_day() const { return hour * 60 + minute; }
};

// Rereads $TZ; call after changing it (tests do).
void reload_zone();

// The local reading of an instant (whole seconds rounded towards minus infinity), or
// "Timestamp outside supported range" when the calendar cannot hold it.
std::expected<LocalTime, std::string> local_time(std::int64_t instant_ms);

// The UTC offset in force at an instant, in seconds east of UTC.
std::optional<std::int32_t> offset_at(std::int64_t instant_ms);

// The instant at which the local clock shows `minute_of_day` on `date`. A repeated hour (the
// clock set back) gives its first occurrence; a time inside a skipped hour moves forward by
// the size of the gap, so 02:30 on a 02:00->03:00 day is 03:30. Fails with
// "Cannot resolve local sleep time" only where no zone rule answers.
std::expected<std::int64_t, std::string> resolve_local(const Date& date, int minute_of_day);

// "%Y%m%d-%H%M%S" of a local reading, as used in folder names.
std::string format_stamp(const LocalTime& t);

}  // namespace orvane::time
