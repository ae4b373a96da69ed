#pragma once
// Check-ins: a morning prompt that sums up the day ahead and an evening one that lists the
// habit tasks still undone.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "features/alerts.hpp"

namespace orvane::features::checkins {

enum class Kind { morning, evening };

struct Occurrence {
  Kind kind = Kind::morning;
  time::LocalTime at;
};

// The check-in times of yesterday, today and tomorrow that fall after `now`, ascending; of one
// instant the earlier day first, morning before evening. An empty or unreadable time is off.
[[nodiscard]] std::vector<Occurrence> occurrences(const contracts::Snapshot& snapshot,
                                                  const time::LocalTime& now);

// The main habit list's task names not done on `date` ("%Y-%m-%d"), in list order; none when
// the date lies outside the list's dates.
[[nodiscard]] std::vector<std::string> tasks_left(const contracts::Snapshot& snapshot,
                                                  std::string_view date);

[[nodiscard]] std::vector<Alert> alerts(const contracts::Snapshot& snapshot,
                                        const time::LocalTime& now);

}  // namespace orvane::features::checkins

namespace orvane::features {

class CheckIns final : public Producer {
 public:
  [[nodiscard]] std::string_view key() const override { return "checkIns"; }
  [[nodiscard]] std::vector<Alert> alerts(const contracts::Snapshot& snapshot,
                                          const time::LocalTime& now) const override {
    return checkins::alerts(snapshot, now);
  }
};

}  // namespace orvane::features
