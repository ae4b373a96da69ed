/*
 * Keeps one cache of items from the system store and Google, and answers the status item, the
 * alerts and the commands from it. Items enter it only through ensure_fresh_within, which fetches
 * under the refresh lock and takes the cache lock just to test freshness and to put results in.
 * The background thread sleeps until a kick or a timeout, lets a burst settle, then refreshes with
 * settings read anew. The label and alert readers use what is cached and at most wake that thread.
 * Where both are held, refresh_mutex_ comes before cache_mutex_; kick_mutex_ is taken on its own.
 */
#include "features/radar/radar.hpp"

#include <malloc.h>
#include <pthread.h>

#include "features/radar/select.hpp"
#include "store/store.hpp"

namespace orvane::features::radar {
namespace {

std::int64_t now_ms_of(const time::LocalTime& now) { return now.instant_ms; }

}  // namespace

// Supported needs full access to both kinds: full events with unsupported reminders gives false,
// though each state is still reported.
RadarStatus status_of(const native::Access& access, bool google_connected,
                      bool google_supported) {
  return {
      .supported = access.events == AccessState::full_access &&
                   access.reminders == AccessState::full_access,
      .events = access.events,
      .reminders = access.reminders,
      .google = google_connected,
      .google_supported = google_supported,
  };
}

Radar::Radar(Sources sources) : sources_(std::move(sources)) {
  // The other methods call through this pointer unchecked, so a null one is replaced here.
  if (!sources_.google) sources_.google = std::make_shared<NoGoogle>();
}

Radar::~Radar() {
  {
    std::lock_guard lock(kick_mutex_);
    // Set under the lock so the thread cannot miss it between testing its condition and falling
    // asleep. A refresh under way still finishes before the join returns.
    stopping_ = true;
  }
  kicked_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Call with cache_mutex_ held. The window's end is included: refreshed at 1,000,000 with a window
// of 300,000, the cache is fresh at 1,300,000 and stale at 1,300,001. At 999,999 it is stale too,
// so a clock set back causes a refresh.
bool Radar::fresh_locked(const std::string& key, std::int64_t now_ms,
                         std::int64_t window_ms) const {
  if (cache_.key != key || !cache_.refreshed_at) return false;
  const std::int64_t age = now_ms - *cache_.refreshed_at;
  return age >= 0 && age <= window_ms;
}

bool Radar::ensure_fresh_within(const contracts::RadarConfig& settings, bool force,
                                std::int64_t window_ms, const time::LocalTime& now) {
  const std::string key = fetch_key(settings, now);
  // Taken before the freshness test: a second caller waits here, then finds what the first one
  // fetched and returns without fetching again. A forced call fetches regardless.
  std::lock_guard refresh(refresh_mutex_);
  if (!force) {
    std::lock_guard lock(cache_mutex_);
    if (fresh_locked(key, now_ms_of(now), window_ms)) return false;
  }

  // Everything slow happens here, with the cache free for readers.
  const native::Access access = sources_.access ? sources_.access() : native::Access{};
  const native::Query query = query_of(settings, now);
  // Access to reminders alone is a reason to fetch only if the settings include them.
  const bool reads_items =
      access.events == AccessState::full_access ||
      (access.reminders == AccessState::full_access && settings.include_reminders);
  // Starts as an empty success. When nothing may be read, the cached system items are therefore
  // cleared below, not kept as after a failure.
  std::expected<native::Fetched, std::string> system = native::Fetched{};
  if (reads_items && sources_.fetch) system = sources_.fetch(query);
  // Left unset when the lists could not be read, which keeps the cached ones. No access gives
  // empty lists instead, which replace them.
  std::optional<native::CalendarLists> system_lists;
  if (!access.any_full()) {
    system_lists = native::CalendarLists{};
  } else if (sources_.calendars) {
    if (auto lists = sources_.calendars()) system_lists = std::move(*lists);
  }
  const GoogleAnswer google = sources_.google->fetch(query);

  std::unique_lock lock(cache_mutex_);
  // Must be read before the key is overwritten further down.
  const bool same_key = cache_.key == key;
  std::vector<std::string> errors;

  if (!system) {
    errors.push_back(system.error());
    // After a failure the old items stay only if they answer the same key; under a new key they
    // would belong to another query.
    if (!same_key) cache_.system_items.clear();
  } else {
    cache_.system_items = std::move(system->items);
    if (system->error) errors.push_back(std::move(*system->error));
  }

  if (std::holds_alternative<GoogleNotConnected>(google)) {
    cache_.google_items.clear();
    cache_.google_calendars.clear();
    cache_.google_task_lists.clear();
  } else if (const auto* failed = std::get_if<GoogleFailed>(&google)) {
    // As for the system's items. The calendars and task lists are kept whatever the key.
    if (!same_key) cache_.google_items.clear();
    errors.push_back("Google: " + failed->text);
  } else {
    const auto& fetched = std::get<GoogleFetched>(google);
    cache_.google_items = fetched.items;
    cache_.google_calendars = fetched.calendars;
    cache_.google_task_lists = fetched.task_lists;
  }

  // What readers see is compared before it is replaced, so nothing is copied to tell.
  bool changed = false;
  // Merges copies: each side is also kept unmerged, so when one fails next time its old items can
  // be merged with the other's new ones.
  auto items = sources_.google->merge(cache_.system_items, cache_.google_items);
  changed |= items != cache_.items;
  cache_.items = std::move(items);
  std::optional<std::string> error;
  for (const auto& e : errors) error = error ? *error + " \u00b7 " + e : e;
  changed |= error != cache_.error;
  cache_.error = std::move(error);
  if (system_lists) {
    RadarCalendars lists{std::move(system_lists->events), std::move(system_lists->reminders)};
    lists.events.insert(lists.events.end(), cache_.google_calendars.begin(),
                        cache_.google_calendars.end());
    lists.reminders.insert(lists.reminders.end(), cache_.google_task_lists.begin(),
                           cache_.google_task_lists.end());
    changed |= lists != cache_.lists;
    cache_.lists = std::move(lists);
  }
  // Stamped after a failure too, so an unforced call does not try again until the window has
  // passed or the key changes. The time is the one passed in, from before the fetch, so the
  // fetch's own length counts towards the age.
  cache_.key = key;
  cache_.refreshed_at = now_ms_of(now);
  // Released before the trim, so readers do not wait for it.
  lock.unlock();
  // A refresh frees as much as it takes; give it back rather than leave it in every
  // thread's arena.
  ::malloc_trim(0);
  return changed;
}

void Radar::nudge(const contracts::RadarConfig& settings, const time::LocalTime& now) {
  const std::string key = fetch_key(settings, now);
  bool fresh = false;
  {
    std::lock_guard lock(cache_mutex_);
    fresh = fresh_locked(key, now_ms_of(now), kThreadWindowMs);
  }
  // Kicks after the cache lock is released. A kick only wakes the thread, which tests freshness
  // again for itself.
  if (!fresh) kick();
}

void Radar::kick() {
  {
    std::lock_guard lock(kick_mutex_);
    ++kicks_;
  }
  kicked_.notify_one();
}

void Radar::on_store_changed() {
  // Set before the kick, so the thread it wakes already finds the flag.
  force_.store(true);
  kick();
}

RadarStatus Radar::status() {
  // Read before any lock: both may wait on the bus or the keyring.
  const native::Access access = sources_.access ? sources_.access() : native::Access{};
  const bool connected = sources_.google->connected();
  return status_of(access, connected, sources_.google->supported());
}

RadarItems Radar::items_for(const contracts::RadarConfig& settings, const time::LocalTime& now) {
  RadarItems out;
  out.status = status();
  std::lock_guard lock(cache_mutex_);
  out.items = select(cache_.items, settings, now);
  out.refreshed_at = cache_.refreshed_at;
  out.error = cache_.error;
  return out;
}

std::string Radar::items_json(const contracts::RadarConfig& settings,
                              const time::LocalTime& now) {
  const RadarStatus now_status = status();
  std::lock_guard lock(cache_mutex_);
  // The text is built under the lock because it reads the cached items where they lie.
  return radar::items_json(select_in_place(cache_.items, settings, now), now_status,
                           cache_.refreshed_at, cache_.error);
}

std::string Radar::tray_label(const contracts::Snapshot& snapshot, const time::LocalTime& now) {
  const auto& settings = snapshot.preferences.features.radar;
  // Must come before the lock below: nudge takes the same mutex, which is not recursive.
  nudge(settings, now);
  std::lock_guard lock(cache_mutex_);
  return label(cache_.items, cache_.refreshed_at.has_value(), settings, now);
}

std::vector<Alert> Radar::alerts(const contracts::Snapshot& snapshot,
                                 const time::LocalTime& now) {
  const auto& settings = snapshot.preferences.features.radar;
  // With alerts switched off, the thread is not woken either.
  if (!settings.due_alerts) return {};
  nudge(settings, now);
  std::lock_guard lock(cache_mutex_);
  return due_alerts(cache_.items, settings, now);
}

RadarCalendars Radar::calendars() {
  RadarCalendars out;
  if (sources_.calendars) {
    // Read before the lock is taken, as the store may be slow. If it fails, the answer holds only
    // Google's lists.
    if (auto lists = sources_.calendars()) {
      out.events = std::move(lists->events);
      out.reminders = std::move(lists->reminders);
    }
  }
  std::lock_guard lock(cache_mutex_);
  out.events.insert(out.events.end(), cache_.google_calendars.begin(),
                    cache_.google_calendars.end());
  out.reminders.insert(out.reminders.end(), cache_.google_task_lists.begin(),
                       cache_.google_task_lists.end());
  return out;
}

std::expected<void, std::string> Radar::request_access(const contracts::RadarConfig& settings,
                                                       const time::LocalTime& now) {
  auto result = sources_.request_access
                    ? sources_.request_access(true, settings.include_reminders)
                    : std::expected<void, std::string>{};
  // Runs on the caller's thread, so the caller waits for the whole fetch. Only the access answer
  // is returned; a failed fetch shows in the cache's error.
  ensure_fresh_within(settings, true, kForcedWindowMs, now);
  return result;
}

Cache Radar::cache() const {
  std::lock_guard lock(cache_mutex_);
  return cache_;
}

void Radar::start(std::shared_ptr<store::Store> store, std::function<void()> announce,
                  std::function<time::LocalTime()> local_now, Pace pace) {
  // A second start is ignored while the thread exists.
  if (thread_.joinable()) return;
  try {
    thread_ = std::thread([this, store = std::move(store), announce = std::move(announce),
                           local_now = std::move(local_now), pace] {
      run(store, announce, local_now, pace);
    });
  } catch (const std::system_error&) {
    // Without its thread the radar refreshes only when a command asks.
  }
}

bool Radar::wait_for_kick(std::chrono::milliseconds limit) {
  std::unique_lock lock(kick_mutex_);
  // Kicks are counted, so one that came before this wait ends it at once. A timeout also gives
  // true: both mean that a round is due.
  kicked_.wait_for(lock, limit, [&] { return kicks_ > 0 || stopping_; });
  return !stopping_;
}

void Radar::drain_kicks() {
  std::lock_guard lock(kick_mutex_);
  kicks_ = 0;
}

void Radar::run(std::shared_ptr<store::Store> store, std::function<void()> announce,
                std::function<time::LocalTime()> local_now, Pace pace) {
  ::pthread_setname_np(::pthread_self(), kRadarThread);
  bool first = true;
  for (;;) {
    if (!wait_for_kick(first ? pace.first_wait : pace.wait)) return;
    first = false;
    // A burst of kicks (a calendar sync touches many items) makes one refresh.
    {
      std::unique_lock lock(kick_mutex_);
      // Only stopping ends this pause early. With 500 ms, kicks at 0, 100 and 400 ms lead to one
      // refresh. The pause also puts the regular round past the freshness window: after a wait of
      // 300,000 ms the cache is at least 300,500 ms old, so it is fetched again.
      if (kicked_.wait_for(lock, pace.pause, [&] { return stopping_; })) return;
    }
    // Drained before the settings and the force flag are read: a change that arrives during the
    // refresh leaves its kick standing and gets a round of its own.
    drain_kicks();
    auto preferences = store->preferences();
    if (!preferences) continue;
    const auto& settings = preferences->features.radar;
    if (!settings.enabled) continue;
    // Taken only once a refresh is sure to follow. While the radar is disabled the flag stays set,
    // and the first round after it is enabled fetches whatever the cache's age.
    const bool force = force_.exchange(false);
    // The refresh stands first in the condition so that it runs even without an announce to call.
    if (ensure_fresh_within(settings, force, kThreadWindowMs, local_now()) && announce) {
      announce();
    }
  }
}

}  // namespace orvane::features::radar
