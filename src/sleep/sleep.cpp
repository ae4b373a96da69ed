/*
 * Works out which wake-up anchors the current day and which bedtime belongs to it, from logged
 * minutes of day, the settings and an optional gradual plan. `log` writes the per-date maps that
 * `average`, `baseline` and `view` later read; the module holds no state of its own. `view`
 * settles the wake-up first, since the bedtime is computed from it: a fixed length of day later
 * without a plan, otherwise at a minute `step_towards` gives. Minutes of day wrap round 1440, and
 * `at` turns them into real instants, so comparisons between days are made on instants. Failures
 * come back as text and end the calculation.
 */
#include "sleep/sleep.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>

#include "text/expected.hpp"
#include "validation/validation.hpp"

namespace orvane::sleep {

namespace {

constexpr std::string_view kDateOverflow = "Date overflow";
constexpr std::string_view kCannotResolve = "Cannot resolve local sleep time";
// The time module's sentence for an instant its calendar cannot hold.
constexpr std::string_view kOutsideRange = "Timestamp outside supported range";

// The `%` operator keeps the sign of its left side, so a negative remainder is lifted by a day:
// -30 becomes 1410, which is 23:30.
std::int64_t mod_day(std::int64_t minutes) {
  const std::int64_t m = minutes % kMinutesPerDay;
  return m < 0 ? m + kMinutesPerDay : m;
}

// Stops at the largest value instead of wrapping. The product serves as a limit for
// `step_towards`, where a huge limit just reaches the target but a wrapped one could give an
// arbitrary short step.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return std::numeric_limits<std::uint64_t>::max();
  return out;
}

bool in_bounds(const time::Date& date) { return date.year >= kMinYear && date.year <= kMaxYear; }

// Whole days from `from` to `to`, 0 when `to` comes first. Years outside the supported span
// are clamped first so the day arithmetic cannot overflow; such dates never resolve anyway.
std::uint64_t days_since(const time::Date& from, const time::Date& to) {
  auto clamped = [](time::Date d) {
    d.year = std::clamp(d.year, kMinYear, kMaxYear);
    return d;
  };
  const std::int64_t days =
      time::days_from_civil(clamped(to)) - time::days_from_civil(clamped(from));
  return days > 0 ? static_cast<std::uint64_t>(days) : 0;
}

// A real number of milliseconds cut towards zero, or none when no 64-bit count holds it.
std::optional<std::int64_t> whole_ms(double ms) {
  constexpr double kLimit = 9'223'372'036'854'775'808.0;  // 2^63
  // 2^63 is exact as a double while the largest 64-bit integer is not, hence `>=` at the top. The
  // lower end is `<` because -2^63 itself fits.
  if (!std::isfinite(ms) || ms >= kLimit || ms < -kLimit) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(ms));
}

// Elapsed hours between two instants, exact while the gap fits in 64 bits.
double hours_between(std::int64_t earlier, std::int64_t later) {
  std::int64_t diff = 0;
  if (__builtin_sub_overflow(later, earlier, &diff)) {
    return (static_cast<double>(later) - static_cast<double>(earlier)) / 3'600'000.0;
  }
  return static_cast<double>(diff) / 3'600'000.0;
}

}  // namespace

std::expected<time::Date, std::string> previous_day(const time::Date& date) {
  // Checked on both sides of the step: before, so the day arithmetic stays within its span, and
  // after, because the step may leave the first or last year.
  if (!in_bounds(date)) return std::unexpected(std::string(kDateOverflow));
  const time::Date out = time::add_days(date, -1);
  if (!in_bounds(out)) return std::unexpected(std::string(kDateOverflow));
  return out;
}

std::expected<time::Date, std::string> next_day(const time::Date& date) {
  if (!in_bounds(date)) return std::unexpected(std::string(kDateOverflow));
  const time::Date out = time::add_days(date, 1);
  if (!in_bounds(out)) return std::unexpected(std::string(kDateOverflow));
  return out;
}

std::expected<void, std::string> log(contracts::SleepData& data, std::string_view entry,
                                     std::int64_t instant_ms) {
  const auto local = time::local_time(instant_ms);
  if (!local) return std::unexpected("Invalid sleep timestamp");
  const auto minute = static_cast<std::uint32_t>(local->minute_of_day());
  if (entry == "bed") {
    // A bedtime after midnight still belongs to the evening before.
    time::Date evening = local->date;
    // 00:30 on 5 March is filed under 4 March with minute 30. The date is settled before the map
    // is touched, so a failed step back changes nothing.
    if (local->hour < 12) {
      ORVANE_TRY(before, previous_day(local->date));
      evening = *before;
    }
    data.beds.insert_or_assign(time::format_date(evening), minute);
    return {};
  }
  if (entry == "wake") {
    data.wakes.insert_or_assign(time::format_date(local->date), minute);
    return {};
  }
  return std::unexpected("Invalid sleep entry");
}

