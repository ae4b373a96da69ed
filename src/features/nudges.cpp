/*
 * Lays the active window's steps over yesterday, today and tomorrow, keeps those due in the next
 * 24 hours, drops the ones that clash with a focus session or the approach of bed, and makes
 * alerts of the rest. A nudge's text follows from its own time and the interval, not from its
 * place in the list, so a later call gives the same nudge the same text.
 */
#include "features/nudges.hpp"

#include <algorithm>
#include <iterator>

#include "features/clock.hpp"
#include "sleep/sleep.hpp"

namespace orvane::features::nudges {

namespace {

// The active window's minutes from yesterday to tomorrow that fall in (now, now + 24 h],
// ascending, each once. Minutes past midnight belong to the next date.
std::vector<time::LocalTime> window_instants(const time::LocalTime& now, int start, int length,
                                             int interval) {
  std::vector<time::LocalTime> out;
  const std::int64_t horizon = now.instant_ms + time::kDayMs;
  // Yesterday's window counts because it may run past midnight.
  for (std::int64_t day = -1; day <= 1; ++day) {
    for (int k = 0; k < length; k += interval) {
      const int m = start + k;
      // With a start of 1380 (23:00) and k = 120, m is 1500: one day on, at minute 60, so 01:00 of
      // the next date.
      const auto at = clock::local_at(time::add_days(now.date, day + m / 1440), m % 1440);
      if (at && at->instant_ms > now.instant_ms && at->instant_ms <= horizon) out.push_back(*at);
    }
  }
  // The sort has to come first, since unique drops only neighbouring repeats.
  std::ranges::stable_sort(out, {}, &time::LocalTime::instant_ms);
  const auto repeated = std::ranges::unique(out, {}, &time::LocalTime::instant_ms);
  out.erase(repeated.begin(), repeated.end());
  return out;
}

// Whether a nudge at `t` is wanted: not inside a running focus session, nor in the evening's
// wind-down before bed.
bool wanted(const contracts::Snapshot& snapshot, const time::LocalTime& t) {
  const auto& features = snapshot.preferences.features;
  const auto& timer = snapshot.focus.state;
  if (features.focus && timer && timer->type == "focus" && t.instant_ms < timer->end) {
    return false;
  }
  if (!features.sleep) return true;
  const auto& settings = snapshot.settings.sleep;
  const auto view = sleep::view(snapshot.sleep, settings, t);
  if (!view || view->before_wake) return true;
  // The longer setting counts: with 30 and 60 minutes and bed at 23:00, nudges stop from 22:00 on.
  const std::int64_t wind_down =
      std::int64_t{std::max(settings.routine_minutes, settings.no_phone_minutes)} *
      time::kMinuteMs;
  return t.instant_ms < view->bed.instant_ms - wind_down;
}

}  // namespace

std::vector<Alert> alerts(const contracts::Snapshot& snapshot, const time::LocalTime& now) {
  const auto& config = snapshot.preferences.features.movement_nudges;
  const auto start = clock::parse_clock(config.active_start);
  const auto end = clock::parse_clock(config.active_end);
  if (!start || !end) return {};
  // Wraps over midnight: 22:00 to 02:00 gives (120 - 1320 + 1440) % 1440 = 240.
  const int length = (*end - *start + 1440) % 1440;
  const std::uint32_t interval = config.interval_minutes;
  // An interval of zero would keep the step loop from advancing and divide by zero below.
  if (length == 0 || interval == 0) return {};
  // An interval longer than the window leaves its start alone.
  const int step = static_cast<int>(std::min<std::uint32_t>(interval, 1440));

  std::vector<Alert> out;
  for (const auto& t : window_instants(now, *start, length, step)) {
    if (!wanted(snapshot, t)) continue;
    const std::int64_t turn = time::floor_div(time::floor_div(t.instant_ms, time::kMinuteMs),
                                              std::int64_t{interval});
    // The added size keeps the index in range even for a negative turn; turn 10 takes text 2 of
    // the eight.
    const auto body = kBodies[static_cast<std::size_t>(
        ((turn % std::ssize(kBodies)) + std::ssize(kBodies)) % std::ssize(kBodies))];
    out.push_back(Alert{.id = "movementNudges:" + clock::stamp(t),
                        .title = "Stand up and stretch",
                        .body = std::string(body),
                        .source = FeatureSource{""},
                        .feature = "movementNudges",
                        .at = t.instant_ms});
  }
  return out;
}

}  // namespace orvane::features::nudges
