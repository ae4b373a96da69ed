#pragma once
// Where a radar day begins. Shared with the calendar-store module, which places all-day items
// on the same boundaries.

#include <cstdint>
#include <optional>

#include "time/local_time.hpp"

namespace orvane::features::radar {

// The first of 00:00, 01:00, 02:00 and 03:00 on `date` that the local clock shows (the earlier
// instant where it shows one twice), as Unix ms; none when the clocks skip all four.
[[nodiscard]] std::optional<std::int64_t> first_early_hour(const time::Date& date);

// The Unix ms at which the local day `date` starts: its first early hour, else the date's
// midnight read as UTC.
[[nodiscard]] std::int64_t start_ms(const time::Date& date);

}  // namespace orvane::features::radar
