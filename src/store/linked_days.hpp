#pragma once
// focus::linked, kept for the ledger and main list it was last worked out for: the ledger
// holds thousands of sessions and seldom changes between two operations, while every
// operation needs the completions it links.

#include <optional>
#include <string>
#include <vector>

#include "contracts/daily_log.hpp"
#include "contracts/focus.hpp"
#include "contracts/settings.hpp"
#include "focus/focus.hpp"

namespace orvane::store {

class LinkedDays {
 public:
  // The same as focus::linked(focus, settings). Ledgers are compared first by identity (a
  // record read from unchanged bytes shares its maps), so an unchanged one costs nothing.
  const contracts::DailyLog& of(const contracts::FocusData& focus,
                                const contracts::Settings& settings) {
    const auto& habits = settings.habits;
    if (!worked_out_ || sessions_ != focus.sessions || tasks_ != habits.tasks ||
        thresholds_ != habits.focus_thresholds) {
      days_ = focus::linked(focus, settings);
      sessions_ = focus.sessions;
      tasks_ = habits.tasks;
      thresholds_ = habits.focus_thresholds;
      worked_out_ = true;
      complete_.reset();
    }
    return days_;
  }

  // Whether `log` is the log last noted to hold every completion `of` answered since. Told
  // by identity: a log read from unchanged bytes shares its days with the one noted.
  bool held_by(const contracts::DailyLog& log) const {
    return complete_ && &complete_->view() == &log.view();
  }
  // Notes a log that holds every completion `of` last answered (a union with them).
  void note_held_by(const contracts::DailyLog& log) { complete_ = log; }

 private:
  // Everything focus::linked reads.
  bool worked_out_ = false;
  std::optional<contracts::TextMap<contracts::FocusSession>> sessions_;
  std::vector<std::string> tasks_;
  contracts::TextMap<std::uint32_t> thresholds_;
  contracts::DailyLog days_;
  std::optional<contracts::DailyLog> complete_;  // kept, so its identity stays its own
};

}  // namespace orvane::store
