/*
 * Turns the end of the running focus timer into a single alert and later decides whether that
 * alert still holds. The timer's start is packed into the alert's id when it is made; the later
 * check parses it back, looks for it in the running timer and then among the settled sessions, and
 * compares the end found there with the alert's time.
 */
#include "features/focus_timer_alert.hpp"

#include "features/alert_id.hpp"

namespace orvane::features {

std::vector<Alert> FocusTimerAlert::alerts(const contracts::Snapshot& snapshot,
                                           const time::LocalTime& now) const {
  const auto& timer = snapshot.focus.state;
  if (!timer || !snapshot.settings.focus.alerts || now.instant_ms >= timer->end) return {};
  const bool focus = timer->type == "focus";
  std::vector<Alert> out;
  out.push_back(Alert{.id = AlertId{AlertKind::timer, timer->start}.format(),
                      .title = focus ? "Focus session done" : "Break over",
                      .body = focus ? "Nice work. Take a break." : "Ready for the next session?",
                      .source = FocusTimerSource{},
                      .feature = std::nullopt,
                      .at = timer->end});
  return out;
}

bool FocusTimerAlert::current(const Alert& alert, const Due& due) const {
  const contracts::Snapshot& reading = due.reading;
  if (!std::holds_alternative<FocusTimerSource>(alert.source) ||
      !module_may_alert(key(), reading) || !reading.settings.focus.alerts) {
    return false;
  }
  const auto id = AlertId::parse(alert.id);
  if (!id || id->kind != AlertKind::timer) return false;
  const auto& timer = reading.focus.state;
  // Start and end must both match: an alert made for an end of 5000 is dropped once the same timer
  // ends at 6000.
  if (timer && timer->start == id->number && timer->end == alert.at) return true;
  // Settled since: the ledger keeps the session under its start.
  const auto& sessions = reading.focus.sessions;
  if (!sessions) return false;
  const auto session = sessions->find(std::to_string(id->number));
  return session != sessions->end() && session->second.end == alert.at;
}

}  // namespace orvane::features
