/*
 * Serves calendar and reminder reads from one worker thread that opens, uses and destroys the
 * store. A caller's request becomes a Command on a queue; the caller then sleeps on that command's
 * own condition variable until run has taken it and serve has written the answer back. The queue,
 * the stopping flag and the borrowed store pointer share mutex_, each command has a mutex for its
 * answer, and the listener has a third. The reading itself sits in free functions that take a
 * store and its cancellations, so they need no thread.
 */
#include "features/radar/native.hpp"

#include <pthread.h>

#include <algorithm>

#include "text/lower_case.hpp"

namespace orvane::features::radar::native {
namespace {

// An empty title list means every source. Otherwise titles are compared exactly: a title that
// matches nothing is dropped without an error, and two accounts with a calendar of the same title
// both stay.
std::vector<Source> picked(std::vector<Source> sources, const std::vector<std::string>& titles) {
  if (!titles.empty()) {
    std::erase_if(sources, [&](const Source& s) {
      return std::ranges::find(titles, s.title) == titles.end();
    });
  }
  // Account and uid break ties, so sources of the same title keep their places from one fetch to
  // the next. The radar compares whole item lists, where a mere change of order would count as a
  // change.
  std::ranges::sort(sources, [](const Source& a, const Source& b) {
    if (const int c = a.title.compare(b.title); c != 0) return c < 0;
    if (const int c = a.account.compare(b.account); c != 0) return c < 0;
    return a.uid < b.uid;
  });
  return sources;
}

Item repaired(Item item) {
  item.id = text::repaired_utf8(item.id);
  item.title = text::repaired_utf8(item.title);
  item.source = text::repaired_utf8(item.source);
  return item;
}

// Reads every picked source of one kind into `items` and `failures`; false once cancelled.
bool read_all(CalendarStore& store, const std::vector<Source>& sources, Kind kind,
              const Query& query, const Cancel& cancel, std::vector<Item>& items,
              std::vector<std::string>& failures) {
  for (const Source& source : sources) {
    auto read = store.read(source, kind, query, cancel);
    // Tested before the read's own result: a read cut short by the cancellation must count as no
    // answer, not as a failure of this source.
    if (cancel.cancelled()) return false;
    if (!read) {
      failures.push_back("Could not read \u201c" + text::repaired_utf8(source.title) +
                         "\u201d: " + text::repaired_utf8(read.error()));
      // One unreadable source costs only its own items; the others are still read.
      continue;
    }
    std::vector<Item> own;
    own.reserve(read->size());
    for (auto& item : *read) own.push_back(repaired(std::move(item)));
    // Sorted within this source only. The whole list stays grouped by source, with the date order
    // starting again at each one.
    std::ranges::sort(own, [](const Item& a, const Item& b) {
      if (a.date != b.date) return a.date < b.date;
      return a.id < b.id;
    });
    items.insert(items.end(), std::make_move_iterator(own.begin()),
                 std::make_move_iterator(own.end()));
  }
  return true;
}

// Sorts after the repair, so the order follows the text that is handed out. Entries with equal
// title and account keep the store's order.
std::vector<CalendarInfo> infos(const std::vector<Source>& sources) {
  std::vector<CalendarInfo> out;
  out.reserve(sources.size());
  for (const auto& s : sources) {
    out.push_back({text::repaired_utf8(s.title), text::repaired_utf8(s.account)});
  }
  std::ranges::stable_sort(out, [](const CalendarInfo& a, const CalendarInfo& b) {
    if (const int c = a.title.compare(b.title); c != 0) return c < 0;
    return a.account < b.account;
  });
  return out;
}

}  // namespace

std::expected<Fetched, std::string> fetch_from(CalendarStore& store, const Query& query,
                                               const Cancel& cancel, const Cancel& tasks_cancel) {
  Fetched out;
  std::vector<std::string> failures;
  auto calendars = store.sources(Kind::event, cancel);
  if (cancel.cancelled()) return std::unexpected(kNoAnswer);
  // Without the list of sources there is nothing to read, so this ends the fetch, unlike the
  // failure of a single source.
  if (!calendars) return std::unexpected(text::repaired_utf8(calendars.error()));
  if (!read_all(store, picked(std::move(*calendars), query.calendars), Kind::event, query, cancel,
                out.items, failures)) {
    return std::unexpected(kNoAnswer);
  }
  if (query.include_reminders) {
    // Both cancellations are set when the caller's full wait has run out, but only the tasks' one
    // when the shorter wait has. Either way the fetch ends in an error, and the events already
    // read go with it.
    const auto given_up = [&]() -> std::string {
      return cancel.cancelled() ? kNoAnswer : kTasksNoAnswer;
    };
    auto lists = store.sources(Kind::reminder, tasks_cancel);
    if (tasks_cancel.cancelled()) return std::unexpected(given_up());
    if (!lists) return std::unexpected(text::repaired_utf8(lists.error()));
    if (!read_all(store, picked(std::move(*lists), query.reminder_lists), Kind::reminder, query,
                  tasks_cancel, out.items, failures)) {
      return std::unexpected(given_up());
    }
  }
  if (!failures.empty()) {
    std::string joined;
    for (const auto& failure : failures) {
      if (!joined.empty()) joined += " \u00b7 ";
      joined += failure;
    }
    out.error = std::move(joined);
  }
  return out;
}

std::expected<CalendarLists, std::string> calendars_from(CalendarStore& store,
                                                         const Cancel& cancel) {
  CalendarLists out;
  // Both kinds must answer: a failure on reminders also discards the events' list.
  for (const Kind kind : {Kind::event, Kind::reminder}) {
    auto sources = store.sources(kind, cancel);
    if (cancel.cancelled()) return std::unexpected(kNoAnswer);
    if (!sources) return std::unexpected(text::repaired_utf8(sources.error()));
    (kind == Kind::event ? out.events : out.reminders) = infos(*sources);
  }
  return out;
}

// Shared by the caller and the worker, so a caller that gives up can leave while the worker still
// writes its answer. The query and is_fetch are set before queueing and then only read; the mutex
// guards the fields below it.
struct Worker::Command {
  bool is_fetch = false;
  Query query;
  Cancel cancel;
  Cancel tasks_cancel;

  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::expected<Fetched, std::string> fetched = std::unexpected(kNoAnswer);
  std::expected<CalendarLists, std::string> lists = std::unexpected(kNoAnswer);
};

Worker::Worker(ModuleLookup lookup) : lookup_(std::move(lookup)) {}

Worker::~Worker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // With a store open, the thread sleeps in the store's idle and not on queued_, so both must be
    // woken before the join.
    if (store_ != nullptr) store_->wake();
  }
  queued_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Both kinds get the same state, as one store module serves them. A missing module or a missing
