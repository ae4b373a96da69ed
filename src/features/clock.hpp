#pragma once
// Wall-clock helpers shared by the feature alerts: "HH:MM" settings, placing a clock time on
// a local date across daylight-saving changes, and the texts of ids, titles and bodies. The
// zone is the C library's ($TZ when set).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "time/local_time.hpp"

namespace orvane::features::clock {

// The minute of the day of an exact "HH:MM" text (hours 00-23, minutes 00-59; either pair
// may be "+" and one digit), or none.
[[nodiscard]] std::optional<int> parse_clock(std::string_view text) noexcept;

// Every instant at which the local clock shows the reading `wall` (milliseconds as if the
// reading were UTC), earliest first: none, one, or two where the clocks are set back over it.
// None at all when a candidate lies outside what the zone answers.
using Instants = std::optional<std::array<std::optional<std::int64_t>, 2>>;
[[nodiscard]] Instants instants_showing(std::int64_t wall);

// The instant the local clock shows `minute` (0-1439) on `date`. A repeated reading (clocks
// set back) gives the earlier instant; a reading the clocks skip moves on minute by minute,
// at most 180 minutes, to the first one that exists. None when nothing within reach exists.
[[nodiscard]] std::optional<time::LocalTime> local_at(const time::Date& date, int minute);

// "%Y-%m-%dT%H:%M%:z" of a local reading, for example 2026-11-03T21:30+01:00.
[[nodiscard]] std::string stamp(const time::LocalTime& t);

// The 12-hour clock text: "9 am", "12 pm", "1:05 pm". Seconds are ignored.
[[nodiscard]] std::string clock_label(const time::LocalTime& t);

// "1 task", else the count and " tasks".
[[nodiscard]] std::string tasks(std::uint64_t n);

}  // namespace orvane::features::clock
