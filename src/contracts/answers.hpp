#pragma once
// What the native side answers the page: the snapshot, a mutation's result, data issues and
// conflict copies. Only ever written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/daily_log.hpp"
#include "contracts/focus.hpp"
#include "contracts/preferences.hpp"
#include "contracts/settings.hpp"
#include "contracts/sleep.hpp"
#include "contracts/spaces.hpp"

namespace orvane::contracts {

struct DataIssue {
  std::string file;  // a file's name, "runtime:" + source, or "recovery"
  std::string message;

  bool operator==(const DataIssue&) const = default;
};

inline constexpr std::string_view kRuntimeIssuePrefix = "runtime:";

// The issue's key for a problem of a running source ("watcher", "tray", ...).
inline std::string runtime_issue_file(std::string_view source) {
  return std::string(kRuntimeIssuePrefix).append(source);
}

// A problem with one of the data files (or their recovery), as opposed to one of a source.
inline bool is_data_issue(const DataIssue& issue) {
  return !issue.file.starts_with(kRuntimeIssuePrefix);
}

struct Conflict {
  std::string file;       // the sync service's copy
  std::string canonical;  // the managed file it copies

  bool operator==(const Conflict&) const = default;
};

struct Snapshot {
  Settings settings;
  DailyLog daily_log;
  FocusData focus;
  SleepData sleep;
  SpacesFile spaces;
  TextMap<DailyLog> space_logs;  // space id -> its log
  Preferences preferences;
  std::vector<DataIssue> issues;
  std::vector<Conflict> conflicts;

  bool operator==(const Snapshot&) const = default;
};

struct MutationResult {
  Snapshot snapshot;
  std::optional<std::uint32_t> credited_minutes;
  std::optional<std::string> message;

  bool operator==(const MutationResult&) const = default;
};

}  // namespace orvane::contracts
