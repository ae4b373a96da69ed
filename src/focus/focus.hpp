#pragma once
// The focus timer and its ledger: starting and stopping the one running timer, crediting a
// stopped focus timer as a session, deriving the per-day totals from the ledger and the legacy
// baseline, and telling which habit tasks focus time completed on which day.
//
// Plain operations on a `FocusData` record: no files, no clock, no state of their own; the
// local time zone is the only outside input. On an error the record may be partly changed and
// the caller is expected to drop it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/focus.hpp"
#include "contracts/settings.hpp"
#include "contracts/text_map.hpp"

namespace orvane::focus {

using Result = std::expected<void, std::string>;

// The local calendar date of an instant as "YYYY-MM-DD"; dates outside the years 0100–9999
// fail with "Invalid calendar date".
[[nodiscard]] std::expected<std::string, std::string> date_at(std::int64_t instant_ms);

// Rebuilds `days` from the baseline plus the credited minutes of every focus session, with
// `count` in whole blocks. A record from before the ledger gets its days as baseline and an
// empty ledger. Refuses to lower any stored day.
[[nodiscard]] Result normalize(contracts::FocusData& data, std::uint32_t block_minutes);

// Starts a timer at `now_ms`, settling first a running timer whose end has come. The task is
// stored as given.
[[nodiscard]] Result start(contracts::FocusData& data, std::string_view type, std::uint32_t minutes,
                           std::optional<std::string> task, std::int64_t now_ms,
                           std::uint32_t block_minutes);

// Stops the running timer at `now_ms` (held within the timer's span), records it in the ledger
// and answers the whole minutes credited: 0 for a break, for no timer, or for a session the
// ledger already holds.
[[nodiscard]] std::expected<std::uint32_t, std::string> stop(contracts::FocusData& data,
                                                             std::int64_t now_ms,
                                                             std::uint32_t block_minutes);

// Date -> the main habit tasks (ascending) whose tagged focus sessions of that date reached
// the task's focus threshold.
[[nodiscard]] contracts::TextMap<std::vector<std::string>> linked(
    const contracts::FocusData& data, const contracts::Settings& settings);

// The record's rules, first failure wins. Trims task names in place and changes nothing else.
[[nodiscard]] Result validate(contracts::FocusData& data);

}  // namespace orvane::focus
