#pragma once
// Folding a sync service's copy of the focus or sleep file into the current one, where that
// loses and doubles nothing.

#include <cstdint>
#include <expected>
#include <string>

#include "contracts/focus.hpp"
#include "contracts/sleep.hpp"

namespace orvane::store {

// Adds the other map's dates; the same date with another value refuses the merge.
[[nodiscard]] std::expected<void, std::string> merge_map(
    contracts::TextMap<std::uint32_t>& target, const contracts::TextMap<std::uint32_t>& other);

[[nodiscard]] std::expected<contracts::FocusData, std::string> merge_focus(
    contracts::FocusData current, contracts::FocusData copy, std::uint32_t block_minutes);

[[nodiscard]] std::expected<contracts::SleepData, std::string> merge_sleep(
    contracts::SleepData current, const contracts::SleepData& copy);

}  // namespace orvane::store
