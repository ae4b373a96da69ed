#pragma once
// The hourly chime: every full local hour outside the quiet hours, with the time left until
// bedtime when the sleep module is on.

#include <optional>
#include <string>
#include <vector>

#include "features/alerts.hpp"

namespace orvane::features::chime {

// Minutes of the day; the start minute is quiet, the end minute is not. A window whose start
// is after its end runs past midnight; equal ends make nothing quiet.
struct QuietWindow {
  int start = 0;
  int end = 0;
};

// The window of the chime's settings, none when either end is not an "HH:MM" time.
[[nodiscard]] std::optional<QuietWindow> quiet_window(const contracts::Snapshot& snapshot);

// Every instant after `now`, up to a day after the next quarter hour, at which the local clock
// reads a full hour outside the quiet window, ascending. Whatever the zone's offset: with one
// of whole seconds the full hours are not on the quarter-hour grid.
[[nodiscard]] std::vector<time::LocalTime> fire_times(const time::LocalTime& now,
                                                      std::optional<QuietWindow> quiet);

// "2h 5m until bed", "Past bedtime", or empty (sleep module off, before the wake-up, no view).
[[nodiscard]] std::string body(const contracts::Snapshot& snapshot, const time::LocalTime& t);

[[nodiscard]] std::vector<Alert> alerts(const contracts::Snapshot& snapshot,
                                        const time::LocalTime& now);

}  // namespace orvane::features::chime

namespace orvane::features {

class HourlyChime final : public Producer {
 public:
  [[nodiscard]] std::string_view key() const override { return "hourlyChime"; }
  [[nodiscard]] std::vector<Alert> alerts(const contracts::Snapshot& snapshot,
                                          const time::LocalTime& now) const override {
    return chime::alerts(snapshot, now);
  }
};

}  // namespace orvane::features
