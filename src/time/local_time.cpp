#include "time/local_time.hpp"

#include <array>
#include <atomic>
#include <charconv>
#include <ctime>
#include <mutex>

namespace orvane::time {

namespace {

std::once_flag zone_loaded;
// Counts the times the zone was read again; readings remembered under an older count are
// never used.
std::atomic<std::uint64_t> zone_generation{1};

void ensure_zone() { std::call_once(zone_loaded, [] { tzset(); }); }

// The last local readings of each thread, by second. The schedule and the sleep view place the
// same few instants again and again (each wake-up's day, each reading's neighbours), and the
// C library's conversion takes a lock and walks the zone's rules every time.
struct RememberedReading {
  std::uint64_t generation = 0;  // 0: empty
  std::int64_t second = 0;
  std::tm tm{};
};
constexpr std::size_t kRemembered = 256;
thread_local std::array<RememberedReading, kRemembered> remembered;

bool local_reading(std::int64_t second, std::tm& out) {
  const std::uint64_t generation = zone_generation.load(std::memory_order_acquire);
  auto& slot = remembered[static_cast<std::uint64_t>(second) * 0x9E3779B97F4A7C15ULL >> 56];
  if (slot.generation == generation && slot.second == second) {
    out = slot.tm;
    return true;
  }
  const auto t = static_cast<std::time_t>(second);
  if (localtime_r(&t, &out) == nullptr) return false;
  slot = {generation, second, out};
  return true;
}

void append_padded(std::string& out, std::int64_t v, int width) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  const auto len = static_cast<int>(end - buf);
  if (v >= 0) out.append(static_cast<std::size_t>(width > len ? width - len : 0), '0');
  out.append(buf, end);
}

}  // namespace

// Howard Hinnant's civil-calendar algorithms.
std::int64_t days_from_civil(const Date& d) noexcept {
  const std::int64_t y = d.year - (d.month <= 2 ? 1 : 0);
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t m = d.month;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Date civil_from_days(std::int64_t z) noexcept {
  z += 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool is_valid(const Date& d) noexcept {
  if (d.month < 1 || d.month > 12 || d.day < 1) return false;
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  const unsigned last = d.month == 2 && leap ? 29 : kDays[d.month - 1];
  return d.day <= last;
}

std::optional<Date> parse_date(std::string_view t) noexcept {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  }
  auto num = [&](std::size_t at, std::size_t n) {
    unsigned v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + static_cast<unsigned>(t[i] - '0');
    return v;
  };
  Date d{num(0, 4), num(5, 2), num(8, 2)};
  if (!is_valid(d)) return std::nullopt;
  return d;
}

std::string format_date(const Date& d) {
  std::string out;
  out.reserve(10);
  append_padded(out, d.year, 4);
  out += '-';
  append_padded(out, d.month, 2);
  out += '-';
  append_padded(out, d.day, 2);
  return out;
}

Date add_days(const Date& d, std::int64_t days) noexcept {
  return civil_from_days(days_from_civil(d) + days);
}

void reload_zone() {
  ensure_zone();
  tzset();
  zone_generation.fetch_add(1, std::memory_order_acq_rel);
}

std::expected<LocalTime, std::string> local_time(std::int64_t instant_ms) {
  ensure_zone();
  const std::int64_t seconds = floor_div(instant_ms, 1000);
  std::tm tm{};
  if (!local_reading(seconds, tm)) {
    return std::unexpected("Timestamp outside supported range");
  }
  LocalTime out;
  out.instant_ms = instant_ms;
  out.offset_seconds = static_cast<std::int32_t>(tm.tm_gmtoff);
  out.date = {static_cast<std::int64_t>(tm.tm_year) + 1900, static_cast<unsigned>(tm.tm_mon + 1),
              static_cast<unsigned>(tm.tm_mday)};
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  return out;
}

std::optional<std::int32_t> offset_at(std::int64_t instant_ms) {
  auto t = local_time(instant_ms);
  if (!t) return std::nullopt;
  return t->offset_seconds;
}

std::expected<std::int64_t, std::string> resolve_local(const Date& date, int minute_of_day) {
  const auto cannot = [] {
    return std::unexpected(std::string("Cannot resolve local sleep time"));
  };
  // No millisecond count reaches beyond these years; refusing them first also keeps the day
  // arithmetic below far from overflowing.
  constexpr std::int64_t kYearLimit = 300'000'000;
  if (date.year > kYearLimit || date.year < -kYearLimit) return cannot();
  // The wall-clock reading as if it were UTC; an instant t shows it when t + offset(t) = wall.
  std::int64_t wall = 0;
  std::int64_t day_before = 0;
  std::int64_t day_after = 0;
  if (__builtin_mul_overflow(days_from_civil(date) * 1440 + minute_of_day, kMinuteMs, &wall) ||
      __builtin_sub_overflow(wall, kDayMs, &day_before) ||
      __builtin_add_overflow(wall, kDayMs, &day_after)) {
    return cannot();
  }
  // Zone rules change at most once within a day around any reading: the offsets a day
  // before and a day after are the only candidates.
  const auto before = offset_at(day_before);
  const auto after = offset_at(day_after);
  if (!before || !after) return cannot();

  auto earliest_match = [&](std::int64_t reading) -> std::optional<std::int64_t> {
    std::optional<std::int64_t> best;
    for (std::int32_t offset : {*before, *after}) {
      std::int64_t candidate = 0;
      if (__builtin_sub_overflow(reading, std::int64_t{offset} * 1000, &candidate)) continue;
      if (offset_at(candidate) == offset && (!best || candidate < *best)) best = candidate;
    }
    return best;
  };
  if (auto hit = earliest_match(wall)) return *hit;
  // Inside a skipped hour: move forward by the size of the gap.
  std::int64_t moved = 0;
  if (__builtin_add_overflow(wall, (std::int64_t{*after} - *before) * 1000, &moved)) {
    return cannot();
  }
  if (auto hit = earliest_match(moved)) return *hit;
  return cannot();
}

std::string format_stamp(const LocalTime& t) {
  std::string out;
  append_padded(out, t.date.year, 4);
  append_padded(out, t.date.month, 2);
  append_padded(out, t.date.day, 2);
  out += '-';
  append_padded(out, t.hour, 2);
  append_padded(out, t.minute, 2);
  append_padded(out, t.second, 2);
  return out;
}

}  // namespace orvane::time
