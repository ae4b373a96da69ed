#pragma once
// The sleep module's alerts: tonight's night routine, phone-away and bedtime reminders, each
// named by its kind and the bedtime. Asked while the sleep module is on.

#include "features/alerts.hpp"

namespace orvane::features {

class BedtimeAlerts final : public Producer {
 public:
  [[nodiscard]] std::string_view key() const override { return "sleep"; }
  // The reminders still ahead, when bedtime alerts are on and the wake-up is behind.
  [[nodiscard]] std::vector<Alert> alerts(const contracts::Snapshot& snapshot,
                                          const time::LocalTime& now) const override;
  // Still wanted while the sleep module and bedtime alerts are on, no data file is broken,
  // and the sleep log and settings are as scheduled or still give the same bedtime.
  [[nodiscard]] bool current(const Alert& alert, const Due& due) const override;
};

}  // namespace orvane::features
