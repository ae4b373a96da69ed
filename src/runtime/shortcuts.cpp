/*
 * Runs the Shortcuts of focus changes one after another, away from the thread that changes the
 * store. The observer turns a focus change into queued jobs, the queue's thread passes each name
 * to the runner, and the job's callback records the failure in the store or clears the old one.
 * Queue and thread share one State, guarded by its mutex, while a second mutex guards the thread
 * handle; the two are not held together.
 */
#include "runtime/shortcuts.hpp"

#include <pthread.h>

#include <system_error>
#include <utility>

#include "features/shortcuts.hpp"
#include "runtime/backend.hpp"
#include "system/env.hpp"

namespace orvane::runtime {

namespace sc = features::shortcuts;

// The name is judged before the folder, so a refused name gets its own text even when there is no
// folder. Each later step returns at the first failure, with a text made for that case.
std::expected<void, std::string> run_shortcut(const ShortcutsFolder& folder,
                                              const std::string& name,
                                              platform::ShortcutLimits limits) {
  if (auto why = sc::refused_name(name)) return std::unexpected(std::move(*why));
  if (!folder) return std::unexpected(folder.error());
  const std::string entry = sc::entry_path(*folder, name);

  using File = platform::ShortcutFile::Kind;
  const platform::ShortcutFile file = platform::find_shortcut(*folder, entry);
  switch (file.kind) {
    case File::found: break;
    case File::folder_missing: return std::unexpected(sc::folder_missing(name, *folder));
    case File::not_found: return std::unexpected(sc::not_found(name, *folder));
    case File::outside: return std::unexpected(sc::leads_outside(name, *folder));
    case File::not_executable: return std::unexpected(sc::not_executable(name));
    case File::error:
      return std::unexpected(sc::could_not_run(name, system::system_text(file.error)));
  }

  using End = platform::ShortcutEnd::Kind;
  const platform::ShortcutEnd end = platform::run_shortcut_process(file.target, entry, limits);
  switch (end.kind) {
    case End::not_started:
      return std::unexpected(sc::could_not_run(name, system::system_text(end.error)));
    case End::wait_failed:
      return std::unexpected(sc::could_not_wait(name, system::system_text(end.error)));
    case End::timed_out: return std::unexpected(sc::timed_out(name));
    case End::exited: break;
  }
  if (auto failed = sc::ended(name, end.status, end.error_output)) {
    return std::unexpected(std::move(*failed));
  }
  return {};
}

// ---- The queue ----

ShortcutQueue::ShortcutQueue(ShortcutRunner run)
    : state_(std::make_shared<State>(std::move(run))) {}

// Stops the thread in order: the flag and the emptied queue under the mutex, then the wake-up,
// then the join. A flag set without the mutex could fall between the thread's test and its sleep,
// and the join would wait forever.
ShortcutQueue::~ShortcutQueue() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->jobs.clear();
  }
  state_->ready.notify_all();
  std::lock_guard lock(thread_mutex_);
  if (!thread_.joinable()) return;
  // The thread holds the state itself, so it may finish on its own.
  if (thread_.get_id() == std::this_thread::get_id()) {
    // A thread cannot join itself: the call would throw, and an exception leaving a destructor
    // ends the program.
    thread_.detach();
  } else {
    thread_.join();
  }
}

void ShortcutQueue::enqueue(std::string name, std::shared_ptr<const ShortcutDone> done) {
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back({std::move(name), std::move(done)});
  }
  state_->ready.notify_one();
  std::lock_guard lock(thread_mutex_);
  // serve() returns only on stopping, so a joinable handle means the thread still takes jobs, and
  // a second one would break the one-at-a-time rule.
  if (thread_.joinable()) return;
  try {
    thread_ = std::thread(serve, state_);
  } catch (const std::system_error&) {
    // The jobs stay queued; the next one tries again.
  }
}

void ShortcutQueue::serve(std::shared_ptr<State> state) {
  ::pthread_setname_np(::pthread_self(), kShortcutThread);
  for (;;) {
    Job job;
    {
      std::unique_lock lock(state->mutex);
      state->ready.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
      if (state->stopping) return;
      // Taken out under the lock but run without it, so enqueue() does not wait for a Shortcut to
      // end.
      job = std::move(state->jobs.front());
      state->jobs.pop_front();
    }
    std::optional<std::string> error;
    try {
      if (auto ran = state->run(job.name); !ran) error = std::move(ran.error());
    } catch (const std::exception& e) {
      error = "Could not run Shortcut \u201c" + job.name + "\u201d: " + e.what();
    }
    try {
      if (job.done && *job.done) (*job.done)(std::move(error));
    } catch (...) {
      // A reporter that fails must not end the queue.
    }
  }
}

// ---- Reporting ----

void clear_shortcut_problem(const App& app, store::Store& store) {
  store.report(kShortcutsSource, std::nullopt);
  if (app.events) app.events->emit(kChangedEvent, std::nullopt);
}

std::shared_ptr<const ShortcutDone> shortcut_reporter(App app, std::weak_ptr<store::Store> store) {
  return std::make_shared<const ShortcutDone>(
      [app, store = std::move(store)](std::optional<std::string> failure) {
        // Holds the store alive until the report is done.
        const std::shared_ptr<store::Store> held = store.lock();
        if (!held) return;
        if (failure) {
          error(app, *held, kShortcutsSource, std::move(*failure));
        } else {
          clear_shortcut_problem(app, *held);
        }
      });
}

store::FocusObserver shortcut_observer(std::shared_ptr<ShortcutQueue> queue,
                                       std::shared_ptr<const ShortcutDone> done) {
  return [queue = std::move(queue), done = std::move(done)](const store::FocusChange& change) {
    // The phase is dropped: jobs run in the order the names are handed over here.
    sc::on_focus_change(change, [&](sc::Phase, const std::string& name) {
      queue->enqueue(name, done);
    });
  };
}

}  // namespace orvane::runtime
