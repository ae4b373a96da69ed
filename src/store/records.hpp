#pragma once
// The data files as the store reads and writes them: bytes to a checked record and back,
// the per-name check every file passes before it is accepted or written, and daily-log
// helpers. Writing a log from its earlier written form is log_writer's.

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "contracts/daily_log.hpp"
#include "contracts/focus.hpp"
#include "contracts/preferences.hpp"
#include "contracts/settings.hpp"
#include "contracts/sleep.hpp"
#include "contracts/spaces.hpp"
#include "store/shared_bytes.hpp"

namespace orvane::store {

inline constexpr std::string_view kSettingsFile = "orvane-settings.json";
inline constexpr std::string_view kSpacesFile = "orvane-spaces.json";
inline constexpr std::string_view kFocusFile = "focus-timer.json";
inline constexpr std::string_view kSleepFile = "sleep-data.json";

// "daily-log-" + id + ".json"
std::string daily_log_name(std::string_view log_id);

// File name -> the exact bytes read (the loaded-bytes map) or to be written (a write set),
// in ascending byte order of names.
using FileBytes = std::map<std::string, SharedBytes, std::less<>>;

// Reads one record from a file's bytes and runs its rules (which trim names). For
// SpacesFile, Preferences, DailyLogFile, Settings, FocusData and SleepData.
template <class R>
[[nodiscard]] std::expected<R, std::string> decode(std::string_view bytes);

// The indented form every data file and the preferences file are written in.
template <class R>
[[nodiscard]] std::string encode(const R& record);

// The record a managed file holds, by its name.
using FileRecord = std::variant<contracts::Settings, contracts::SpacesFile, contracts::FocusData,
                                contracts::SleepData, contracts::DailyLogFile>;

// Checked records by file name, shared with the file cache (never changed).
using FileRecords = std::map<std::string, std::shared_ptr<const FileRecord>, std::less<>>;

// The check a managed file's bytes pass before they are loaded, merged or written: the
// record's reading and rules, and for the focus and sleep files the keys the record readers
// alone would let pass. check_file also answers the checked record.
[[nodiscard]] std::expected<FileRecord, std::string> check_file(std::string_view name,
                                                                std::string_view bytes);
[[nodiscard]] std::expected<void, std::string> validate_file(std::string_view name,
                                                             std::string_view bytes);

// The record read from the loaded-bytes map's entry; none when the map has none.
template <class R>
[[nodiscard]] std::expected<std::optional<R>, std::string> decode_current(const FileBytes& loaded,
                                                                          std::string_view name);

// Where each day's entry ("date": [...]) lies in a map-form log's written form, in date
// order: offset and length.
using LogPlaces = std::vector<std::pair<std::size_t, std::size_t>>;

// Adds to `target` every key of `other` that the target's list for that date lacks, keeping
// the target's order; nothing is removed.
// With `only`, the target is known to hold every key of `other` under every other date.
void union_log(contracts::DailyLog& target, const contracts::DailyLog& other,
               const std::vector<std::string>* only = nullptr);

// Two records are the same when their JSON forms are equal; for these plain records that is
// member-wise equality (absent and present optionals differ, map order cannot).
template <class R>
[[nodiscard]] bool same(const R& a, const R& b) {
  return a == b;
}

}  // namespace orvane::store
