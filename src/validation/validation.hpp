#pragma once
// The rules every stored record must satisfy before it is used or written.
//
// Each rule answers success or one message that is shown to the user as it is. The record
// validators check their rules in a fixed order and stop at the first failure. On the way they
// trim names in place and rebuild maps keyed by names under the trimmed keys; when a rule fails
// the record may already be partly trimmed, and the caller is expected to drop it.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/daily_log.hpp"
#include "contracts/features.hpp"
#include "contracts/preferences.hpp"
#include "contracts/settings.hpp"
#include "contracts/sleep.hpp"
#include "contracts/spaces.hpp"

namespace orvane::validation {

using Result = std::expected<void, std::string>;

// Most names and titles are limited to this many UTF-16 code units.
inline constexpr std::size_t kMaxNameUnits = 120;

[[nodiscard]] Result ensure(bool condition, std::string_view message);
// Inclusive on both ends.
[[nodiscard]] Result in_range(std::uint32_t value, std::uint32_t min, std::uint32_t max,
                              std::string_view message);
// A number of minutes from 1 to 240.
[[nodiscard]] Result positive(std::uint32_t minutes);

// "HH:MM", exactly five bytes, hours 00–23, minutes 00–59.
[[nodiscard]] bool clock(std::string_view text) noexcept;
[[nodiscard]] Result clock_field(std::string_view text, std::string_view message);

// "YYYY-MM-DD" naming a real Gregorian day in year 0100 or later.
[[nodiscard]] Result date(std::string_view text);

// Trims `name` in place, then requires 1 to 120 UTF-16 code units.
[[nodiscard]] Result name(std::string& name);
// `name` on every entry in list order.
[[nodiscard]] Result names(std::vector<std::string>& names);

// "#" and six hexadecimal digits.
[[nodiscard]] Result color(std::string_view text);
// 1 to 40 bytes of [0-9a-z_-], starting with a digit or a lower-case letter.
[[nodiscard]] Result space_id(std::string_view text);
// Empty, or at most 120 UTF-16 code units without a NUL; never trimmed.
[[nodiscard]] Result shortcut_name(std::string_view text);

// At most 12 countdowns with distinct ids, valid titles (trimmed in place) and ordered dates.
[[nodiscard]] Result countdowns(std::vector<contracts::ExtraCountdown>& items);
// Task name -> subtask names; trims every name and rekeys the map under the trimmed task names.
[[nodiscard]] Result subtasks(contracts::SubtaskMap& map);

[[nodiscard]] Result validate(contracts::SleepData& data);
[[nodiscard]] Result validate(contracts::SpacesFile& file);
[[nodiscard]] Result validate(contracts::DailyLogFile& log);
[[nodiscard]] Result validate(contracts::Settings& settings);
[[nodiscard]] Result validate(contracts::Preferences& preferences);
[[nodiscard]] Result validate(contracts::Features& features);

}  // namespace orvane::validation
