#pragma once
// Whether the status item shows its figure as a label beside the icon or drawn in the icon.
// Only some panels draw an item's label; elsewhere a label would leave the figure unseen, and
// showing both would print it twice. Pure: no GTK, no bus.

#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace orvane::platform::gtk {

inline constexpr std::string_view kTrayFigureVariable = "ORVANE_TRAY_FIGURE";

enum class TrayMode { label, icon };

struct TrayModeChoice {
  TrayMode mode = TrayMode::icon;
  // The one standard-error line (no newline) for a value that is neither "label" nor "icon",
  // else empty.
  std::string warning;

  bool operator==(const TrayModeChoice&) const = default;
};

// ORVANE_TRAY_FIGURE "label" or "icon" decides; unset or empty, "label" when an entry of the
// colon-separated XDG_CURRENT_DESKTOP is GNOME or Unity in any letter case, else "icon".
[[nodiscard]] TrayModeChoice tray_mode(const EnvLookup& env);

}  // namespace orvane::platform::gtk
