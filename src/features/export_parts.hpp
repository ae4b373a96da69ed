#pragma once
// The export's parallel part builder: the files' parts built on a few short-lived threads in
// the order they are written, while the calling thread writes each part once it is built.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "features/export_text.hpp"

namespace orvane::features::history_export {
namespace detail {

// ---- Building side by side ----
// The parts of the files are built by a few threads of their own, in the order the files are
// written, while the calling thread writes each part as soon as it is built. The large maps
// (the log, the ledger) are cut into ranges, so that the first parts are soon ready and the
// building keeps ahead of the writing. Building mostly waits on memory, the history's maps
// and texts being cold after a load: side by side, the waits overlap.

// How many threads build, besides the one writing.
inline constexpr std::size_t kBuilders = 4;
// About how many entries of a large map go into one range. A history cut nowhere is built on
// the writing thread: threads are not worth it.
inline constexpr std::size_t kSessionsPerRange = 2048;
inline constexpr std::size_t kDaysPerRange = 256;

// Texts built in the order they were added, each taken once.
class Builds {
 public:
  using Build = std::function<std::string()>;

  Builds() = default;
  Builds(const Builds&) = delete;
  Builds& operator=(const Builds&) = delete;
  // Builds not yet started are dropped; those under way are waited for.
  ~Builds() { stopping_ = true; }

  // The number the text is taken by.
  std::size_t add(Build build) {
    tasks_.emplace_back().build = std::move(build);
    return tasks_.size() - 1;
  }
  std::size_t add_text(std::string text) {
    Task& task = tasks_.emplace_back();
    task.text = std::move(text);
    task.whole = task.done = true;
    return tasks_.size() - 1;
  }
  // Whether a map was cut into ranges, which makes the threads worth starting.
  void cut() { cut_ = true; }

  // Starts the threads, once every build is added; none start for a history cut nowhere, or
  // when the system has none to give, and each text is then built when it is taken.
  void start() {
    if (!cut_) return;
    for (std::size_t i = 0; i < kBuilders; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  // The text, once built; a build's exception is thrown here.
  std::string take(std::size_t number) {
    Task& task = tasks_[number];
    if (threads_.empty()) {
      if (!task.done) run(task.build, task.text, task.error);
      task.done = true;
    } else {
      std::unique_lock lock(mutex_);
      built_.wait(lock, [&] { return task.done; });
    }
    if (task.error) std::rethrow_exception(task.error);
    return std::move(task.text);
  }

 private:
  struct Task {
    Build build;
    std::string text;
    std::exception_ptr error;
    bool whole = false;  // added as a text, not built
    bool done = false;
  };

  // Runs a build, keeping what it throws for the one who takes the text.
  static void run(const Build& build, std::string& text, std::exception_ptr& error) {
    try {
      text = build();
    } catch (...) {
      error = std::current_exception();
    }
  }

  // Builds the parts in their order, each once, publishing each when it is done.
  void work() {
    for (std::size_t i; !stopping_ && (i = next_++) < tasks_.size();) {
      Task& task = tasks_[i];
      if (task.whole) continue;
      std::string text;
      std::exception_ptr error;
      run(task.build, text, error);
      {
        std::lock_guard lock(mutex_);
        task.text = std::move(text);
        task.error = error;
        task.done = true;
      }
      built_.notify_all();
    }
  }

  std::deque<Task> tasks_;  // never added to once started
  bool cut_ = false;
  std::atomic<std::size_t> next_ = 0;
  std::atomic<bool> stopping_ = false;
  std::mutex mutex_;
  std::condition_variable built_;
  std::vector<std::jthread> threads_;  // the last member: joined before the rest goes
};

// Where to cut a map of the history into `parts` ranges of about as much time: days spread
// evenly between its first and last keys when they are dates (the log), numbers spread
// evenly when they are numbers of as many digits (the ledger's starts in Unix milliseconds);
// nowhere otherwise. Any cuts give the same text; these give ranges of about the same size
// when the history is spread evenly in time.
using Cuts = std::vector<std::string> (*)(std::string_view first, std::string_view last,
                                          std::size_t parts);

std::vector<std::string> date_cuts(std::string_view first, std::string_view last,
                                   std::size_t parts);
std::vector<std::string> number_cuts(std::string_view first, std::string_view last,
                                     std::size_t parts);

// The map's ranges between its cuts, in order, about `per_range` entries each.
template <class Map>
auto ranges_of(const Map& map, Cuts cuts_of, std::size_t per_range) {
  const auto& entries = map.view();
  using It = typename std::remove_cvref_t<decltype(entries)>::const_iterator;
  std::vector<std::pair<It, It>> ranges;
  It from = entries.begin();
  if (entries.size() >= 2 * per_range) {
    for (const std::string& cut :
         cuts_of(entries.begin()->first, entries.rbegin()->first, entries.size() / per_range)) {
      const It to = entries.lower_bound(cut);
      ranges.emplace_back(from, to);
      from = to;
    }
  }
  ranges.emplace_back(from, entries.end());
  return ranges;
}

// A file of the export: its name and the numbers of its parts, in order.
struct Planned {
  std::string name;
  std::vector<std::size_t> parts;
  // Once every part is built, a text to write in their place, if any.
  std::function<std::optional<std::string>()> instead;
};

// The texts of a planned file in order, each taken when asked for. A file with a check has
// all of its parts taken before the first is answered.
class Texts {
 public:
  Texts(Builds& builds, Planned& file) : builds_(builds), file_(file) {
    if (!file_.instead) return;
    for (std::size_t part : file_.parts) checked_.push_back(builds_.take(part));
    if (std::optional<std::string> other = file_.instead()) checked_ = {std::move(*other)};
  }

  std::optional<std::string> next() {
    if (file_.instead) {
      if (next_ == checked_.size()) return std::nullopt;
      return std::move(checked_[next_++]);
    }
    if (next_ == file_.parts.size()) return std::nullopt;
    return builds_.take(file_.parts[next_++]);
  }

 private:
  Builds& builds_;
  Planned& file_;
  std::vector<std::string> checked_;
  std::size_t next_ = 0;
};

// The planned file's texts joined into one.
std::string joined(Builds& builds, Planned& file);

// A file's parts in order: texts written here, between parts built side by side.
class Parts {
 public:
  explicit Parts(Builds& builds) : builds_(builds) {}

  Sink& text() { return text_; }
  // A part built side by side, after the text written so far.
  void add(Builds::Build build) {
    flush();
    parts_.push_back(builds_.add(std::move(build)));
  }
  std::vector<std::size_t> take() {
    flush();
    return std::move(parts_);
  }

 private:
  void flush() {
    if (std::string text = text_.take(); !text.empty()) {
      parts_.push_back(builds_.add_text(std::move(text)));
    }
  }

  Builds& builds_;
  Sink text_;
  std::vector<std::size_t> parts_;
};

}  // namespace detail
}  // namespace orvane::features::history_export
