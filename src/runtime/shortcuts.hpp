#pragma once
// Focus Shortcuts in the shell: running one by name, the queue that runs those of focus
// changes one after another on the thread "orvane-shortcut", and the reporter that records a
// queued run's failure as the runtime problem "shortcuts" and clears it after a success.
//
// Focus changes are seen inside a store mutation, under the store's lock, so the observer only
// queues: no Shortcut runs under the lock, and a slow one never delays the store.

#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/linux/shortcut_process.hpp"
#include "runtime/app.hpp"
#include "store/store.hpp"

namespace orvane::runtime {

// The Shortcuts folder as start-up computed it, or why there is none (no usable HOME).
using ShortcutsFolder = std::expected<std::string, std::string>;

inline constexpr std::string_view kShortcutsSource = "shortcuts";
inline constexpr char kShortcutThread[] = "orvane-shortcut";

// Runs the Shortcut `name` of `folder` to its end or to the time limit: nothing on success
// (exit code 0), else the text the user reads. Any thread; runs never wait for each other.
[[nodiscard]] std::expected<void, std::string> run_shortcut(
    const ShortcutsFolder& folder, const std::string& name,
    platform::ShortcutLimits limits = {});

// Told how a queued run ended: none for success, else the error text. Any thread.
using ShortcutDone = std::function<void(std::optional<std::string> error)>;
using ShortcutRunner = std::function<std::expected<void, std::string>(const std::string& name)>;

// First in, first out, one run at a time on a thread of its own, started by the first job.
// Every job that runs is reported to its callback exactly once; one failure does not stop the
// queue. Destroying the queue drops the jobs not yet started and waits for the one running
// (unless it is destroyed from that job's own callback).
class ShortcutQueue {
 public:
  explicit ShortcutQueue(ShortcutRunner run);
  ~ShortcutQueue();
  ShortcutQueue(const ShortcutQueue&) = delete;
  ShortcutQueue& operator=(const ShortcutQueue&) = delete;

  // Never blocks on a run. If the thread cannot be started the job waits with the others
  // until a later call starts it.
  void enqueue(std::string name, std::shared_ptr<const ShortcutDone> done);

 private:
  struct Job {
    std::string name;
    std::shared_ptr<const ShortcutDone> done;
  };
  struct State {
    explicit State(ShortcutRunner r) : run(std::move(r)) {}
    ShortcutRunner run;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Job> jobs;
    bool stopping = false;
  };
  static void serve(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
  std::mutex thread_mutex_;
  std::thread thread_;
};

// A success clears "shortcuts" and tells the page ("orvane://changed", no wake-up of the loop);
// a failure is runtime::error under "shortcuts". Does nothing once the store is gone.
[[nodiscard]] std::shared_ptr<const ShortcutDone> shortcut_reporter(
    App app, std::weak_ptr<store::Store> store);

// Clears the "shortcuts" problem and sends "orvane://changed".
void clear_shortcut_problem(const App& app, store::Store& store);

// The store's focus observer: each phase of a focus change queues its Shortcut with `done`.
[[nodiscard]] store::FocusObserver shortcut_observer(std::shared_ptr<ShortcutQueue> queue,
                                                     std::shared_ptr<const ShortcutDone> done);

}  // namespace orvane::runtime
