/*
 * Holds the settings as plain aggregates whose member initialisers are the one source of default
 * values. Each defaults() returns an empty-brace value, so it yields exactly those initialisers,
 * and Settings gets its sections' defaults by containing them. Changing an initialiser therefore
 * also changes what an absent key in an existing file means.
 */
#pragma once
// The shared settings record of the data folder and its five sections.

#include <cstdint>
#include <string>
#include <vector>

#include "contracts/text_map.hpp"

namespace orvane::contracts {

struct CountdownSettings {
  std::string start_date = "2026-10-01";
  std::string end_date = "2027-07-01";
  std::string title = "Community Garden Opening";

  static CountdownSettings defaults() { return {}; }
  bool operator==(const CountdownSettings&) const = default;
};

struct HabitSettings {
  std::string start_date = "2026-11-01";
  std::string end_date;  // empty: the list has no end
  std::string title = "Daily Tasks";
  std::string log_id = "Daily_Tasks";
  std::vector<std::string> tasks = {"Read a chapter", "Sketch a scene", "Take a walk",
                                    "Water the plants"};
  std::vector<std::string> archived_tasks;
  std::uint32_t day_complete_min = 1;
  // Keyed by the task's name, so renaming a task has to move its entry too, or the threshold stays
  // under the old name. Look it up through a const reference: a non-const find or loop first
  // copies entries shared with another map.
  TextMap<std::uint32_t> focus_thresholds;  // task name -> focus minutes

  static HabitSettings defaults() { return {}; }
  bool operator==(const HabitSettings&) const = default;
};

struct FocusSettings {
  std::string title = "Focus";
  std::vector<std::uint32_t> focus_options = {25, 50};
  std::vector<std::uint32_t> break_options = {5, 10};
  std::vector<std::uint32_t> long_break_options = {15, 30};
  std::uint32_t block_minutes = 25;
  bool alerts = true;

  static FocusSettings defaults() { return {}; }
  bool operator==(const FocusSettings&) const = default;
};

struct SleepSettings {
  std::string title = "Time";
  double awake_hours = 16.0;
  double sleep_hours = 8.0;
  std::string target_wake = "08:00";
  // With the initial values, 8 hours before a wake time of 08:00 gives a bedtime of 00:00. Setting
  // a text here overrides that, and sleep_hours then no longer moves the bedtime.
  std::string target_bed;  // empty: derived from target_wake and sleep_hours
  std::uint32_t step_minutes = 15;
  std::uint64_t average_days = 7;
  bool bedtime_alerts = true;
  std::uint32_t routine_minutes = 120;
  std::uint32_t no_phone_minutes = 60;

  static SleepSettings defaults() { return {}; }
  bool operator==(const SleepSettings&) const = default;
};

struct Appearance {
  std::string background = "#0d1117";
  std::string text = "#ffffff";
  std::string green = "#39d353";
  std::string blue = "#58a6ff";
  std::string red = "#ff5c5c";
  std::string orange = "#ff9f43";
  std::string yellow = "#f2cc60";
  double empty_opacity = 0.05;
  double min_done_opacity = 0.3;
  double future_opacity = 0.12;
  std::uint32_t rows = 7;
  double cell_size = 10.0;
  double gap = 2.0;
  double radius = 2.0;

  static Appearance defaults() { return {}; }
  bool operator==(const Appearance&) const = default;
};

struct Settings {
  std::uint32_t schema_version = 1;
  CountdownSettings countdown;
  HabitSettings habits;
  FocusSettings focus;
  SleepSettings sleep;
  Appearance appearance;

  static Settings defaults() { return {}; }
  bool operator==(const Settings&) const = default;
};

}  // namespace orvane::contracts
