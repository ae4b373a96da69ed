#pragma once
// When the page's web process ends on its own (a crash, the system's memory limit), the window
// loads the page again, so it never stays blank. A page that keeps ending is not reloaded in a
// loop: after a few reloads within a minute the window waits for the user instead.

#include <cstdint>
#include <deque>

namespace orvane::platform::gtk {

class PageRecovery {
 public:
  static constexpr int kReloadsPerMinute = 3;

  // Whether to reload after an ending at `now_ms` (a monotonic clock); counts the reload.
  [[nodiscard]] bool reload_at(std::int64_t now_ms);

 private:
  std::deque<std::int64_t> reloads_;  // times of the reloads within the last minute
};

}  // namespace orvane::platform::gtk
