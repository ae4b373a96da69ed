#pragma once
// The calendar-store worker: one thread, "orvane-eventkit", owns the store for the life of the
// process and serves one command at a time; callers wait for their answer a bounded time. A
// caller that gives up cancels its command, which frees the worker at once (the store's calls
// run under the command's cancellation), and a command nobody waits for is never started.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "features/radar/calendar_store.hpp"
#include "features/radar/records.hpp"

namespace orvane::features::radar::native {

// How long a caller waits, counted from sending.
inline constexpr std::chrono::seconds kFetchWait{40};
inline constexpr std::chrono::seconds kTaskWait{20};  // the fetch's task lists
inline constexpr std::chrono::seconds kCalendarsWait{20};

inline constexpr char kWorkerThread[] = "orvane-eventkit";
inline constexpr char kNoAnswer[] = "Calendar did not answer in time";
inline constexpr char kTasksNoAnswer[] = "Reminders did not answer in time";
inline constexpr char kStopped[] = "Calendar worker stopped";
inline constexpr char kNotOpened[] = "The calendar store could not be opened";

// The access state of both kinds: "fullAccess" while a store answers, else "unsupported".
struct Access {
  AccessState events = AccessState::unsupported;
  AccessState reminders = AccessState::unsupported;

  [[nodiscard]] bool any_full() const {
    return events == AccessState::full_access || reminders == AccessState::full_access;
  }
};

// A fetch's items; `error` names the sources that could not be read.
struct Fetched {
  std::vector<Item> items;
  std::optional<std::string> error;
};

// The store module, or none when no session bus is there to reach a store. Called on the
// caller's thread at every access read.
using ModuleLookup = std::function<const StoreModule*()>;

// The pure part of a fetch, run on the worker against an open store: the sources picked by
// the query's titles, in order, each one's items in order, and the per-source failures.
[[nodiscard]] std::expected<Fetched, std::string> fetch_from(CalendarStore& store,
                                                             const Query& query,
                                                             const Cancel& cancel,
                                                             const Cancel& tasks_cancel);
[[nodiscard]] std::expected<CalendarLists, std::string> calendars_from(CalendarStore& store,
                                                                       const Cancel& cancel);

class Worker {
 public:
  explicit Worker(ModuleLookup lookup);
  ~Worker();  // only in tests: the process's worker lives until exit
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Asks nothing and starts no thread; within the module's probe bound.
  [[nodiscard]] Access access() const;
  // Both on the worker; the thread starts with the first of them.
  [[nodiscard]] std::expected<Fetched, std::string> fetch(const Query& query);
  [[nodiscard]] std::expected<CalendarLists, std::string> calendars();
  // Nothing to ask on this system: succeeds at once.
  [[nodiscard]] std::expected<void, std::string> request_access(bool events, bool reminders);

  // Called, from the worker's thread, on every change of the store once written.
  void set_listener(std::function<void()> listener);

  // The waits, shortened by tests.
  struct Waits {
    std::chrono::milliseconds fetch = kFetchWait;
    std::chrono::milliseconds tasks = kTaskWait;
    std::chrono::milliseconds calendars = kCalendarsWait;
  };
  void set_waits(Waits waits) { waits_ = waits; }

 private:
  struct Command;
  void start_locked();
  void run();
  // Answers the command from `store`; none: the store could not be opened.
  void serve(Command& command, CalendarStore* store);
  std::shared_ptr<Command> send(std::function<void(Command&)> fill);
  std::expected<void, std::string> wait(Command& command, std::chrono::milliseconds limit);

  ModuleLookup lookup_;
  Waits waits_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::shared_ptr<Command>> queue_;
  std::thread thread_;
  bool started_ = false;
  bool stopping_ = false;
  CalendarStore* store_ = nullptr;  // the worker's; read by senders only to wake it
  std::mutex listener_mutex_;
  std::function<void()> listener_;
};

}  // namespace orvane::features::radar::native
