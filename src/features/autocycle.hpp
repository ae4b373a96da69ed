#pragma once
// Automatic breaks: a focus session that ran to its planned end is followed at once by a
// break, a long one after every n-th full focus session of its day. The background loop asks
// at every refresh and at a focus timer's alert; breaks never chain, because a settled break
// is then the latest session.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "contracts/answers.hpp"
#include "store/store.hpp"

namespace orvane::features::autocycle {

// How long after a session's end its break may still start: a session that ended while the
// computer slept or Orvane was not running gets none.
inline constexpr std::int64_t kWindowMs = 120'000;

// A ledger key read as a session's start: a signed decimal integer with an optional "+" or
// "-", nothing else; none when it does not read or does not fit.
[[nodiscard]] std::optional<std::int64_t> session_start(std::string_view key);

// The minutes of the break `snapshot` calls for at `now_ms`, or none.
[[nodiscard]] std::optional<std::uint32_t> due_break(const contracts::Snapshot& snapshot,
                                                     std::int64_t now_ms);

// Starts the break `snapshot` calls for, at `now_ms`: answers its minutes, none when there is
// none to start (or a timer was started meanwhile), or the store's text when the write fails.
[[nodiscard]] std::expected<std::optional<std::uint32_t>, std::string> run(
    store::Store& store, const contracts::Snapshot& snapshot, std::int64_t now_ms);

}  // namespace orvane::features::autocycle
