#pragma once
// Turning the radar's cached items into what is shown: the window of days, the selection and
// its order, the status-item label and the due alerts. Pure: the instant and the settings are
// arguments, the zone rules the C library's.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/features.hpp"
#include "features/alerts.hpp"
#include "features/radar/records.hpp"
#include "time/local_time.hpp"

namespace orvane::features::radar {

// The days a refresh reads and a selection keeps.
struct Window {
  time::Date today;
  std::int64_t today_start = 0;
  std::int64_t window_end = 0;     // start of the day `daysAhead` days after today
  std::int64_t overdue_start = 0;  // start of the day `overdueDaysBack` days before today
};
[[nodiscard]] Window window_of(const contracts::RadarConfig& settings, const time::LocalTime& now);

// What a refresh asks of the calendar store for these settings and instant.
[[nodiscard]] native::Query query_of(const contracts::RadarConfig& settings,
                                     const time::LocalTime& now);

// The cache key: the settings that change what is fetched, and today's date.
[[nodiscard]] std::string fetch_key(const contracts::RadarConfig& settings,
                                    const time::LocalTime& now);

// The items that pass the settings at `now`, in radar order (date, title by bytes, kind;
// otherwise as given).
[[nodiscard]] std::vector<RadarItem> select(const std::vector<RadarItem>& items,
                                            const contracts::RadarConfig& settings,
                                            const time::LocalTime& now);
// The same, pointing into `items` instead of copying them.
[[nodiscard]] std::vector<const RadarItem*> select_in_place(const std::vector<RadarItem>& items,
                                                            const contracts::RadarConfig& settings,
                                                            const time::LocalTime& now);

// Trimmed, and cut to `n` characters with "…" when longer.
[[nodiscard]] std::string shorten(std::string_view text, std::size_t n);

// The status item's text: the first selected item and when it is due, else "No deadlines"
// once a refresh has run, "Deadlines" before.
[[nodiscard]] std::string label(const std::vector<RadarItem>& cached, bool refreshed,
                                const contracts::RadarConfig& settings,
                                const time::LocalTime& now);

// Today's and tomorrow's "Due tomorrow" alerts at the settings' alert time, those strictly
// after `now` that have something due the next day.
[[nodiscard]] std::vector<Alert> due_alerts(const std::vector<RadarItem>& cached,
                                            const contracts::RadarConfig& settings,
                                            const time::LocalTime& now);

}  // namespace orvane::features::radar
