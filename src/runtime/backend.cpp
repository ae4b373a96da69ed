/*
 * Carries wake-ups to the background loop and news to the page. Senders queue signals, the loop
 * drains them in one batch, and page events are skipped when `events` is null.
 */
#include "runtime/backend.hpp"

#include "contracts/answers.hpp"
#include "contracts/io.hpp"

namespace orvane::runtime {

void SignalChannel::send(Signal signal) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(signal));
  }
  ready_.notify_one();
}

std::vector<Signal> SignalChannel::receive(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The condition is checked before sleeping, so a signal sent while the loop was busy is not
  // missed.
  ready_.wait_for(lock, timeout, [&] { return !queue_.empty(); });
  std::vector<Signal> taken(std::make_move_iterator(queue_.begin()),
                            std::make_move_iterator(queue_.end()));
  queue_.clear();
  return taken;
}

void Backend::changed() const {
  signals->wake();
  if (app.events) app.events->emit(kChangedEvent, std::nullopt);
}

void Backend::radar_changed() const {
  if (app.events) app.events->emit(kRadarEvent, std::nullopt);
  changed();
}

void error(const App& app, store::Store& store, std::string_view source, std::string text) {
  // Recorded before `text` is moved from below. The loop is not woken: FolderWatcher reports from
  // it, and each failure would bring on another pass.
  store.report(source, text);
  if (app.events) {
    contracts::DataIssue issue{std::string(source), std::move(text)};
    app.events->emit(kErrorEvent, contracts::write_compact(issue));
    app.events->emit(kChangedEvent, std::nullopt);
  }
}

}  // namespace orvane::runtime
