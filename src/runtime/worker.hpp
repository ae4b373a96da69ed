#pragma once
// The background loop: the program's heartbeat on the thread "orvane-runtime". Once a second,
// and at once after a Signal, one pass delivers the notifications that have come due (the
// focus and sleep modules' alerts and the feature alerts, all from producers), and whenever
// something changed or a new minute began re-reads the data folder, keeps the folder watch on
// it, rebuilds the status menu when its key changed and the alert schedule, starts automatic
// breaks and tells the page. Every pass polls away detection and refreshes the title.
//
// Nothing it calls can stop it: failures, and exceptions thrown by anything it calls, are
// reported as runtime problems of the step's source and the loop goes on.
//
// Runtime problems of the loop, recorded under:
//   "notifications"  a notification cannot be shown (or the schedule cannot be built);
//                    cleared when one is shown
//   "auto-cycle"     an automatic break (or the snapshot taken for it) fails; cleared when
//                    one runs
//   "snapshot"       the refresh cannot read the folder; cleared when it can
//   "watcher"        the folder watch fails or reports an error; cleared by a new watch
//   "folder"         the active data folder cannot be read; cleared when it can
//   "tray"           the menu or the title (or its figure) cannot be set; cleared once the
//                    last attempts at both succeeded (a failed title is not retried until its
//                    text changes)

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/answers.hpp"
#include "features/alerts.hpp"
#include "runtime/app.hpp"
#include "runtime/backend.hpp"
#include "runtime/folder_watcher.hpp"
#include "runtime/status_item.hpp"
#include "store/env.hpp"
#include "store/store.hpp"
#include "time/local_time.hpp"

namespace orvane::runtime {

// Automatic breaks: the minutes of the break it started, none when it did nothing, or an
// error text.
using AutoCycle = std::function<std::expected<std::optional<std::uint32_t>, std::string>(
    store::Store& store, const contracts::Snapshot& snapshot, std::int64_t now_ms)>;
// Away detection's measurement step.
using AwayPoll =
    std::function<void(const App& app, const contracts::Snapshot& snapshot, std::int64_t now_ms)>;

// What the loop calls of features that plug in later; an empty one does nothing (no break
// started, no away poll, "nextDeadline" shows what "auto" shows).
struct WorkerSeams {
  AutoCycle autocycle = {};
  AwayPoll away_poll = {};
  DeadlineLabel deadline_label = {};
};

// Everything but the seams must be set.
struct WorkerInputs {
  App app;
  std::shared_ptr<store::Store> store;
  std::shared_ptr<SignalChannel> signals;  // the loop is its only receiver
  std::shared_ptr<store::Clock> clock;     // now_ms only
  features::Producers producers = features::producers();
  WorkerSeams seams = {};
};

inline constexpr char kWorkerThread[] = "orvane-runtime";
inline constexpr std::chrono::milliseconds kPassInterval{1000};
// How late a feature alert may still be shown.
inline constexpr std::int64_t kLateLimitMs = 120'000;
inline constexpr std::int64_t kRadarLateLimitMs = 7'200'000;

class Worker {
 public:
  explicit Worker(WorkerInputs inputs);

  // One pass: timer end, due alerts, the refresh when dirty or in a new minute, away poll and
  // title.
  void pass();
  // Waits up to `timeout` for a Signal and takes every further one already queued; watcher
  // errors among them are reported, and any Signal makes the next pass refresh.
  void wait(std::chrono::milliseconds timeout = kPassInterval);

  // The loop's state, for tests.
  [[nodiscard]] const std::optional<contracts::Snapshot>& held() const { return held_; }
  [[nodiscard]] const std::vector<features::Alert>& pending() const { return pending_; }
  [[nodiscard]] const std::set<std::string>& delivered() const { return delivered_; }
  [[nodiscard]] bool dirty() const { return dirty_; }

 private:
  void timer_end(std::int64_t now_ms);
  void deliver_due(const time::LocalTime& now);
  void deliver(const features::Alert& alert, const contracts::Snapshot& reading,
               std::int64_t now_ms);
  [[nodiscard]] bool current(const features::Alert& alert,
                             const std::optional<contracts::Snapshot>& reading,
                             const time::LocalTime& now) const;
  void refresh(const time::LocalTime& now);
  void keep_folder();
  void rebuild_menu(const contracts::Snapshot& snapshot, const time::LocalTime& now);
  void schedule(const contracts::Snapshot& snapshot, const time::LocalTime& now);
  void title(const time::LocalTime& now);

  // Records a problem with the steps of runtime::error; never throws.
  void fail(std::string_view source, std::string text);
  // Clears a problem; never throws.
  void clear(std::string_view source);
  void emit_changed();
  void tray_result(bool menu_ok, bool title_ok);

  App app_;
  std::shared_ptr<store::Store> store_;
  std::shared_ptr<SignalChannel> signals_;
  std::shared_ptr<store::Clock> clock_;
  features::Producers modules_;  // listed before the feature producers
  features::Producers producers_;
  WorkerSeams seams_;

  std::optional<contracts::Snapshot> held_;
  std::vector<features::Alert> pending_;
  std::set<std::string> delivered_;
  FolderWatcher watcher_;
  std::string menu_key_;
  std::string last_title_;
  std::string last_figure_;  // none until the first figure: the item starts with the app icon
  bool dirty_ = true;
  std::optional<std::int64_t> last_minute_;
  std::optional<std::int64_t> timer_end_marker_;
  // Whether the last attempt to set each failed, and whether a "tray" or "folder" problem of
  // the loop is recorded.
  bool menu_failed_ = false;
  bool title_failed_ = false;
  bool tray_reported_ = false;
  bool folder_reported_ = false;
};

// The loop itself: names the calling thread "orvane-runtime" and runs passes forever.
[[noreturn]] void worker(WorkerInputs inputs);

// Starts `worker` on a thread of its own that is never joined; fails with the system's text
// when the thread cannot be started.
[[nodiscard]] std::expected<void, std::string> start_worker(WorkerInputs inputs);

}  // namespace orvane::runtime