std::expected<time::Date, std::string> parse(std::string_view date) {
  if (auto parsed = time::parse_date(date)) return *parsed;
  return std::unexpected("Invalid date: " + std::string(date));
}

std::uint32_t to_min(std::string_view clock) {
  // The check comes first because the digits are read at fixed positions 0, 1, 3 and 4; "07:45"
  // gives 7 * 60 + 45 = 465.
  if (!validation::clock(clock)) return 0;
  auto digit = [&](std::size_t i) { return static_cast<std::uint32_t>(clock[i] - '0'); };
  return (digit(0) * 10 + digit(1)) * 60 + digit(3) * 10 + digit(4);
}

std::optional<std::uint32_t> average(const contracts::TextMap<std::uint32_t>& minutes,
                                     std::uint64_t days) {
  // The smaller count is taken in 64 bits before narrowing, so stepping back from the end cannot
  // pass the first entry. Zero days or an empty map gives none.
  const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(days, minutes.size()));
  if (taken == 0) return std::nullopt;
  double s = 0.0;
  double c = 0.0;
  // Ascending date order, as the sums are rounded in that order; found from the end, as years
  // of entries may precede the few taken.
  for (auto it = std::prev(minutes.end(), static_cast<std::ptrdiff_t>(taken));
       it != minutes.end(); ++it) {
    // Each minute becomes a point on a circle, and the direction of the summed points is the mean.
    // 23:00 and 00:00 lie at -15 and 0 degrees, so the mean is -7.5 degrees, or -30 minutes, which
    // `mod_day` turns into 1410 (23:30).
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(it->second) / 1440.0;
    s += std::sin(angle);
    c += std::cos(angle);
  }
  const double mean = std::atan2(s, c);  // within -pi..pi, so the floor below fits easily
  const double minute = std::floor(mean / (2.0 * std::numbers::pi) * 1440.0 + 0.5);
  return static_cast<std::uint32_t>(mod_day(static_cast<std::int64_t>(minute)));
}

std::uint32_t minute_hours_before(std::uint32_t minute, double hours) {
  // The whole difference is rounded half up (so 10:00 less 7.125 h is 02:53, not 02:52).
  const double exact = static_cast<double>(minute) - hours * 60.0;
  if (!std::isfinite(exact)) return minute;
  // Half up without adding 0.5 first, which rounds 0.49999999999999994 up to 1.
  double whole = std::floor(exact);
  if (exact - whole >= 0.5) whole += 1.0;
  double m = std::fmod(whole, 1440.0);  // exact, within -1439..1439
  // Crossing midnight leaves a negative remainder: 07:00 less 8 hours is 420 - 480 = -60, which
  // becomes 1380 (23:00).
  if (m < 0) m += 1440.0;
  return static_cast<std::uint32_t>(m);
}

std::uint32_t target_wake_minute(const contracts::SleepSettings& settings) {
  return to_min(settings.target_wake);
}

std::uint32_t target_bed_minute(const contracts::SleepSettings& settings) {
  if (!settings.target_bed.empty()) return to_min(settings.target_bed);
  return minute_hours_before(target_wake_minute(settings), settings.sleep_hours);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> baseline(
    const contracts::SleepData& data, const contracts::SleepSettings& settings) {
  const auto wake = average(data.wakes, settings.average_days);
  if (!wake) return std::nullopt;
  auto bed = average(data.beds, settings.average_days);
  if (!bed) {
    bed = minute_hours_before(*wake, settings.sleep_hours);
  }
  return std::pair{*wake, *bed};
}

std::uint32_t step_towards(std::uint32_t from, std::uint32_t to, std::uint64_t limit) {
  const std::int64_t f = from;
  // Shifting by half a day around the wrap picks the shorter way. From 1380 (23:00) to 60 (01:00):
  // -1320 + 720 = -600 wraps to 840, less 720 leaves +120; a limit of 30 then gives 1410.
  const std::int64_t d = mod_day(std::int64_t{to} - f + 720) - 720;  // -720..719
  const auto reach = static_cast<std::int64_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(d < 0 ? -d : d), limit));
  return static_cast<std::uint32_t>(mod_day(f + (d < 0 ? -reach : reach)));
}

