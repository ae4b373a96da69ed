/*
 * Limits reloads with a sliding window of granted times; a refused ending is not recorded, so it
 * does not prolong the wait.
 */
#include "platform/gtk/page_recovery.hpp"

namespace orvane::platform::gtk {

bool PageRecovery::reload_at(std::int64_t now_ms) {
  constexpr std::int64_t kMinute = 60'000;
  while (!reloads_.empty() && now_ms - reloads_.front() >= kMinute) reloads_.pop_front();
  // With reloads at 0, 10,000 and 20,000 ms, an ending at 59,999 is refused; at 60,000 the first
  // entry has expired and a reload is granted.
  if (static_cast<int>(reloads_.size()) >= kReloadsPerMinute) return false;
  reloads_.push_back(now_ms);
  return true;
}

}  // namespace orvane::platform::gtk
