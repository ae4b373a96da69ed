#pragma once
// Away detection's shared state: the tracker, which the loop advances on every pass and the
// two page commands read or dismiss, and the status last sent to the page. Each has a lock of
// its own, never held together, never held while the idle time is read or a notification is
// shown, and apart from the store's lock, so the commands answer while the store is busy.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "contracts/answers.hpp"
#include "features/away.hpp"
#include "runtime/app.hpp"

namespace orvane::runtime {

inline constexpr std::string_view kAwayEvent = "orvane://away";

class AwayState {
 public:
  using AwayStatus = features::away::AwayStatus;

  // The loop's step: follows the snapshot's session, reads the idle time when a measurement
  // is due, shows "Still focusing?" once per session and publishes the status.
  void poll(const App& app, const contracts::Snapshot& snapshot, std::int64_t now_ms);

  // The command away_status: nothing is published.
  [[nodiscard]] AwayStatus status();
  // The command away_dismiss: dismisses the prompt when `session` is the tracked one, then
  // publishes and answers the status.
  AwayStatus dismiss(const App& app, std::int64_t session);

  // Emits "orvane://away" with `status` unless it equals the last one emitted.
  void publish(const App& app, const AwayStatus& status);

 private:
  std::mutex tracker_mutex_;
  features::away::Tracker tracker_;
  std::mutex published_mutex_;
  std::optional<AwayStatus> published_;
};

}  // namespace orvane::runtime