// probe counts as unsupported.
Access Worker::access() const {
  const StoreModule* module = lookup_ ? lookup_() : nullptr;
  if (module == nullptr || !module->available || !module->available()) return {};
  return {AccessState::full_access, AccessState::full_access};
}

void Worker::set_listener(std::function<void()> listener) {
  std::lock_guard lock(listener_mutex_);
  // The first listener stays; later ones are ignored.
  if (!listener_) listener_ = std::move(listener);
}

// Call with mutex_ held. The flag is set before the attempt, so a thread that could not start is
// not tried again.
void Worker::start_locked() {
  if (started_) return;
  started_ = true;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // Every later command then answers that the worker stopped.
  }
}

// Fills the command before it is queued, while no other thread can see it. Returns null when there
// is no thread to serve it or the worker is stopping.
std::shared_ptr<Worker::Command> Worker::send(std::function<void(Command&)> fill) {
  auto command = std::make_shared<Command>();
  fill(*command);
  std::lock_guard lock(mutex_);
  start_locked();
  if (!thread_.joinable() || stopping_) return nullptr;
  queue_.push_back(command);
  if (store_ != nullptr) store_->wake();
  queued_.notify_one();
  return command;
}

// Both deadlines count from the same moment. With waits of 20 s for tasks and 40 s in all, an
// answer at 12 s returns at once; without one, the task reads are cancelled at 20 s and the caller
// waits at most 20 s more, not 40.
std::expected<void, std::string> Worker::wait(Command& command,
                                              std::chrono::milliseconds limit) {
  const auto sent = std::chrono::steady_clock::now();
  std::unique_lock lock(command.mutex);
  if (command.is_fetch) {
    // The task lists have a shorter wait of their own; past it, their reads are cut short.
    if (!command.answered.wait_until(lock, sent + waits_.tasks, [&] { return command.done; })) {
      lock.unlock();
      command.tasks_cancel.cancel();
      lock.lock();
    }
  }
  if (command.answered.wait_until(lock, sent + limit, [&] { return command.done; })) return {};
  lock.unlock();
  command.tasks_cancel.cancel();
  command.cancel.cancel();
  return std::unexpected(kNoAnswer);
}

