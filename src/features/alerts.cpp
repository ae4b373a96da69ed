/*
 * Gathers the upcoming alerts of the producers and decides whether one that has come due is still
 * wanted. No record of earlier listings is kept for that: lists_again() puts the producer back to
 * just before the due instant and looks for the alert in what it lists from the current data. Both
 * is_current() and the default Producer::current() rest on this, so it works only while producers
 * depend on nothing but the snapshot and instant they are given.
 */
#include "features/alerts.hpp"

#include <algorithm>

#include "features/bedtime_alerts.hpp"
#include "features/checkins.hpp"
#include "features/chime.hpp"
#include "features/focus_timer_alert.hpp"
#include "features/nudges.hpp"
#include "features/radar/radar.hpp"
#include "features/streak.hpp"

namespace orvane::features {

namespace {

// Whether alerts() asks the producers of `key`.
bool asked(std::string_view key, const contracts::Features& features) {
  return std::ranges::find(kProducerOrder, key) != std::ranges::end(kProducerOrder) &&
         features.active(key);
}

// Whether `producer`, asked one millisecond before a feature alert was due, lists it again.
// Producers list only what comes strictly after their instant, so it is listed again unless
// what produced it has changed.
bool lists_again(const Producer& producer, const Alert& alert,
                 const contracts::Snapshot& snapshot) {
  // Only the producer of the alert's feature can list it again; the others are not asked.
  if (!feature_detail(alert) || !alert.feature || producer.key() != *alert.feature) return false;
  const contracts::Features& features = snapshot.preferences.features;
  // The same conditions as in alerts(): a producer that would not be asked there cannot confirm an
  // alert here.
  if (!features.active(*alert.feature) || !asked(producer.key(), features)) return false;
  std::int64_t before = 0;
  if (__builtin_sub_overflow(alert.at, 1, &before)) return false;
  const auto then = time::local_time(before);
  if (!then) return false;
  const auto again = producer.alerts(snapshot, *then);
  // The id alone is not enough: an alert whose due instant has moved is dropped even if its id
  // stayed the same.
  return std::ranges::any_of(again,
                             [&](const Alert& a) { return a.id == alert.id && a.at == alert.at; });
}

}  // namespace

const std::string* feature_detail(const Alert& alert) noexcept {
  const auto* feature = std::get_if<FeatureSource>(&alert.source);
  return feature ? &feature->detail : nullptr;
}

bool data_files_sound(const contracts::Snapshot& snapshot) {
  return std::ranges::none_of(snapshot.issues, contracts::is_data_issue);
}

bool module_may_alert(std::string_view key, const contracts::Snapshot& reading) {
  return reading.preferences.features.active(key) && data_files_sound(reading);
}

// Only due.reading counts here. Timer and bedtime alerts get false, since lists_again() wants a
// feature, so their producers need an override such as the one in BedtimeAlerts.
bool Producer::current(const Alert& alert, const Due& due) const {
  const bool reads_log = alert.feature == "streakSaver" || alert.feature == "checkIns";
  if (reads_log && feature_detail(alert) && !data_files_sound(due.reading)) return false;
  return lists_again(*this, alert, due.reading);
}

Producers module_producers() {
  return {std::make_shared<FocusTimerAlert>(), std::make_shared<BedtimeAlerts>()};
}

Producers producers() {
  // In kProducerOrder.
  return {std::make_shared<radar::DueAlerts>(), std::make_shared<HourlyChime>(), std::make_shared<CheckIns>(),
          std::make_shared<StreakSaver>(), std::make_shared<MovementNudges>()};
}

std::vector<Alert> alerts(const contracts::Snapshot& snapshot, const time::LocalTime& now,
                          const Producers& producers) {
  std::vector<Alert> out;
  const contracts::Features& features = snapshot.preferences.features;
  // Looping over the keys first makes the order of the result follow kProducerOrder, whatever the
  // order of the keys in the vector. A producer whose key is not in that list is not asked.
  for (std::string_view key : kProducerOrder) {
    if (!features.active(key)) continue;
    for (const auto& producer : producers) {
      if (!producer || producer->key() != key) continue;
      auto listed = producer->alerts(snapshot, now);
      out.insert(out.end(), std::make_move_iterator(listed.begin()),
                 std::make_move_iterator(listed.end()));
    }
  }
  return out;
}

bool is_current(const Alert& alert, const contracts::Snapshot& snapshot,
                const Producers& producers) {
  return std::ranges::any_of(producers, [&](const auto& producer) {
    // Calls lists_again() directly and not the virtual current(), so overrides and the data file
    // check made there play no part in this answer.
    return producer && lists_again(*producer, alert, snapshot);
  });
}

}  // namespace orvane::features
