#pragma once
// The feature alert schedule: the scheduled notification, the producers that list them, and
// the two questions the background loop asks of all of them: which alerts are coming, and
// whether one scheduled earlier is still wanted now that it is due.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "contracts/answers.hpp"
#include "time/local_time.hpp"

namespace orvane::features {

// Where an alert comes from: the loop's own focus-timer and bedtime alerts, or a feature,
// which carries a detail text of its own (the chime's "sound" or "silent", a check-in's kind).
struct FocusTimerSource {
  bool operator==(const FocusTimerSource&) const = default;
};
struct SleepSource {
  bool operator==(const SleepSource&) const = default;
};
struct FeatureSource {
  std::string detail;
  bool operator==(const FeatureSource&) const = default;
};
using AlertSource = std::variant<FocusTimerSource, SleepSource, FeatureSource>;

// One scheduled notification; in memory only.
struct Alert {
  std::string id;  // one occurrence: delivered at most once in the life of the process
  std::string title;
  std::string body;  // may be empty
  AlertSource source;
  std::optional<std::string> feature;  // the producing feature's key; none on own alerts
  std::int64_t at = 0;                 // due instant, Unix ms

  bool operator==(const Alert&) const = default;
};

// The detail text of a feature alert; none for the loop's own alerts.
[[nodiscard]] const std::string* feature_detail(const Alert& alert) noexcept;

// A timed feature. Pure: it reads the snapshot and the instant, writes nothing, and lists only
// occurrences strictly after `now`.
class Producer {
 public:
  virtual ~Producer() = default;
  // The feature key it answers for ("radar", "hourlyChime", ...).
  [[nodiscard]] virtual std::string_view key() const = 0;
  [[nodiscard]] virtual std::vector<Alert> alerts(const contracts::Snapshot& snapshot,
                                                  const time::LocalTime& now) const = 0;
};
using Producers = std::vector<std::shared_ptr<const Producer>>;

// The feature keys in the order their alerts are listed.
inline constexpr std::string_view kProducerOrder[] = {"radar", "hourlyChime", "checkIns",
                                                      "streakSaver", "movementNudges"};

// The program's producers, in the order above.
[[nodiscard]] Producers producers();

// Every upcoming alert of the active features: for each key of kProducerOrder whose feature
// is active in the snapshot's preferences, the alerts of the producers with that key, in the
// order they give them. Not sorted.
[[nodiscard]] std::vector<Alert> alerts(const contracts::Snapshot& snapshot,
                                        const time::LocalTime& now, const Producers& producers);

// Whether a feature alert that has come due is still wanted: its feature is still active and
// the same data, read one millisecond before it was due, still schedules the same id at the
// same instant. Own alerts are never current here.
[[nodiscard]] bool is_current(const Alert& alert, const contracts::Snapshot& snapshot,
                              const Producers& producers);

}  // namespace orvane::features