std::expected<Fetched, std::string> Worker::fetch(const Query& query) {
  auto command = send([&](Command& c) {
    c.is_fetch = true;
    c.query = query;
  });
  if (!command) return std::unexpected(kStopped);
  if (auto waited = wait(*command, waits_.fetch); !waited) return std::unexpected(waited.error());
  std::expected<Fetched, std::string> fetched = std::unexpected(kNoAnswer);
  {
    std::lock_guard lock(command->mutex);
    fetched = std::move(command->fetched);
  }
  // The worker made these items between the store's scratch, and they live until the next
  // fetch: copied here, they leave nothing of a fetch in the worker's heap, which then goes
  // back whole instead of being held by them page by page.
  if (fetched) fetched->items = std::vector<Item>(fetched->items.begin(), fetched->items.end());
  return fetched;
}

std::expected<CalendarLists, std::string> Worker::calendars() {
  // Without access the answer is empty lists, and no thread is started for it.
  if (!access().any_full()) return CalendarLists{};
  auto command = send([](Command&) {});
  if (!command) return std::unexpected(kStopped);
  if (auto waited = wait(*command, waits_.calendars); !waited) {
    return std::unexpected(waited.error());
  }
  std::lock_guard lock(command->mutex);
  return std::move(command->lists);
}

std::expected<void, std::string> Worker::request_access(bool, bool) { return {}; }

void Worker::run() {
  ::pthread_setname_np(::pthread_self(), kWorkerThread);
  std::unique_ptr<CalendarStore> store;
  const auto open = [&] {
    const StoreModule* module = lookup_ ? lookup_() : nullptr;
    if (module == nullptr || !module->open) return;
    store = module->open([this] {
      std::function<void()> listener;
      {
        std::lock_guard lock(listener_mutex_);
        // Copied under the lock and called outside it, so a slow listener does not hold up
        // set_listener.
        listener = listener_;
      }
      if (listener) listener();
    });
    // The store is opened with mutex_ free, so senders are not held up, and the pointer is
    // published only afterwards.
    std::lock_guard lock(mutex_);
    store_ = store.get();
  };
  open();
  for (;;) {
    std::unique_lock lock(mutex_);
    while (queue_.empty() && !stopping_) {
      if (store_ != nullptr) {
        // Released while idling, or no sender could queue a command. An open store has events to
        // serve, so the thread waits inside it; the hour only bounds one round of the loop.
        lock.unlock();
        store->idle(std::chrono::steady_clock::now() + std::chrono::hours(1));
        lock.lock();
      } else {
        queued_.wait(lock);
      }
    }
    // Stopping comes before the queue: commands still waiting are not served.
    if (stopping_) break;
    auto command = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    if (command->cancel.cancelled()) continue;  // its caller gave up before it began
    // An open that failed earlier is tried again for each command.
    if (!store) open();
    serve(*command, store.get());
  }
  // The pointer is cleared under the lock before the store is destroyed, so nobody can wake a
  // store that is gone. The loop's own lock ended with its scope, so taking it here cannot
  // deadlock.
  std::lock_guard lock(mutex_);
  store_ = nullptr;
  // The store goes on its own thread, where its events were served.
  store.reset();
}

// Reads with no lock held, then stores the answer and done together under the command's mutex, so
// a waiting caller cannot miss it. Both results are written, but the caller takes only the one it
// asked for.
void Worker::serve(Command& command, CalendarStore* store) {
  std::expected<Fetched, std::string> fetched = std::unexpected(kNotOpened);
  std::expected<CalendarLists, std::string> lists = std::unexpected(kNotOpened);
  if (store != nullptr && command.is_fetch) {
    fetched = fetch_from(*store, command.query, command.cancel, command.tasks_cancel);
  } else if (store != nullptr) {
    lists = calendars_from(*store, command.cancel);
  }
  std::lock_guard lock(command.mutex);
  command.fetched = std::move(fetched);
  command.lists = std::move(lists);
  command.done = true;
  command.answered.notify_all();
}

}  // namespace orvane::features::radar::native
