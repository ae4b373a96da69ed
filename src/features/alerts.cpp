#include "features/alerts.hpp"

#include <algorithm>

namespace orvane::features {

const std::string* feature_detail(const Alert& alert) noexcept {
  const auto* feature = std::get_if<FeatureSource>(&alert.source);
  return feature ? &feature->detail : nullptr;
}

Producers producers() {
  // The producers join here as they are written, in kProducerOrder.
  return {};
}

std::vector<Alert> alerts(const contracts::Snapshot& snapshot, const time::LocalTime& now,
                          const Producers& producers) {
  std::vector<Alert> out;
  const contracts::Features& features = snapshot.preferences.features;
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
  if (!feature_detail(alert) || !alert.feature) return false;
  if (!snapshot.preferences.features.active(*alert.feature)) return false;
  std::int64_t before = 0;
  if (__builtin_sub_overflow(alert.at, 1, &before)) return false;
  // Producers list only what comes strictly after their instant, so one millisecond earlier
  // the alert itself is listed again, unless what produced it has changed.
  const auto then = time::local_time(before);
  if (!then) return false;
  const auto again = alerts(snapshot, *then, producers);
  return std::ranges::any_of(again,
                             [&](const Alert& a) { return a.id == alert.id && a.at == alert.at; });
}

}  // namespace orvane::features
