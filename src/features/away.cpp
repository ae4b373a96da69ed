/*
 * Tracks how long a focus session goes without input and decides when to notify. poll() makes one
 * step: begin() ties the Tracker to the watched session and tells whether a reading is due,
 * measure() applies that reading, and status() sums up the result for the page. The Tracker holds
 * all state between steps, and a change of session replaces it whole.
 */
#include "features/away.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "json/writer.hpp"

namespace orvane::features::away {

namespace {

std::uint32_t whole_minutes(double seconds) {
  // Rounds down, so 359 seconds give 5 minutes. The negated comparison below also sends NaN to 0.
  const double minutes = std::floor(seconds / 60);
  // Readings are capped at the session's age, which a timer's start from long ago can make
  // larger than the field holds.
  if (!(minutes >= 0)) return 0;
  // Casting a double that the target type cannot hold is undefined, so the limit has to be applied
  // before the cast.
  if (minutes >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(minutes);
}

}  // namespace

std::string notification_body(std::uint32_t minutes) {
  return "You've been away " + std::to_string(minutes) + " min";
}

std::string write(const AwayStatus& status) {
  std::string out;
  json::Writer w(out, false);
  w.begin_object();
  w.key("session");
  if (status.session) {
    w.integer(*status.session);
  } else {
    w.null();
  }
  w.key("away");
  w.boolean(status.away);
  w.key("awayMinutes");
  w.integer(static_cast<std::uint64_t>(status.away_minutes));
  w.end_object();
  return out;
}

AwayStatus Tracker::status() const {
  // Dismissing clears the reported flag only; the minutes are still passed on.
  return {session, away && !dismissed, whole_minutes(away_seconds)};
}

Watch watch(const contracts::Snapshot& snapshot, std::int64_t now_ms) {
  const auto& features = snapshot.preferences.features;
  Watch out;
  out.idle_minutes = features.away_detection.idle_minutes;
  const auto& timer = snapshot.focus.state;
  if (features.active("awayDetection") && features.focus && timer && timer->type == "focus" &&
      timer->end > now_ms) {
    out.session = timer->start;
  }
  return out;
}

bool begin(Tracker& tracker, std::optional<std::int64_t> session, std::int64_t now_ms) {
  if (tracker.session != session) {
    tracker = Tracker{};
    tracker.session = session;
  }
  if (!session) return false;
  // A clock set back would otherwise leave the session unmeasured until it caught up.
  const bool due = !tracker.measured_at || now_ms < *tracker.measured_at ||
                   now_ms - *tracker.measured_at >= kMeasureEveryMs;
  // Set before the idle time is read, so a reading that measure() rejects still uses up the
  // interval.
  if (due) tracker.measured_at = now_ms;
  return due;
}

std::optional<std::uint32_t> measure(Tracker& tracker, double idle_seconds, std::int64_t now_ms,
                                     std::uint32_t idle_minutes) {
  if (!tracker.session || !std::isfinite(idle_seconds) || idle_seconds < 0) return std::nullopt;
  // Input from before the session started says nothing about this session.
  const double age =
      std::max(0.0, (static_cast<double>(now_ms) - static_cast<double>(*tracker.session)) / 1000);
  // Ten idle minutes in a session that is one minute old count as 60 seconds.
  const double idle = std::min(idle_seconds, age);

  std::optional<std::uint32_t> notify;
  if (tracker.away) {
    // An idle time below the previous one means there was input in between. With a limit of 5
    // minutes, readings of 300, 330 and 10 seconds first notify with 5, then raise away_seconds to
    // 330, then set returned, which freezes it. away stays set, so the session gets no second
    // notification.
    if (!tracker.returned) {
      if (idle < tracker.last_idle) {
        tracker.returned = true;
      } else {
        tracker.away_seconds = std::max(tracker.away_seconds, idle);
      }
    }
  } else if (idle >= static_cast<double>(idle_minutes) * 60) {
    tracker.away = true;
    tracker.away_seconds = idle;
    notify = whole_minutes(idle);
  }
  tracker.last_idle = idle;
  return notify;
}

void dismiss(Tracker& tracker, std::int64_t session) {
  if (tracker.session == session) tracker.dismissed = true;
}

Step poll(Tracker& tracker, const Watch& watch, std::int64_t now_ms,
          const std::function<double()>& read_idle) {
  Step step;
  if (begin(tracker, watch.session, now_ms)) {
    step.notify_minutes = measure(tracker, read_idle(), now_ms, watch.idle_minutes);
  }
  step.status = tracker.status();
  return step;
}

}  // namespace orvane::features::away
