#pragma once
// Away detection: while a focus timer runs, how long the computer has had no input. When the
// idle time reaches the configured minutes the user gets one "Still focusing?" notification per
// session and the page a status to show a banner with. The shell keeps a Tracker under a lock
// of its own and reads the idle time only when `begin` says a measurement is due; everything
// here takes the instant and the reading as arguments.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "contracts/answers.hpp"

namespace orvane::features::away {

// A session is measured at the first pass that sees it, then at this interval.
inline constexpr std::int64_t kMeasureEveryMs = 30'000;

inline constexpr std::string_view kNotificationTitle = "Still focusing?";
// "You've been away N min".
[[nodiscard]] std::string notification_body(std::uint32_t minutes);

// What the page is told: {"session":S,"away":B,"awayMinutes":N}, S null without a session.
struct AwayStatus {
  std::optional<std::int64_t> session;
  bool away = false;
  std::uint32_t away_minutes = 0;

  bool operator==(const AwayStatus&) const = default;
};

[[nodiscard]] std::string write(const AwayStatus& status);

// One focus session's measurements. A new session, or none, starts it over.
struct Tracker {
  std::optional<std::int64_t> session;      // the running focus timer's start, Unix ms
  std::optional<std::int64_t> measured_at;  // the last measurement of this session
  double last_idle = 0;                     // seconds, as measured (capped)
  double away_seconds = 0;                  // the longest idle seen since found away
  bool away = false;
  bool returned = false;  // input came back after away; away_seconds stays as it was
  bool dismissed = false;

  [[nodiscard]] AwayStatus status() const;
};

// What a snapshot asks of away detection at an instant.
struct Watch {
  // The running focus timer's start when the feature and the focus module are on and the
  // timer is a focus one that has not reached its end.
  std::optional<std::int64_t> session;
  std::uint32_t idle_minutes = 5;
};

[[nodiscard]] Watch watch(const contracts::Snapshot& snapshot, std::int64_t now_ms);

// Follows the session; true when a measurement is due now, which is then counted as made
// (measured_at = now). Due at a session's first sight, 30 s after the last measurement, and
// whenever now is before the last measurement (the clock was set back).
[[nodiscard]] bool begin(Tracker& tracker, std::optional<std::int64_t> session,
                         std::int64_t now_ms);

// Applies one idle reading in seconds to the tracker's session; a reading that is not finite
// or is negative is no measurement. The reading counts at most the session's age. Answers
// the minutes of the notification when this reading found the user away.
[[nodiscard]] std::optional<std::uint32_t> measure(Tracker& tracker, double idle_seconds,
                                                   std::int64_t now_ms,
                                                   std::uint32_t idle_minutes);

// The page dismissed the prompt of `session`: only the tracked session's counts.
void dismiss(Tracker& tracker, std::int64_t session);

// One whole step, `read_idle` called only when a measurement is due.
struct Step {
  AwayStatus status;
  std::optional<std::uint32_t> notify_minutes;
};
[[nodiscard]] Step poll(Tracker& tracker, const Watch& watch, std::int64_t now_ms,
                        const std::function<double()>& read_idle);

}  // namespace orvane::features::away
