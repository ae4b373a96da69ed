#pragma once
// Records of the focus timer file: the running timer, per-day totals and the session ledger.

#include <cstdint>
#include <optional>
#include <string>

#include "contracts/text_map.hpp"

namespace orvane::contracts {

struct TimerState {
  std::string type;  // "focus" or "break"
  std::uint32_t minutes = 0;
  std::int64_t start = 0;  // Unix ms
  std::int64_t end = 0;    // Unix ms
  std::optional<std::string> task;

  bool operator==(const TimerState&) const = default;
};

struct FocusDay {
  std::uint32_t count = 0;
  std::uint32_t minutes = 0;

  bool operator==(const FocusDay&) const = default;
};

struct FocusSession {
  std::string type;
  std::uint32_t minutes = 0;
  std::uint32_t credited_minutes = 0;
  std::int64_t end = 0;
  std::string date;  // local date of `end`
  std::optional<std::string> task;

  bool operator==(const FocusSession&) const = default;
};

struct FocusData {
  std::optional<TimerState> state;  // written as null when no timer runs
  TextMap<FocusDay> days;
  std::optional<TextMap<FocusSession>> sessions;  // absent: a file from before the ledger
  std::optional<TextMap<FocusDay>> baseline;

  bool operator==(const FocusData&) const = default;
};

}  // namespace orvane::contracts
