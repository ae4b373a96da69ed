#pragma once
// A calendar's events as radar items: series expanded over the window, detached instances
// in place of the occurrences they replace, cancelled ones left out.

#include <libecal/libecal.h>

#include <expected>
#include <string>
#include <vector>

#include "features/radar/calendar_store.hpp"
#include "features/radar/eds/times.hpp"

namespace orvane::features::radar::eds {

// A series keeps at most this many occurrences, the earliest.
inline constexpr std::size_t kOccurrenceCap = 1000;

// The items of `events` (VEVENT components, any UIDs) that start before `window_end` and end
// at or after `today_start`. Fails only when cancelled; a component libical cannot expand is
// left out.
[[nodiscard]] std::expected<std::vector<native::Item>, std::string> event_items(
    const std::vector<ICalComponent*>& events, const native::Source& source,
    const native::Query& query, Zones& zones, GCancellable* cancellable);

}  // namespace orvane::features::radar::eds
