#pragma once
// What the export's modules share: each file's plan, and the path helper.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "contracts/answers.hpp"
#include "features/export_parts.hpp"
#include "json/value.hpp"
#include "time/local_time.hpp"

namespace orvane::features::history_export {
namespace detail {

// The values written whole: the settings, and the ledger and the sleep log with their large
// maps emptied (a copy of a record shares its maps, it does not copy them). A number in them
// that the writer cannot write fails the export before anything is built.
struct Frames {
  json::Value settings, focus, sleep;
};

std::expected<Frames, std::string> frames_of(const contracts::Snapshot& snapshot);

// focus-sessions.csv: the ledger's ranges, each written as met, checked once all are built:
// when a start comes before the one above it (the ledger's own keys, of as many digits, come
// in order of start), the rows are sorted instead.
Planned plan_sessions(Builds& builds, const contracts::FocusData& focus);
// habits.csv in ranges of dates.
Planned plan_habits(Builds& builds, const contracts::Settings& settings, const DailyLog& log,
                    const time::Date& today);
// The JSON document: app, dailyLog, exportVersion, exportedAt, focus, settings, sleep.
Planned plan_json(Builds& builds, const contracts::Snapshot& snapshot, const Frames& frames,
                  std::int64_t instant_ms);

// FOLDER/NAME, without a doubled slash.
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace detail
}  // namespace orvane::features::history_export
