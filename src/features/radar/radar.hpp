#pragma once
// The radar: one cache of the last fetched deadlines and calendar lists, refreshed by its own
// thread "orvane-radar" every five minutes or when woken, and read by the status item, the
// alert schedule and the commands. Readers never wait for a fetch: a refresh reads the store
// and Google with the cache's lock free and takes it only to put the results in.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "contracts/answers.hpp"
#include "contracts/features.hpp"
#include "features/alerts.hpp"
#include "features/radar/google_seam.hpp"
#include "features/radar/native.hpp"
#include "features/radar/records.hpp"
#include "time/local_time.hpp"

namespace orvane::store {
class Store;
}

namespace orvane::features::radar {

inline constexpr char kRadarThread[] = "orvane-radar";
inline constexpr std::int64_t kThreadWindowMs = 300'000;
inline constexpr std::int64_t kItemsWindowMs = 60'000;
inline constexpr std::int64_t kForcedWindowMs = 300'000;

struct Cache {
  std::optional<std::int64_t> refreshed_at;
  std::string key;
  std::vector<RadarItem> items;  // system items, then Google's that repeat no system event
  std::vector<RadarItem> system_items;
  std::vector<RadarItem> google_items;
  std::vector<RadarCalendar> google_calendars;
  std::vector<RadarCalendar> google_task_lists;
  RadarCalendars lists;
  std::optional<std::string> error;
};

// What a refresh reads.
struct Sources {
  std::function<native::Access()> access;
  std::function<std::expected<native::Fetched, std::string>(const native::Query&)> fetch;
  std::function<std::expected<native::CalendarLists, std::string>()> calendars;
  std::function<std::expected<void, std::string>(bool events, bool reminders)> request_access;
  std::shared_ptr<GoogleSource> google = std::make_shared<NoGoogle>();
};

// The thread's timing; tests shorten it.
struct Pace {
  std::chrono::milliseconds first_wait{3000};
  std::chrono::milliseconds wait{300'000};
  std::chrono::milliseconds pause{500};
};

[[nodiscard]] RadarStatus status_of(const native::Access& access, bool google_connected,
                                    bool google_supported);

class Radar {
 public:
  explicit Radar(Sources sources);
  ~Radar();  // stops the thread (tests only: the process's radar lives until exit)
  Radar(const Radar&) = delete;
  Radar& operator=(const Radar&) = delete;

  // Refreshes unless the cache is fresh for these settings within `window_ms`; answers
  // whether what readers see changed.
  bool ensure_fresh_within(const contracts::RadarConfig& settings, bool force,
                           std::int64_t window_ms, const time::LocalTime& now);
  // Wakes the thread when the cache is not fresh for these settings within five minutes.
  void nudge(const contracts::RadarConfig& settings, const time::LocalTime& now);
  void kick();
  // The calendar store changed: the next refresh fetches whatever the cache's age.
  void on_store_changed();

  [[nodiscard]] RadarStatus status();
  [[nodiscard]] RadarItems items_for(const contracts::RadarConfig& settings,
                                     const time::LocalTime& now);
  // The same answer as JSON, written straight from the cache.
  [[nodiscard]] std::string items_json(const contracts::RadarConfig& settings,
                                       const time::LocalTime& now);
  [[nodiscard]] std::string tray_label(const contracts::Snapshot& snapshot,
                                       const time::LocalTime& now);
  [[nodiscard]] std::vector<Alert> alerts(const contracts::Snapshot& snapshot,
                                          const time::LocalTime& now);
  // The store's lists read now, then Google's as last fetched.
  [[nodiscard]] RadarCalendars calendars();
  // Asks for access, then refreshes (forced) whatever the answer.
  [[nodiscard]] std::expected<void, std::string> request_access(
      const contracts::RadarConfig& settings, const time::LocalTime& now);

  // Starts the thread: it reads the radar settings from `store` and calls `announce` after a
  // refresh that changed what readers see.
  void start(std::shared_ptr<store::Store> store, std::function<void()> announce,
             std::function<time::LocalTime()> local_now, Pace pace = {});

  [[nodiscard]] Cache cache() const;  // a copy, for tests

 private:
  bool fresh_locked(const std::string& key, std::int64_t now_ms, std::int64_t window_ms) const;
  void run(std::shared_ptr<store::Store> store, std::function<void()> announce,
           std::function<time::LocalTime()> local_now, Pace pace);
  // Waits for a kick at most `limit`; false when stopping.
  bool wait_for_kick(std::chrono::milliseconds limit);
  void drain_kicks();

  Sources sources_;
  mutable std::mutex cache_mutex_;  // CACHE
  Cache cache_;
  std::mutex refresh_mutex_;  // REFRESH: one refresh at a time
  std::atomic<bool> force_{false};

  std::mutex kick_mutex_;
  std::condition_variable kicked_;
  std::size_t kicks_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

// The process's radar, its calendar-store worker and the store module they use.
namespace process {
// How the worker finds the store module (the shell installs it before `init`).
void install_module_lookup(native::ModuleLookup lookup);
// The Google client, once there is one.
void install_google(std::shared_ptr<GoogleSource> google);
[[nodiscard]] Radar& radar();
// The local time now by the system clock.
[[nodiscard]] time::LocalTime local_now();
}  // namespace process

// Starts the process's radar once: the worker tells it of store changes and its thread begins.
void init(std::shared_ptr<store::Store> store, std::function<void()> announce);
// The process's radar, for the background loop.
[[nodiscard]] std::string tray_label(const contracts::Snapshot& snapshot,
                                     const time::LocalTime& now);
[[nodiscard]] std::vector<Alert> alerts(const contracts::Snapshot& snapshot,
                                        const time::LocalTime& now);

// The due alerts as the schedule's first producer.
class DueAlerts final : public Producer {
 public:
  std::string_view key() const override { return "radar"; }
  std::vector<Alert> alerts(const contracts::Snapshot& snapshot,
                            const time::LocalTime& now) const override;
};

}  // namespace orvane::features::radar
