#pragma once
// Where a radar day begins. Shared with the calendar-store module, which places all-day items
// on the same boundaries.

#include <cstdint>

#include "time/local_time.hpp"

namespace orvane::features::radar {

// The Unix ms at which the local day `date` starts: the first of 00:00, 01:00, 02:00 and
// 03:00 that the local clock shows (the earlier instant where it shows one twice), else the
// date's midnight read as UTC.
[[nodiscard]] std::int64_t start_ms(const time::Date& date);

}  // namespace orvane::features::radar
