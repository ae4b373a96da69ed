#pragma once
// The focus module's alert: the running timer's end, "Focus session done" after a focus
// session and "Break over" after a break. Asked while the focus module is on.

#include "features/alerts.hpp"

namespace orvane::features {

class FocusTimerAlert final : public Producer {
 public:
  [[nodiscard]] std::string_view key() const override { return "focus"; }
  // The running timer's end, when the focus alerts are on and it is still ahead.
  [[nodiscard]] std::vector<Alert> alerts(const contracts::Snapshot& snapshot,
                                          const time::LocalTime& now) const override;
  // Still wanted while the focus module and its alerts are on, no data file is broken, and
  // the timer it was scheduled for still ends then, running or settled into the ledger.
  [[nodiscard]] bool current(const Alert& alert, const Due& due) const override;
};

}  // namespace orvane::features
