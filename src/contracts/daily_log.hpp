#pragma once
// A habit list's daily log: the map form the store writes, or the older list form of dates on
// which every task was done.

#include <string>
#include <variant>
#include <vector>

#include "contracts/text_map.hpp"

namespace orvane::contracts {

// The separator inside a done task key naming a subtask: task + " › " + subtask.
inline constexpr std::string_view kSubtaskSeparator = " \u203A ";

// Local date -> done task keys of that day, in the order they were put in.
using DailyLog = TextMap<std::vector<std::string>>;

struct DailyLogFile {
  std::variant<DailyLog, std::vector<std::string>> form;

  bool is_list() const { return form.index() == 1; }
  bool operator==(const DailyLogFile&) const = default;
};

// The normalised map: a list form gives every listed date a copy of `active_tasks`.
DailyLog normalise(const DailyLogFile& file, const std::vector<std::string>& active_tasks);

}  // namespace orvane::contracts
