#pragma once
// Movement nudges: a reminder to get up at a fixed interval through the active hours, except
// while a focus session runs and in the wind-down before bed.

#include <string_view>
#include <vector>

#include "features/alerts.hpp"

namespace orvane::features::nudges {

// The nudge texts in turn: nudges one interval apart take successive ones.
inline constexpr std::string_view kBodies[] = {
    "Roll your shoulders and look away from the screen.",
    "A glass of water and a few deep breaths.",
    "Walk to the window and back.",
    "Reach up high, then touch your toes.",
    "Take a short lap around the room.",
    "Shake out your hands and wrists.",
    "Stretch your neck and straighten your back.",
    "Two minutes on your feet is plenty.",
};

// The nudges of the next 24 hours, ascending.
[[nodiscard]] std::vector<Alert> alerts(const contracts::Snapshot& snapshot,
                                        const time::LocalTime& now);

}  // namespace orvane::features::nudges

namespace orvane::features {

class MovementNudges final : public Producer {
 public:
  [[nodiscard]] std::string_view key() const override { return "movementNudges"; }
  [[nodiscard]] std::vector<Alert> alerts(const contracts::Snapshot& snapshot,
                                          const time::LocalTime& now) const override {
    return nudges::alerts(snapshot, now);
  }
};

}  // namespace orvane::features
