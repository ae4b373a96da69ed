#pragma once
// The sleep log: filing wake-ups and bedtimes by day, circular averages, the gradual sleep plan,
// and the view of today's wake-up and bedtime that the rest of the program keeps asking for.
//
// Plain functions of their arguments and the local time zone's rules. Records that passed
// validation keep every value in range; the functions still answer (never crash) on hostile
// values that bypassed it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "contracts/settings.hpp"
#include "contracts/sleep.hpp"
#include "contracts/text_map.hpp"
#include "time/local_time.hpp"

namespace orvane::sleep {

inline constexpr std::uint32_t kMinutesPerDay = 1440;

// The years the calendar arithmetic here steps within: those the C library's broken-down time
// can hold. Stepping past them is "Date overflow".
inline constexpr std::int64_t kMinYear = -2'147'483'648LL + 1900;
inline constexpr std::int64_t kMaxYear = 2'147'483'647LL + 1900;

struct SleepView {
  time::LocalTime wake;      // the wake-up that anchors today
  time::LocalTime bed;       // the coming or current bedtime belonging to it
  bool before_wake = false;  // nothing recent logged and today's expected wake-up is still ahead
};

// Files the local minute of day of `instant_ms` under "wake" (that local date) or "bed" (the
// evening's date: before noon it is the day before). Replaces an existing entry for the date;
// leaves `data` unchanged on failure.
[[nodiscard]] std::expected<void, std::string> log(contracts::SleepData& data,
                                                   std::string_view entry, std::int64_t instant_ms);

// A "%Y-%m-%d" key as a calendar date, or "Invalid date: " and the text.
[[nodiscard]] std::expected<time::Date, std::string> parse(std::string_view date);

// Minute of day of a clock text that passed `validation::clock`; 0 for any other text.
[[nodiscard]] std::uint32_t to_min(std::string_view clock);

// Circular mean of the last `days` entries (in date order), so 23:00 and 01:00 give midnight;
// none when no entry is taken.
[[nodiscard]] std::optional<std::uint32_t> average(const contracts::TextMap<std::uint32_t>& minutes,
                                                   std::uint64_t days);

// The (wake, bed) minutes a new plan starts from: the averages of the logged times, the bed
// derived from the wake-up when no bedtime is logged; none without a logged wake-up.
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> baseline(
    const contracts::SleepData& data, const contracts::SleepSettings& settings);

// The real instant at which the local clock shows `minute_of_day` on `date`: the first one in a
// repeated hour, moved forward by the gap inside a skipped one.
[[nodiscard]] std::expected<time::LocalTime, std::string> at(const time::Date& date,
                                                             std::uint32_t minute_of_day);

// Today's anchoring wake-up and its bedtime, as seen at `now`.
[[nodiscard]] std::expected<SleepView, std::string> view(const contracts::SleepData& data,
                                                         const contracts::SleepSettings& settings,
                                                         const time::LocalTime& now);

// One day of the plan's progress: from `from` towards `to` the shorter way round the clock by at
// most `limit` minutes, never past the target; exactly twelve hours apart it goes earlier.
[[nodiscard]] std::uint32_t step_towards(std::uint32_t from, std::uint32_t to, std::uint64_t limit);

// The minute of day `hours` before `minute`, the difference rounded half up, taken round the
// clock; `minute` itself when the hours are not finite.
[[nodiscard]] std::uint32_t minute_hours_before(std::uint32_t minute, double hours);

[[nodiscard]] std::uint32_t target_wake_minute(const contracts::SleepSettings& settings);
// `targetBed`, or `sleepHours` before the target wake-up when it is empty.
[[nodiscard]] std::uint32_t target_bed_minute(const contracts::SleepSettings& settings);

// The neighbouring days, "Date overflow" outside kMinYear..kMaxYear.
[[nodiscard]] std::expected<time::Date, std::string> previous_day(const time::Date& date);
[[nodiscard]] std::expected<time::Date, std::string> next_day(const time::Date& date);

}  // namespace orvane::sleep
