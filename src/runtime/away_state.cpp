#include "runtime/away_state.hpp"

#include <string>

namespace orvane::runtime {

namespace away = features::away;

void AwayState::poll(const App& app, const contracts::Snapshot& snapshot, std::int64_t now_ms) {
  const away::Watch watch = away::watch(snapshot, now_ms);
  bool due = false;
  AwayStatus status;
  {
    std::lock_guard lock(tracker_mutex_);
    due = away::begin(tracker_, watch.session, now_ms);
    status = tracker_.status();
  }
  std::optional<std::uint32_t> notify;
  if (due) {
    // Read without the lock: the desktop asks over the session bus, and the commands must not
    // wait for that.
    const std::int64_t idle = app.platform ? app.platform->idle_seconds() : -1;
    std::lock_guard lock(tracker_mutex_);
    // Only this thread moves the tracker to another session; a dismissal may have come in
    // meanwhile, and the measurement keeps it.
    if (tracker_.session == watch.session) {
      notify = away::measure(tracker_, static_cast<double>(idle), now_ms, watch.idle_minutes);
    }
    status = tracker_.status();
  }
  if (notify && app.platform) {
    // A notification that cannot be shown is not reported, and must not keep the status from
    // the page.
    try {
      (void)app.platform->notify({std::string(away::kNotificationTitle),
                                  away::notification_body(*notify), std::nullopt});
    } catch (...) {
    }
  }
  publish(app, status);
}

AwayState::AwayStatus AwayState::status() {
  std::lock_guard lock(tracker_mutex_);
  return tracker_.status();
}

AwayState::AwayStatus AwayState::dismiss(const App& app, std::int64_t session) {
  AwayStatus status;
  {
    std::lock_guard lock(tracker_mutex_);
    away::dismiss(tracker_, session);
    status = tracker_.status();
  }
  publish(app, status);
  return status;
}

void AwayState::publish(const App& app, const AwayStatus& status) {
  std::lock_guard lock(published_mutex_);
  if (published_ == status) return;
  // Emitting never blocks, so it may run under the lock, which keeps the events in the order
  // of the statuses remembered.
  if (app.events) app.events->emit(kAwayEvent, away::write(status));
  published_ = status;
}

}  // namespace orvane::runtime
