#include "features/chime.hpp"

#include <algorithm>

#include "features/clock.hpp"
#include "sleep/sleep.hpp"

namespace orvane::features::chime {

namespace {

constexpr std::int64_t kQuarterHourMs = 15 * time::kMinuteMs;

// The first instant at or after `from` at which a clock running `offset_seconds` ahead of
// UTC reads a full hour.
std::optional<std::int64_t> next_full_hour(std::int64_t from, std::int32_t offset_seconds) {
  std::int64_t wall = 0;
  if (__builtin_add_overflow(from, std::int64_t{offset_seconds} * 1000 - 1, &wall)) return {};
  std::int64_t hour = 0;
  if (__builtin_mul_overflow(time::floor_div(wall, time::kHourMs) + 1, time::kHourMs, &hour)) {
    return {};
  }
  return hour - std::int64_t{offset_seconds} * 1000;
}

// The first instant in (from, to] whose offset differs from `offset_seconds`, given that `to`
// has another one. Zone rules change at most once within an hour, so halving finds it.
std::optional<std::int64_t> change_between(std::int64_t from, std::int64_t to,
                                           std::int32_t offset_seconds) {
  // Offsets change on whole seconds; search in seconds.
  std::int64_t same = time::floor_div(from, 1000);
  std::int64_t other = time::floor_div(to, 1000);
  while (other - same > 1) {
    const std::int64_t mid = same + (other - same) / 2;
    const auto offset = time::offset_at(mid * 1000);
    if (!offset) return {};
    (*offset == offset_seconds ? same : other) = mid;
  }
  return other * 1000;
}

bool is_quiet(int minute, std::optional<QuietWindow> quiet) {
  if (!quiet || quiet->start == quiet->end) return false;
  if (quiet->start < quiet->end) return quiet->start <= minute && minute < quiet->end;
  return minute >= quiet->start || minute < quiet->end;
}

}  // namespace

std::optional<QuietWindow> quiet_window(const contracts::Snapshot& snapshot) {
  const auto& config = snapshot.preferences.features.hourly_chime;
  const auto start = clock::parse_clock(config.quiet_start);
  const auto end = clock::parse_clock(config.quiet_end);
  if (!start || !end) return std::nullopt;
  return QuietWindow{*start, *end};
}

std::vector<time::LocalTime> fire_times(const time::LocalTime& now,
                                        std::optional<QuietWindow> quiet) {
  std::vector<time::LocalTime> out;
  // The span ends a day after the next quarter hour, as a grid of quarter hours would.
  std::int64_t first = 0;
  std::int64_t last = 0;
  if (__builtin_mul_overflow(time::floor_div(now.instant_ms, kQuarterHourMs) + 1, kQuarterHourMs,
                             &first) ||
      __builtin_add_overflow(first, time::kDayMs, &last) || now.instant_ms == INT64_MAX) {
    return out;
  }
  std::int64_t from = now.instant_ms + 1;
  while (from <= last) {
    const auto offset = time::offset_at(from);
    if (!offset) break;
    const auto hour = next_full_hour(from, *offset);
    if (!hour) break;
    // The zone's offset may change before that hour, or before the span ends: then the next
    // full hour is the new offset's.
    const std::int64_t until = std::min(*hour, last);
    const auto offset_then = time::offset_at(until);
    if (!offset_then) break;
    if (*offset_then != *offset) {
      const auto change = change_between(from, until, *offset);
      if (!change || *change <= from) break;
      from = *change;
      continue;
    }
    if (*hour > last) break;
    const auto reading = time::local_time(*hour);
    if (!reading) break;
    if (!is_quiet(reading->minute_of_day(), quiet)) out.push_back(*reading);
    from = *hour + 1;
  }
  return out;
}

std::string body(const contracts::Snapshot& snapshot, const time::LocalTime& t) {
  if (!snapshot.preferences.features.sleep) return {};
  const auto view = sleep::view(snapshot.sleep, snapshot.settings.sleep, t);
  if (!view || view->before_wake) return {};
  if (view->bed.instant_ms <= t.instant_ms) return "Past bedtime";
  const std::int64_t d = (view->bed.instant_ms - t.instant_ms) / 1000;
  const std::string left = d < 3600 ? std::to_string(d / 60) + "m"
                                    : std::to_string(d / 3600) + "h " +
                                          std::to_string(d / 60 % 60) + "m";
  return left + " until bed";
}

std::vector<Alert> alerts(const contracts::Snapshot& snapshot, const time::LocalTime& now) {
  const bool sound = snapshot.preferences.features.hourly_chime.sound;
  std::vector<Alert> out;
  for (const auto& t : fire_times(now, quiet_window(snapshot))) {
    out.push_back(Alert{.id = "hourlyChime:" + clock::stamp(t),
                        .title = "It's " + clock::clock_label(t),
                        .body = body(snapshot, t),
                        .source = FeatureSource{sound ? "sound" : "silent"},
                        .feature = "hourlyChime",
                        .at = t.instant_ms});
  }
  return out;
}

}  // namespace orvane::features::chime
