#pragma once
// focus::normalize of a ledger with sessions, kept for the ledger it was last worked out for:
// every operation settles the ledger, which holds thousands of sessions and seldom changes
// between two of them. Ledgers are compared first by identity (a record read from unchanged
// bytes shares its maps), so an unchanged one costs a look at three pointers.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "contracts/focus.hpp"
#include "focus/focus.hpp"
#include "text/expected.hpp"

namespace orvane::store {

class FocusTotals {
 public:
  // The same as focus::normalize(focus, block_minutes), for a ledger that has sessions.
  std::expected<void, std::string> normalize(contracts::FocusData& focus,
                                             std::uint32_t block_minutes) {
    if (worked_out_ && block_minutes_ == block_minutes && sessions_ == focus.sessions &&
        baseline_ == focus.baseline && days_ == focus.days) {
      if (!focus.baseline) focus.baseline.emplace();
      focus.days = totals_;
      return {};
    }
    contracts::FocusData before = focus;  // its maps are shared, not copied
    worked_out_ = false;
    ORVANE_TRY_VOID(focus::normalize(focus, block_minutes));
    sessions_ = std::move(before.sessions);
    baseline_ = std::move(before.baseline);
    days_ = std::move(before.days);
    block_minutes_ = block_minutes;
    totals_ = focus.days;
    worked_out_ = true;
    return {};
  }

 private:
  // Everything focus::normalize reads of a ledger with sessions, and the days it made.
  bool worked_out_ = false;
  std::uint32_t block_minutes_ = 0;
  std::optional<contracts::TextMap<contracts::FocusSession>> sessions_;
  std::optional<contracts::TextMap<contracts::FocusDay>> baseline_;
  contracts::TextMap<contracts::FocusDay> days_;
  contracts::TextMap<contracts::FocusDay> totals_;
};

}  // namespace orvane::store
