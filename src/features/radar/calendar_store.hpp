#pragma once
// What the radar asks of the desktop's calendar store. The store itself lives in a module of
// its own (orvane-calendar-eds.so) so that the program maps no GLib or calendar library until
// a session bus is there to reach one; the worker (native.hpp) owns the one store object and
// calls it from its own thread only.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "features/radar/records.hpp"

namespace orvane::features::radar::native {

// Given up by whoever waits for a command. Store calls run under it and end soon after: the
// store hooks its own cancellation onto it. Thread-safe.
class Cancel {
 public:
  Cancel() = default;
  Cancel(const Cancel&) = delete;
  Cancel& operator=(const Cancel&) = delete;

  [[nodiscard]] bool cancelled() const;
  // Runs every hook once (outside the lock); later hooks run at once when added. A hook whose
  // handle goes meanwhile is not run, and the handle's end waits for a hook that runs.
  void cancel();

  // Runs `hook` when cancelled (at once when it already is) until the returned handle goes.
  class Hook {
   public:
    Hook() = default;
    Hook(const Cancel* owner, std::size_t id) : owner_(owner), id_(id) {}
    Hook(Hook&& other) noexcept;
    Hook& operator=(Hook&& other) noexcept;
    ~Hook();

   private:
    const Cancel* owner_ = nullptr;
    std::size_t id_ = 0;
  };
  [[nodiscard]] Hook on_cancel(std::function<void()> hook) const;

 private:
  void remove(std::size_t id) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable hook_done_;
  bool cancelled_ = false;
  mutable std::size_t running_ = 0;  // the hook `cancel` runs now; its removal waits for it
  mutable std::thread::id running_on_;
  mutable std::size_t next_id_ = 1;
  mutable std::vector<std::pair<std::size_t, std::function<void()>>> hooks_;
};

// One enabled calendar or task list of the store.
struct Source {
  std::string uid;
  std::string title;    // display name
  std::string account;  // the parent's display name; "" when none
};

// The store, called from the worker's thread only (but `wake`).
class CalendarStore {
 public:
  virtual ~CalendarStore() = default;

  // The enabled sources of one kind (events: calendars; reminders: task lists), in any order.
  // Failing means no registry: the whole fetch fails with the text.
  [[nodiscard]] virtual std::expected<std::vector<Source>, std::string> sources(
      Kind kind, const Cancel& cancel) = 0;

  // One source's items for `query`: an event calendar's occurrences that start before
  // `window_end` and end at or after `today_start`; a task list's open tasks due within
  // [`overdue_start`, `window_end`]. Ids, titles and times as they are finally shown, in any
  // order; the error text is the store's own (the caller names the source).
  [[nodiscard]] virtual std::expected<std::vector<Item>, std::string> read(
      const Source& source, Kind kind, const Query& query, const Cancel& cancel) = 0;

  // Serves the store's own events (change signals) until `until` or until `wake` is called.
  virtual void idle(std::chrono::steady_clock::time_point until) = 0;
  // Ends a running or the next `idle` early. Any thread.
  virtual void wake() = 0;
};

// What a loaded store module offers.
struct StoreModule {
  // Whether a calendar store answers on the session bus now; asks nothing, starts no service,
  // returns within `kProbeBound`. Any thread.
  std::function<bool()> available;
  // Opens the store on the calling (worker) thread; `changed` is called, from that thread, for
  // every change made to the store's items or sources once they have been read.
  std::function<std::unique_ptr<CalendarStore>(std::function<void()> changed)> open;
};

inline constexpr std::chrono::milliseconds kProbeBound{2000};

// The module's entry point, looked up by name after loading: fills `out` when `build_id` is
// the build it was made with.
using StoreEntry = bool (*)(const char* build_id, StoreModule* out);
inline constexpr char kStoreEntry[] = "orvane_calendar_store_entry";
inline constexpr char kStoreModule[] = "orvane-calendar-eds.so";

}  // namespace orvane::features::radar::native
