#pragma once
// The status item's menu and title, computed from a snapshot and the local time. Pure: the
// background loop decides when to set them on the platform.
//
// Menu item ids are the contract with the menu handler:
//   "start:KIND:MINUTES:LABEL:INDEX"  start a timer from a preset (KIND "focus" or "break")
//   "stop"                            stop the running timer
//   "task:NAME"                       tick or untick one of today's tasks (a check item)
//   "open", "quit"

#include <functional>
#include <string>
#include <vector>

#include "contracts/answers.hpp"
#include "platform/platform.hpp"
#include "time/local_time.hpp"

namespace orvane::runtime {

// The next deadline's label for the title; comes from the calendar radar.
using DeadlineLabel =
    std::function<std::string(const contracts::Snapshot& snapshot, const time::LocalTime& now)>;

// The compact JSON text of everything the menu is built from: the focus settings, the task
// list, today's done list (null when today has no entry), whether a timer runs, today's date
// and the feature switches. The menu needs rebuilding exactly when this changes.
[[nodiscard]] std::string menu_key(const contracts::Snapshot& snapshot, const time::LocalTime& now);

// The timer presets and the stop item (focus module), today's tasks as check items (habits
// module), then "Open Orvane" and "Quit Orvane".
[[nodiscard]] std::vector<platform::MenuItem> status_menu(const contracts::Snapshot& snapshot,
                                                          const time::LocalTime& now);

// What the status item shows: the title, and the same figure in at most four characters for
// a tray that draws no label ("24m", "7s", "2h", "-2d"), empty when the display in effect has
// none (an idle timer, a task, a deadline label without a day count) or it would be longer.
struct StatusText {
  std::string title;
  std::string figure;

  bool operator==(const StatusText&) const = default;
};

// The one figure chosen by the preference trayDisplay; a display whose module is off shows
// what "auto" shows. Without a deadline label, "nextDeadline" also shows what "auto" shows.
[[nodiscard]] StatusText status_text(const contracts::Snapshot& snapshot,
                                     const time::LocalTime& now,
                                     const DeadlineLabel& deadline = {});
[[nodiscard]] std::string status_title(const contracts::Snapshot& snapshot,
                                       const time::LocalTime& now,
                                       const DeadlineLabel& deadline = {});
[[nodiscard]] std::string status_figure(const contracts::Snapshot& snapshot,
                                        const time::LocalTime& now,
                                        const DeadlineLabel& deadline = {});

}  // namespace orvane::runtime
