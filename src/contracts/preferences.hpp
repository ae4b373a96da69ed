#pragma once
// The machine-local preferences record.

#include <cstdint>
#include <string>

#include "contracts/features.hpp"

namespace orvane::contracts {

enum class ThemeMode { Day, Night, Auto };

enum class TrayDisplay {
  Auto,
  FocusMinutes,
  FocusHours,
  FocusBlocks,
  ActiveTimer,
  Bedtime,
  NextTask,
  Countdown,
  NextDeadline,
};

// No defaults(): a new preferences file is built by the store. The first five members are
// required when read.
struct Preferences {
  std::string data_folder;
  bool real_data = false;
  bool launch_at_login = false;
  bool hide_dock = false;
  std::string global_shortcut;  // empty: no shortcut
  ThemeMode theme_mode = ThemeMode::Night;
  TrayDisplay tray_display = TrayDisplay::Auto;
  Features features;
  std::uint32_t features_version = 0;
  bool setup_done = true;

  bool operator==(const Preferences&) const = default;
};

}  // namespace orvane::contracts
