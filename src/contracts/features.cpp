#include "contracts/features.hpp"

namespace orvane::contracts {

// Alerts and automatic actions ask this before they fire, so it must stay cheap: no
// allocation, exact key match. Automatic breaks, away detection and the focus Shortcuts only
// happen inside focus sessions, so the focus module switch gates them.
bool Features::active(std::string_view key) const noexcept {
  if (key == "countdown") return countdown;
  if (key == "habits") return habits;
  if (key == "focus") return focus;
  if (key == "sleep") return sleep;
  // The room-before-event card goes with the radar; its own switch is not consulted.
  if (key == "radar" || key == "roomBeforeEvent") return radar.enabled;
  if (key == "hourlyChime") return hourly_chime.enabled;
  if (key == "checkIns") return check_ins.enabled;
  if (key == "streakSaver") return streak_saver.enabled;
  if (key == "autoCycle") return focus && auto_cycle.enabled;
  if (key == "focusShortcuts") return focus;
  if (key == "awayDetection") return focus && away_detection.enabled;
  if (key == "movementNudges") return movement_nudges.enabled;
  if (key == "insights") return insights.enabled;
  // These three are on whatever their own switches say.
  return key == "exportHistory" || key == "commandPalette" || key == "extraCountdowns";
}

}  // namespace orvane::contracts
