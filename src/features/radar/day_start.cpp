/*
 * Finds where a local day begins, trying later hours because a clock change can skip midnight.
 */
#include "features/radar/day_start.hpp"

#include "features/clock.hpp"

namespace orvane::features::radar {

std::optional<std::int64_t> first_early_hour(const time::Date& date) {
  // The wall-clock reading counted as if it were UTC; instants_showing turns it into real
  // instants.
  const std::int64_t midnight = time::days_from_civil(date) * time::kDayMs;
  for (std::int64_t hour = 0; hour < 4; ++hour) {
    const auto instants = clock::instants_showing(midnight + hour * time::kHourMs);
    if (instants && (*instants)[0]) return *(*instants)[0];
  }
  return std::nullopt;
}

std::int64_t start_ms(const time::Date& date) {
  return first_early_hour(date).value_or(time::days_from_civil(date) * time::kDayMs);
}

}  // namespace orvane::features::radar
