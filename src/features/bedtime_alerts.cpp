/*
 * Lists the reminders leading up to a bedtime and decides whether one that is due still holds.
 * They all derive from the one bedtime that sleep::view gives, and each id carries that bedtime,
 * not the reminder's own due instant. current() depends on this when it checks an id against a
 * bedtime worked out again.
 */
#include "features/bedtime_alerts.hpp"

#include "contracts/io.hpp"
#include "features/alert_id.hpp"
#include "sleep/sleep.hpp"

namespace orvane::features {

std::vector<Alert> BedtimeAlerts::alerts(const contracts::Snapshot& snapshot,
                                         const time::LocalTime& now) const {
  const auto& settings = snapshot.settings.sleep;
  if (!settings.bedtime_alerts) return {};
  const auto view = sleep::view(snapshot.sleep, settings, now);
  if (!view || view->before_wake) return {};
  const std::int64_t bed = view->bed.instant_ms;
  const struct {
    AlertKind kind;
    const char* title;
    const char* body;
    std::uint32_t minutes_before;
  } reminders[] = {
      {AlertKind::routine, "Night routine", "Bed prep time.", settings.routine_minutes},
      {AlertKind::no_phone, "No phone time", "Phone away. Bedtime is approaching.",
       settings.no_phone_minutes},
      {AlertKind::bed, "Bedtime", "Time to sleep so you get your full night.", 0},
  };
  std::vector<Alert> out;
  for (const auto& reminder : reminders) {
    // Widened to 64 bits before multiplying. For a bedtime of 23:00 and 30 minutes before, the
    // reminder is due at 22:30; asked at exactly 22:30, it is no longer listed.
    const std::int64_t at = bed - std::int64_t{reminder.minutes_before} * time::kMinuteMs;
    if (now.instant_ms >= at) continue;
    out.push_back(Alert{.id = AlertId{reminder.kind, bed}.format(),
                        .title = reminder.title,
                        .body = reminder.body,
                        .source = SleepSource{},
                        .feature = std::nullopt,
                        .at = at});
  }
  return out;
}

bool BedtimeAlerts::current(const Alert& alert, const Due& due) const {
  const contracts::Snapshot& reading = due.reading;
  if (!std::holds_alternative<SleepSource>(alert.source) || !module_may_alert(key(), reading) ||
      !reading.settings.sleep.bedtime_alerts) {
    return false;
  }
  const contracts::Snapshot& scheduled = due.scheduled;
  // Unchanged sleep data settles the matter without due.now; the bedtime is worked out again only
  // after a change.
  if (contracts::to_value(reading.sleep) == contracts::to_value(scheduled.sleep) &&
      contracts::to_value(reading.settings.sleep) ==
          contracts::to_value(scheduled.settings.sleep)) {
    return true;
  }
  const auto view = sleep::view(reading.sleep, reading.settings.sleep, due.now);
  const auto id = AlertId::parse(alert.id);
  // Compares the bedtime alone, so a change to routine_minutes that leaves the bedtime as it was
  // does not cancel a reminder already scheduled.
  return view && id && id->number == view->bed.instant_ms;
}

}  // namespace orvane::features
