#pragma once
// The history export: the user's history written into a new dated folder of the download
// folder, as four CSV files or one JSON document. `export` is a keyword, so the module's
// namespace is `history_export`.
//
// The builders are pure (snapshot, today and instant in, bytes out), so the page's in-browser
// export can be held to the same golden files. Writing goes through the store's file-system
// seam; showing the folder is the caller's (the reveal is a platform service).

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/answers.hpp"
#include "features/home.hpp"
#include "store/env.hpp"
#include "time/local_time.hpp"

namespace orvane::features::history_export {

enum class Format { csv, json };

// One file of an export: its name in the folder and its whole text.
struct File {
  std::string name;
  std::string bytes;

  bool operator==(const File&) const = default;
};

inline constexpr std::string_view kDataIssues =
    "Some data files have problems. Resolve them in Orvane before exporting.";
inline constexpr std::string_view kTooManyExports =
    "Too many earlier exports with today\u2019s date. Move some out of Downloads and try again.";
inline constexpr std::string_view kFolderPrefix = "Orvane export ";
inline constexpr int kLastNumber = 999;
// The largest user-dirs file read; a larger one is ignored whole.
inline constexpr std::size_t kMaxUserDirsBytes = 65'536;

// ---- CSV ----

// The field as it is, or between double quotes with inner ones doubled when it holds a comma,
// a double quote, CR or LF.
[[nodiscard]] std::string csv_field(std::string_view text);
// The fields joined by "," and ended by "\r\n".
[[nodiscard]] std::string csv_row(const std::vector<std::string>& fields);

// An instant as "YYYY-MM-DDTHH:MM:SSZ" in UTC, milliseconds dropped towards the earlier
// second; empty outside the years 0000 to 9999.
[[nodiscard]] std::string utc_time(std::int64_t instant_ms);
// A session key's start: an optional sign and digits only, within 64 bits; 0 otherwise.
[[nodiscard]] std::int64_t session_start(std::string_view key) noexcept;

// The four files, header included. Sessions go in ascending order of start, equal starts in
// the byte order of their keys; habits list every logged date and every day from the list's
// start through today (or its earlier end).
[[nodiscard]] std::string csv_focus_sessions(const contracts::FocusData& focus);
[[nodiscard]] std::string csv_focus_days(const contracts::FocusData& focus);
[[nodiscard]] std::string csv_habits(const contracts::Settings& settings,
                                     const contracts::DailyLog& log, const time::Date& today);
[[nodiscard]] std::string csv_sleep(const contracts::SleepData& sleep);

// ---- JSON ----

// The document's text: app, dailyLog, exportVersion, exportedAt, focus, settings, sleep, every
// object's keys in byte order, indented by two spaces, ending in one line feed. Fails with
// "Could not format the export: ..." when a number cannot be written.
[[nodiscard]] std::expected<std::string, std::string> json_document(
    const contracts::Snapshot& snapshot, std::int64_t instant_ms);

// Every file of the format, in the order they are written.
[[nodiscard]] std::expected<std::vector<File>, std::string> files(
    const contracts::Snapshot& snapshot, Format format, const time::Date& today,
    std::int64_t instant_ms);

// ---- The folder ----

// XDG_DOWNLOAD_DIR of a user-dirs.dirs text, the last valid line winning, its trailing
// slashes dropped; none without a valid line. A valid line: optional blanks, the name,
// optional blanks, "=", optional blanks, then a double-quoted value written as "$HOME/..."
// (home + the rest) or "/..." before its escapes are read. A backslash takes the next
// character literally; text after the closing quote is ignored; an unclosed value spoils the
// line.
[[nodiscard]] std::optional<std::string> download_setting(std::string_view user_dirs,
                                                          std::string_view home);

// user-dirs.dirs in XDG_CONFIG_HOME when that is absolute, else in home + "/.config".
[[nodiscard]] std::string user_dirs_path(const EnvLookup& env, std::string_view home);

// The file's text when it is a regular file of at most kMaxUserDirsBytes (links followed,
// opened without blocking); none otherwise.
[[nodiscard]] std::optional<std::string> read_user_dirs(store::FileSystem& fs,
                                                        const std::string& path);

// Whether the path names a directory, links followed.
[[nodiscard]] bool is_directory(store::FileSystem& fs, const std::string& path);

// Where the export folder goes: the download folder of user-dirs.dirs (home + "/Downloads"
// without one) when it is an existing directory, else the home folder.
[[nodiscard]] std::string export_base(store::FileSystem& fs, const EnvLookup& env,
                                      const std::string& home);

// Builds the files, creates base + "/Orvane export YYYY-MM-DD" (then " (2)" ... " (999)" while
// the name is taken) with mode 0777 and writes each file new with 0666, both less the umask.
// A failure removes what this call made. Answers the folder's path in its real bytes. A long
// history is built on a few threads of the call's own meanwhile, each file written in order as
// its parts are done.
[[nodiscard]] std::expected<std::string, std::string> export_to(
    store::FileSystem& fs, const std::string& base, const contracts::Snapshot& snapshot,
    Format format, const time::Date& today, std::int64_t instant_ms);

// Shows a written folder (its real bytes); failures are its own.
using Reveal = std::function<void(const std::string& folder)>;

// The whole export: refused while a data file has a problem (runtime problems do not count);
// the home folder; the time read once (today is its local date); the base folder;
// export_to; the reveal. Answers the folder's path as text, bytes that are not UTF-8 shown as
// U+FFFD.
[[nodiscard]] std::expected<std::string, std::string> run(const contracts::Snapshot& snapshot,
                                                          Format format, store::FileSystem& fs,
                                                          store::Clock& clock, const EnvLookup& env,
                                                          const Reveal& reveal);

}  // namespace orvane::features::history_export
