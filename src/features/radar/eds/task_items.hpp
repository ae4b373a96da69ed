#pragma once
// A task list's open tasks as radar reminders: one item per task at its own due time.

#include <libecal/libecal.h>

#include <vector>

#include "features/radar/calendar_store.hpp"
#include "features/radar/eds/times.hpp"

namespace orvane::features::radar::eds {

// The open tasks of `todos` (VTODO components) due within [`overdue_start`, `window_end`]:
// no COMPLETED time, neither completed nor cancelled, with a DUE. A repeating task counts once.
[[nodiscard]] std::vector<native::Item> task_items(const std::vector<ICalComponent*>& todos,
                                                   const native::Source& source,
                                                   const native::Query& query, Zones& zones);

}  // namespace orvane::features::radar::eds
