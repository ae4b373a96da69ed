/*
 * Turns settings text and calendar dates into instants, and instants into the short texts of
 * alerts. A reading travels as milliseconds as if it were UTC: local_at builds one from a date and
 * a minute, and instants_showing finds the real instants behind it by trying offsets and asking
 * the zone to confirm them. Nothing is kept between calls, but those two depend on the zone as
 * well as on their arguments.
 */
#include "features/clock.hpp"

#include <array>
#include <cstdlib>

namespace orvane::features::clock {

namespace {

// A two-character number of "HH:MM": two digits, or "+" and one digit.
std::optional<int> two_digits(char a, char b) noexcept {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(b)) return std::nullopt;
  if (a == '+') return b - '0';
  if (!digit(a)) return std::nullopt;
  return (a - '0') * 10 + (b - '0');
}

void append_two(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

Instants instants_showing(std::int64_t wall) {
  std::int64_t day_before = 0;
  std::int64_t day_after = 0;
  if (__builtin_sub_overflow(wall, time::kDayMs, &day_before) ||
      __builtin_add_overflow(wall, time::kDayMs, &day_after)) {
    return std::nullopt;
  }
  // Zone rules change at most once within a day around a reading, so the offsets a day
  // before and a day after are the only ones that can show it.
  const auto before = time::offset_at(day_before);
  const auto after = time::offset_at(day_after);
  if (!before || !after) return std::nullopt;
  std::array<std::optional<std::int64_t>, 2> found;
  // Equal offsets would give the same candidate twice, and the reading would look repeated.
  const std::size_t offsets = *before == *after ? 1 : 2;
  for (std::size_t i = 0; i < offsets; ++i) {
    const std::int32_t offset = i == 0 ? *before : *after;
    std::int64_t candidate = 0;
    if (__builtin_sub_overflow(wall, std::int64_t{offset} * 1000, &candidate)) {
      return std::nullopt;
    }
    const auto actual = time::offset_at(candidate);
    if (!actual) return std::nullopt;
    // A candidate counts when the offset that produced it also holds there. When +02:00 falls back
    // to +01:00 at 01:00 UTC, 02:30 gives 00:30 and 01:30 UTC and both hold; when +01:00 moves to
    // +02:00 at 01:00 UTC, 02:30 gives 01:30 and 00:30 UTC and neither does.
    if (*actual == offset) (found[0] ? found[1] : found[0]) = candidate;
  }
  if (found[1] && *found[1] < *found[0]) std::swap(found[0], found[1]);
  return found;
}


std::optional<int> parse_clock(std::string_view text) noexcept {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon != 2 || text.size() != 5) return std::nullopt;
  const auto hour = two_digits(text[0], text[1]);
  const auto minute = two_digits(text[3], text[4]);
  if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
  // "+9:05" gives 9 * 60 + 5 = 545.
  return *hour * 60 + *minute;
}

std::optional<time::LocalTime> local_at(const time::Date& date, int minute) {
  // Far beyond any instant the calendar can hold; refusing first keeps the arithmetic exact.
  constexpr std::int64_t kYearLimit = 300'000'000;
  if (!time::is_valid(date) || date.year > kYearLimit || date.year < -kYearLimit) {
    return std::nullopt;
  }
  if (minute < 0 || minute >= 1440) return std::nullopt;
  const std::int64_t midnight = time::days_from_civil(date) * time::kDayMs;
  // If the clocks jump from 02:00 to 03:00, 02:30 is placed at k = 30, as 03:00. Late in the day
  // the search can run into the next date.
  for (int k = 0; k <= 180; ++k) {
    const std::int64_t wall = midnight + std::int64_t{minute + k} * time::kMinuteMs;
    const auto instants = instants_showing(wall);
    if (!instants || !(*instants)[0]) continue;  // skipped by the clocks, or out of reach
    auto local = time::local_time(*(*instants)[0]);
    if (!local) continue;
    if ((*instants)[1] && !time::local_time(*(*instants)[1])) continue;
    return *local;
  }
  return std::nullopt;
}

std::string stamp(const time::LocalTime& t) {
  std::string out = time::format_date(t.date);
  out += 'T';
  append_two(out, t.hour);
  out += ':';
  append_two(out, t.minute);
  const std::int32_t offset = t.offset_seconds;
  out += offset < 0 ? '-' : '+';
  // The sign is already written, so the absolute value is split: -12600 seconds gives 210 minutes
  // and "-03:30". Leftover seconds are dropped.
  const std::int32_t minutes = std::abs(offset) / 60;
  append_two(out, minutes / 60);
  out += ':';
  append_two(out, minutes % 60);
  return out;
}

std::string clock_label(const time::LocalTime& t) {
  // Hours 0 and 12 both leave 0 and read as 12; 13 becomes 1.
  const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  const char* suffix = t.hour < 12 ? " am" : " pm";
  std::string out = std::to_string(hour12);
  if (t.minute != 0) {
    out += ':';
    append_two(out, t.minute);
  }
  return out + suffix;
}

std::string tasks(std::uint64_t n) {
  return n == 1 ? std::string("1 task") : std::to_string(n) + " tasks";
}

}  // namespace orvane::features::clock
