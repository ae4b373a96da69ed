#pragma once
// The alert schedule: the scheduled notification, the producers that list them, and the two
// questions the background loop asks of every producer: which alerts are coming, and whether
// one of its own scheduled earlier is still wanted now that it is due.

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

// Where an alert comes from: the focus timer, the bedtime reminders, or a feature, which
// carries a detail text of its own (the chime's "sound" or "silent", a check-in's kind).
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
  std::optional<std::string> feature;  // the producing feature's key; none on timer and bedtime
  std::int64_t at = 0;                 // due instant, Unix ms

  bool operator==(const Alert&) const = default;
};

// The detail text of a feature alert; none for the focus-timer and bedtime alerts.
[[nodiscard]] const std::string* feature_detail(const Alert& alert) noexcept;

// Whether the snapshot reports no problem with a data file (runtime problems aside).
[[nodiscard]] bool data_files_sound(const contracts::Snapshot& snapshot);

// Whether the focus or sleep module (`key`) may still show an alert of its own that came due:
// it is on and no data file is broken.
[[nodiscard]] bool module_may_alert(std::string_view key, const contracts::Snapshot& reading);

// What an alert that has come due is weighed against.
struct Due {
  const contracts::Snapshot& reading;    // the data folder read now
  const contracts::Snapshot& scheduled;  // the reading its schedule was built from
  const time::LocalTime& now;
};

// A source of timed alerts. Pure: it reads the snapshot and the instant, writes nothing, and
// lists only occurrences strictly after `now`.
class Producer {
 public:
  virtual ~Producer() = default;
  // The key of the module or feature it answers for ("focus", "radar", ...); it is asked for
  // alerts only while that is active.
  [[nodiscard]] virtual std::string_view key() const = 0;
  [[nodiscard]] virtual std::vector<Alert> alerts(const contracts::Snapshot& snapshot,
                                                  const time::LocalTime& now) const = 0;
  // Whether `alert`, now due, is one of its own and still wanted; false for any other. By
  // default the rule of is_current below for this producer alone, and alerts of check-ins
  // and the streak saver, which read the daily log, are held back while a data file is broken.
  [[nodiscard]] virtual bool current(const Alert& alert, const Due& due) const;
};
using Producers = std::vector<std::shared_ptr<const Producer>>;

// The producer keys in the order their alerts are listed: the focus and sleep modules' own,
// then the features'.
inline constexpr std::string_view kProducerOrder[] = {
    "focus", "sleep", "radar", "hourlyChime", "checkIns", "streakSaver", "movementNudges"};

// The focus and sleep modules' producers: the running timer's end, tonight's bedtime reminders.
[[nodiscard]] Producers module_producers();

// The features' producers, in the order above.
[[nodiscard]] Producers producers();

// Every upcoming alert of `producers`: for each key of kProducerOrder that is active in the
// snapshot's preferences, the alerts of the producers with that key, in the order they give
// them. Not sorted.
[[nodiscard]] std::vector<Alert> alerts(const contracts::Snapshot& snapshot,
                                        const time::LocalTime& now, const Producers& producers);

// Whether a feature alert that has come due is still wanted: its feature is still active and
// the same data, read one millisecond before it was due, still schedules the same id at the
// same instant. Focus-timer and bedtime alerts are never current here.
[[nodiscard]] bool is_current(const Alert& alert, const contracts::Snapshot& snapshot,
                              const Producers& producers);

}  // namespace orvane::features
