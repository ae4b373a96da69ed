#pragma once
// The streak saver: a warning before bedtime when the main habit list's streak of complete
// days ends tonight because today is not complete yet.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/daily_log.hpp"
#include "features/alerts.hpp"

namespace orvane::features::streak {

// How many of `tasks` the log lists as done on `date` ("%Y-%m-%d"). A task listed twice that
// day (phones and merges write repeats) counts once; subtask keys never count.
[[nodiscard]] std::uint64_t done_on(const contracts::DailyLog& log,
                                    const std::vector<std::string>& tasks, std::string_view date);

// None or one warning, `minutesBeforeBed` before the coming bedtime.
[[nodiscard]] std::vector<Alert> alerts(const contracts::Snapshot& snapshot,
                                        const time::LocalTime& now);

}  // namespace orvane::features::streak

namespace orvane::features {

class StreakSaver final : public Producer {
 public:
  [[nodiscard]] std::string_view key() const override { return "streakSaver"; }
  [[nodiscard]] std::vector<Alert> alerts(const contracts::Snapshot& snapshot,
                                          const time::LocalTime& now) const override {
    return streak::alerts(snapshot, now);
  }
};

}  // namespace orvane::features
