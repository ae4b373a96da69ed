#pragma once
// The data files as the store reads and writes them: bytes to a checked record and back,
// the per-name check every file passes before it is accepted or written, and daily-log
// helpers.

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

// A map-form log's written form.
struct WrittenLog {
  SharedBytes bytes;  // encode(log)
  std::shared_ptr<const LogPlaces> places;
  // The log is exactly the record check_file reads from the bytes: it passes the rules and
  // they change nothing in it.
  bool checked = false;
  // The log holds the same days as the `before` it was written against.
  bool unchanged = false;
  // The dates on which it differs from that `before`: changed, added or removed.
  std::vector<std::string> dates;
};

// encode(log) with its places. A log is mostly the days it held before, so the entry of a
// day that `before` holds alike is copied from before's own written form when it is given
// (`previous`, with its places), and only the other days are judged for `checked`: before
// passed the rules when it was read. Without `before` every day is judged. When
// `differs_on` is given, `log` is known to hold before's days under every other date, and
// with `previous` only those dates are looked at.
[[nodiscard]] WrittenLog write_log(const contracts::DailyLog& log,
                                   const contracts::DailyLog* before,
                                   const WrittenLog* previous,
                                   const std::vector<std::string>* differs_on = nullptr);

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
