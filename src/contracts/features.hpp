/*
 * Holds the feature switches and their settings as plain records whose member initialisers are the
 * defaults. Features gathers them, and active() answers from the switches alone: it looks at no
 * times, lists or intervals, so whoever fires an alert has to apply those itself. Nothing here
 * checks ranges or the form of the time texts.
 */
#pragma once
// The machine-local feature switches and the configurations of the timed and page features.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/spaces.hpp"

namespace orvane::contracts {

struct Toggle {
  bool enabled = true;

  bool operator==(const Toggle&) const = default;
};

// Its `enabled` also decides active("roomBeforeEvent"); the room_before_event toggle has no part
// in that.
struct RadarConfig {
  bool enabled = true;
  std::vector<std::string> calendars;
  std::vector<std::string> reminder_lists;
  bool include_reminders = true;
  std::uint32_t days_ahead = 60;
  std::uint32_t overdue_days_back = 14;
  std::vector<std::string> keywords;
  bool due_alerts = true;
  std::string alert_time = "09:00";

  static RadarConfig defaults() { return {}; }
  bool operator==(const RadarConfig&) const = default;
};

struct HourlyChimeConfig {
  bool enabled = false;
  // The default span runs past midnight (22:00 to 08:00), so code using the pair cannot expect the
  // start to be the smaller time.
  std::string quiet_start = "22:00";
  std::string quiet_end = "08:00";
  bool sound = true;

  static HourlyChimeConfig defaults() { return {}; }
  bool operator==(const HourlyChimeConfig&) const = default;
};

struct CheckInsConfig {
  bool enabled = true;
  std::string morning_time = "08:00";
  std::string evening_time = "20:00";

  static CheckInsConfig defaults() { return {}; }
  bool operator==(const CheckInsConfig&) const = default;
};

struct StreakSaverConfig {
  bool enabled = true;
  std::uint32_t minutes_before_bed = 90;

  bool operator==(const StreakSaverConfig&) const = default;
};

// active("autoCycle") needs both this switch and Features::focus; away detection is gated the same
// way.
struct AutoCycleConfig {
  bool enabled = false;
  std::uint32_t long_break_every = 4;

  bool operator==(const AutoCycleConfig&) const = default;
};

struct FocusShortcutsConfig {
  bool enabled = true;
  std::string on_start;  // Shortcut name, empty for none
  std::string on_end;

  bool operator==(const FocusShortcutsConfig&) const = default;
};

struct AwayDetectionConfig {
  bool enabled = true;
  std::uint32_t idle_minutes = 5;

  bool operator==(const AwayDetectionConfig&) const = default;
};

struct MovementNudgesConfig {
  bool enabled = false;
  std::uint32_t interval_minutes = 50;
  std::string active_start = "09:00";
  std::string active_end = "18:00";

  static MovementNudgesConfig defaults() { return {}; }
  bool operator==(const MovementNudgesConfig&) const = default;
};

// active("extraCountdowns") is true even when `enabled` is false, so code that cares about the
// switch has to read it here.
struct ExtraCountdownsConfig {
  bool enabled = true;
  std::vector<ExtraCountdown> items;

  bool operator==(const ExtraCountdownsConfig&) const = default;
};

// A new feature needs a branch in active() as well as a member here, or its key is reported as
// off.
struct Features {
  bool countdown = true;
  bool habits = true;
  bool focus = true;
  bool sleep = true;
  RadarConfig radar;
  Toggle room_before_event;
  HourlyChimeConfig hourly_chime;
  CheckInsConfig check_ins;
  StreakSaverConfig streak_saver;
  AutoCycleConfig auto_cycle;
  FocusShortcutsConfig focus_shortcuts;
  AwayDetectionConfig away_detection;
  MovementNudgesConfig movement_nudges;
  Toggle insights;
  Toggle export_history;
  Toggle command_palette;
  ExtraCountdownsConfig extra_countdowns;

  static Features defaults() { return {}; }
  bool operator==(const Features&) const = default;

  // Whether the feature named by its JSON key is on; any other text is never active.
  [[nodiscard]] bool active(std::string_view key) const noexcept;
};

}  // namespace orvane::contracts