std::expected<time::LocalTime, std::string> at(const time::Date& date,
                                               std::uint32_t minute_of_day) {
  if (minute_of_day >= kMinutesPerDay) return std::unexpected("Invalid sleep time");
  if (!time::is_valid(date)) return std::unexpected(std::string(kCannotResolve));
  ORVANE_TRY(instant, time::resolve_local(date, static_cast<int>(minute_of_day)));
  // Read back from the instant, so after a skipped hour the fields show the real clock and not the
  // minute asked for.
  return time::local_time(*instant);
}

std::expected<SleepView, std::string> view(const contracts::SleepData& data,
                                           const contracts::SleepSettings& settings,
                                           const time::LocalTime& now) {
  const time::Date today = now.date;
  SleepView out;

  // A wake-up logged recently enough still anchors the day, even past midnight.
  std::optional<time::LocalTime> recent;
  std::size_t examined = 0;
  // Only the three latest dates are looked at, entries in the future included, and an unreadable
  // one among them fails the whole view.
  for (auto it = data.wakes.rbegin(); it != data.wakes.rend() && examined < 3; ++it, ++examined) {
    ORVANE_TRY(date, parse(it->first));
    ORVANE_TRY(instant, at(*date, it->second));
    if (instant->instant_ms > now.instant_ms) continue;
    // With 16 awake hours a wake-up counts while it is less than 22 hours old. The negated test
    // also skips the entry when the setting is not a number.
    if (!(hours_between(instant->instant_ms, now.instant_ms) < settings.awake_hours + 6.0))
      continue;
    if (!recent || instant->instant_ms > recent->instant_ms) recent = *instant;
  }

  // Parsed even when a recent wake-up makes the expected one unnecessary, because the bedtime
  // below needs the start as well.
  std::optional<time::Date> plan_start;
  if (data.plan) {
    ORVANE_TRY(start, parse(data.plan->start));
    plan_start = *start;
  }

  if (recent) {
    out.wake = *recent;
    out.before_wake = false;
  } else {
    std::uint32_t minute = 0;
    if (data.plan) {
      // On the start day the limit is 0 and the plan's own wake minute stands; three days later,
      // with steps of 15, it may have moved by up to 45 minutes.
      const std::uint64_t limit =
          saturating_mul(days_since(*plan_start, today), settings.step_minutes);
      minute = step_towards(data.plan->wake, target_wake_minute(settings), limit);
    } else {
      minute = average(data.wakes, settings.average_days).value_or(target_wake_minute(settings));
    }
    ORVANE_TRY(wake, at(today, minute));
    out.wake = *wake;
    out.before_wake = now.instant_ms < wake->instant_ms;
  }

  if (!data.plan) {
    // A waking day of fixed length, whatever the clock does meanwhile.
    const auto length = whole_ms(settings.awake_hours * 3'600'000.0);
    std::int64_t bed_ms = 0;
    if (!length || __builtin_add_overflow(out.wake.instant_ms, *length, &bed_ms)) {
      return std::unexpected(std::string(kOutsideRange));
    }
    ORVANE_TRY(bed, time::local_time(bed_ms));
    out.bed = *bed;
    return out;
  }

  // The evening runs one step ahead of the same day's expected wake-up.
  const std::uint64_t days = days_since(*plan_start, out.wake.date);
  // The day count comes from clamped years, so adding one cannot wrap. On the start day the
  // bedtime has thus already moved by up to one step.
  const std::uint64_t limit = saturating_mul(days + 1, settings.step_minutes);
  const std::uint32_t bed_minute = step_towards(data.plan->bed, target_bed_minute(settings), limit);
  std::int64_t earliest = 0;
  if (__builtin_add_overflow(out.wake.instant_ms, time::kHourMs, &earliest)) {
    earliest = std::numeric_limits<std::int64_t>::max();
  }
  time::Date date = out.wake.date;
  ORVANE_TRY(bed, at(date, bed_minute));
  // The bedtime must come at least an hour after the wake-up. With a wake-up at 07:00, a bed
  // minute of 30 (00:30) falls before 08:00 and moves to the next date, while 23:00 stays. Each
  // date is resolved afresh, so a clock change in between is respected.
  while (bed->instant_ms < earliest) {
    ORVANE_TRY(next, next_day(date));
    date = *next;
    ORVANE_TRY(later, at(date, bed_minute));
    bed = std::move(later);
  }
  out.bed = *bed;
  return out;
}

}  // namespace orvane::sleep
