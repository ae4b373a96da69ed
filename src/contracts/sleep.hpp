#pragma once
// Records of the sleep log file.

#include <cstdint>
#include <optional>
#include <string>

#include "contracts/text_map.hpp"

namespace orvane::contracts {

struct SleepPlan {
  std::string start;  // local date the plan began
  std::uint32_t wake = 0;  // minute of day
  std::uint32_t bed = 0;

  bool operator==(const SleepPlan&) const = default;
};

struct SleepData {
  TextMap<std::uint32_t> wakes;  // date -> minute of day
  TextMap<std::uint32_t> beds;   // evening's date -> minute of day
  std::optional<SleepPlan> plan;  // written as null when no plan runs

  bool operator==(const SleepData&) const = default;
};

}  // namespace orvane::contracts
