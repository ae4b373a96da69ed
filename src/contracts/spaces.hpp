#pragma once
// Records of the spaces file: the main list's own data, the user's spaces and the links of
// focus sessions to spaces.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contracts/text_map.hpp"

namespace orvane::contracts {

using SubtaskMap = TextMap<std::vector<std::string>>;

struct ExtraCountdown {
  std::string id;
  std::string title;
  std::string start_date;
  std::string end_date;

  bool operator==(const ExtraCountdown&) const = default;
};

struct SpaceHabits {
  std::string title;
  std::string log_id;
  std::string start_date;
  std::string end_date;  // empty: the list has no end
  std::vector<std::string> tasks;
  std::vector<std::string> archived_tasks;
  std::uint32_t day_complete_min = 1;

  bool operator==(const SpaceHabits&) const = default;
};

struct Space {
  std::string id;
  std::string name;
  std::string color;
  SpaceHabits habits;
  SubtaskMap subtasks;
  std::vector<ExtraCountdown> countdowns;

  bool operator==(const Space&) const = default;
};

struct MainSpace {
  std::string name = "Personal";
  std::string color = "#58a6ff";
  SubtaskMap subtasks;

  static MainSpace defaults() { return {}; }
  bool operator==(const MainSpace&) const = default;
};

struct SpaceFocus {
  std::string space;
  std::optional<std::string> task;

  bool operator==(const SpaceFocus&) const = default;
};

struct SpacesFile {
  std::uint32_t version = 1;
  MainSpace main;
  std::vector<Space> spaces;
  TextMap<SpaceFocus> focus;  // session key (start in Unix ms, decimal) -> link

  static SpacesFile defaults() { return {}; }
  bool operator==(const SpacesFile&) const = default;
};

}  // namespace orvane::contracts
