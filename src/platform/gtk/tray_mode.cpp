/*
 * Picks label or icon from an environment lookup: the desktop list gives the default, the variable
 * may override it, and an unknown value leaves the default standing with a warning.
 */
#include "platform/gtk/tray_mode.hpp"

#include <algorithm>
#include <optional>
#include <ranges>

namespace orvane::platform::gtk {

namespace {

// Folds only A to Z, so the locale has no say: "G" is 71, and 71 + 32 = 103 is "g".
bool same_letters(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::ranges::equal(a, b, {}, lower, lower);
}

// The desktops whose panels draw an item's label.
TrayMode by_desktop(const std::optional<std::string>& desktops) {
  if (!desktops) return TrayMode::icon;
  // Whole entries are compared: "ubuntu:GNOME" matches at its second entry, "GNOME-Classic" does
  // not.
  for (const auto entry : std::views::split(std::string_view(*desktops), ':')) {
    const std::string_view name(entry.begin(), entry.end());
    if (same_letters(name, "GNOME") || same_letters(name, "Unity")) return TrayMode::label;
  }
  return TrayMode::icon;
}

// The value as written, with control characters shown as "?" so the warning stays one line.
std::string printable(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up stay, so UTF-8 text survives.
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return out;
}

}  // namespace

TrayModeChoice tray_mode(const EnvLookup& env) {
  const auto chosen = env(kTrayFigureVariable);
  TrayModeChoice choice;
  choice.mode = by_desktop(env("XDG_CURRENT_DESKTOP"));
  if (!chosen || chosen->empty()) return choice;
  if (*chosen == "label") {
    choice.mode = TrayMode::label;
  } else if (*chosen == "icon") {
    choice.mode = TrayMode::icon;
  } else {
    choice.warning = "orvane: " + std::string(kTrayFigureVariable) +
                     " takes \u201clabel\u201d or \u201cicon\u201d, not \u201c" +
                     printable(*chosen) + "\u201d; choosing by the desktop";
  }
  return choice;
}

}  // namespace orvane::platform::gtk
