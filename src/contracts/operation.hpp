#pragma once
// One requested change of the shared data files, as the page sends it in `mutate` or the
// native callers build it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "contracts/settings.hpp"
#include "contracts/spaces.hpp"

namespace orvane::contracts {

struct SetTask {
  std::string date;
  std::string task;
  bool done = false;
  std::optional<std::string> space;
  bool operator==(const SetTask&) const = default;
};

struct SetSubtask {
  std::string date;
  std::string task;
  std::string subtask;
  bool done = false;
  std::optional<std::string> space;
  bool operator==(const SetSubtask&) const = default;
};

struct RenameTask {
  std::string from;
  std::string to;
  std::optional<std::string> space;
  bool operator==(const RenameTask&) const = default;
};

struct ArchiveTask {
  std::string task;
  std::optional<std::string> space;
  bool operator==(const ArchiveTask&) const = default;
};

struct StartTimer {
  std::string timer_type;  // "focus" or "break"
  std::uint32_t minutes = 0;
  std::optional<std::string> task;
  std::optional<std::string> space;
  bool operator==(const StartTimer&) const = default;
};

struct SaveSpaces {
  SpacesFile spaces;
  bool operator==(const SaveSpaces&) const = default;
};

struct ResetStarter { bool operator==(const ResetStarter&) const = default; };
struct StopTimer { bool operator==(const StopTimer&) const = default; };
struct SettleTimer { bool operator==(const SettleTimer&) const = default; };

struct LogSleep {
  std::string entry;  // "wake" or "bed"
  std::int64_t timestamp = 0;  // Unix ms
  bool operator==(const LogSleep&) const = default;
};

struct StartPlan { bool operator==(const StartPlan&) const = default; };
struct StopPlan { bool operator==(const StopPlan&) const = default; };
struct ClearSleep { bool operator==(const ClearSleep&) const = default; };

struct SaveSettings {
  Settings settings;
  bool operator==(const SaveSettings&) const = default;
};

// The alternatives stand in the order of the kind list, which refusals quote.
using Operation = std::variant<SetTask, SetSubtask, RenameTask, ArchiveTask, StartTimer,
                               SaveSpaces, ResetStarter, StopTimer, SettleTimer, LogSleep,
                               StartPlan, StopPlan, ClearSleep, SaveSettings>;

}  // namespace orvane::contracts
