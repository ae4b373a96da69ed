/*
 * Merges two copies of focus or sleep data, refusing with a message at the first conflict instead
 * of choosing a side. Both merges work on their own by-value current, so a refusal hands back no
 * half-merged record. Map entries found on one side are kept, and equal ones count once.
 */
#include "store/merge.hpp"

#include "focus/focus.hpp"
#include "text/expected.hpp"

namespace orvane::store {

std::expected<void, std::string> merge_map(contracts::TextMap<std::uint32_t>& target,
                                           const contracts::TextMap<std::uint32_t>& other) {
  for (const auto& [date, value] : other) {
    auto [it, added] = target.emplace(date, value);
    // emplace leaves an existing entry alone, so this compares target's own value. Dates added
    // before a conflict stay in target.
    if (!added && it->second != value) {
      return std::unexpected("Different sleep values for the same date; manual review needed");
    }
  }
  return {};
}

std::expected<contracts::FocusData, std::string> merge_focus(contracts::FocusData current,
                                                             contracts::FocusData copy,
                                                             std::uint32_t block_minutes) {
  ORVANE_TRY_VOID(focus::normalize(current, block_minutes));
  ORVANE_TRY_VOID(focus::normalize(copy, block_minutes));
  if (current.baseline != copy.baseline) {
    return std::unexpected(
        "Different legacy baselines; automatic focus merge would lose or double credit");
  }
  // A timer running on one side only is taken over here, but the session check after the union may
  // still drop it.
  if (!current.state) {
    current.state = copy.state;
  } else if (copy.state && *copy.state != *current.state) {
    return std::unexpected("Both copies have different running timers");
  }
  for (auto& [key, session] : *copy.sessions) {
    auto [it, added] = current.sessions->emplace(key, session);
    if (!added && it->second != session) {
      return std::unexpected("Same session key has different content; manual review needed");
    }
  }
  // A timer that was stopped and credited on either side stays stopped: its start is a
  // session key of the merged ledger.
  if (current.state && current.sessions->contains(std::to_string(current.state->start))) {
    // With a timer started at 1000 here and session "1000" only in the copy, the union holds that
    // key, so the timer goes.
    current.state.reset();
  }
  ORVANE_TRY_VOID(focus::normalize(current, block_minutes));
  return current;
}

std::expected<contracts::SleepData, std::string> merge_sleep(contracts::SleepData current,
                                                             const contracts::SleepData& copy) {
  ORVANE_TRY_VOID(merge_map(current.wakes, copy.wakes));
  ORVANE_TRY_VOID(merge_map(current.beds, copy.beds));
  // A missing plan counts as no opinion: one cleared on one side only comes back from the other.
  if (!current.plan) {
    current.plan = copy.plan;
  } else if (copy.plan && *copy.plan != *current.plan) {
    return std::unexpected("Different sleep plans; manual review needed");
  }
  return current;
}

}  // namespace orvane::store
