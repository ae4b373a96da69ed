/*
 * Turns menu ids and the shortcut into store operations. Work that reads or changes the store runs
 * on detached threads with their own copies of the backend and hooks, so the caller returns at
 * once. Starting or stopping the timer, from the menu or the shortcut, goes through
 * `native_mutate`, which checks the focus feature and the quiet time before bed; habit marks take
 * their own path. Outcomes are recorded in the store under a problem key, and the `finished` hook
 * marks the end of an action given to a thread.
 */
#include "runtime/actions.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <expected>
#include <thread>
#include <utility>

#include "sleep/sleep.hpp"
#include "text/expected.hpp"
#include "time/local_time.hpp"

namespace orvane::runtime {
namespace {

// Kept apart from the shortcut's key, so a successful mutation does not clear a problem the
// shortcut recorded.
constexpr std::string_view kMutation = "mutation";

// A native mutation: a success clears the "mutation" problem, a refusal records it.
void mutate_reporting(const Backend& backend, contracts::Operation operation) {
  store::Store& store = *backend.store;
  auto result = store.mutate(std::move(operation));
  if (result) {
    store.report(kMutation, std::nullopt);
  } else {
    error(backend.app, store, kMutation, result.error());
  }
}
constexpr std::string_view kShortcut = "shortcut";

// Joins several lambdas into one callable, so that `std::visit` picks the branch by the command's
// type.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// The hook, when set, replaces the system clock; both count milliseconds since the Unix epoch.
std::int64_t now_of(const ActionHooks& hooks) {
  if (hooks.now_ms) return hooks.now_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void finish(const ActionHooks& hooks) {
  if (hooks.finished) hooks.finished();
}

// Runs `body` on a detached "orvane-action" thread. When no thread can be started the action
// is over before it began: the failure is recorded under `source` like any other.
template <class Body>
void spawn(const Backend& backend, std::string_view source, const ActionHooks& hooks, Body body) {
  // `std::thread` throws when the system refuses a thread. The body must own what it uses, because
  // the detached thread can outlive the caller's arguments.
  try {
    std::thread([body = std::move(body)]() mutable {
      // Linux allows 15 characters in a thread name and refuses longer ones; this one has 13.
      pthread_setname_np(pthread_self(), "orvane-action");
      body();
    }).detach();
  } catch (const std::exception& e) {
    error(backend.app, *backend.store, source,
          std::string("Could not start a thread for the action: ") + e.what());
    finish(hooks);
  }
}

// An unsigned 32-bit decimal number with an optional leading "+".
std::optional<std::uint32_t> parse_minutes(std::string_view text) {
  // One sign at most: "+25" gives 25, while "+" is left empty and "++5" fails at its second sign.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
    // "4294967295" passes and "4294967296" is refused.
    if (value > 0xFFFF'FFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::expected<std::string, std::string> today_at(std::int64_t now_ms) {
  ORVANE_TRY(local, time::local_time(now_ms));
  return time::format_date(local->date);
}

// A date without an entry in the log means nothing was done that day.
bool done_on(const contracts::DailyLog& log, const std::string& date, const std::string& name) {
  const auto day = log.find(date);
  if (day == log.end()) return false;
  return std::find(day->second.begin(), day->second.end(), name) != day->second.end();
}

void toggle_task(const Backend& backend, const std::string& id, std::string name,
                 const ActionHooks& hooks) {
  spawn(backend, kMutation, hooks, [backend, id, name = std::move(name), hooks] {
    store::Store& store = *backend.store;
    // A failed date is kept and reported only after the snapshot and the habits feature were
    // looked at, so with habits off it is not reported at all.
    const auto today = today_at(now_of(hooks));
    auto snapshot = store.snapshot();
    if (!snapshot) {
      error(backend.app, store, kMutation, snapshot.error());
    } else {
      const bool done = today && done_on(snapshot->daily_log, *today, name);
      // The toolkit flipped the mark on click; it shows only what is stored, so it goes back
      // now and changes when the next refresh rebuilds the menu from the stored change.
      if (today && backend.app.platform) backend.app.platform->set_menu_check(id, done);
      // With habits off nothing is changed, and an earlier mutation problem is cleared.
      if (!snapshot->preferences.features.habits) {
        store.report(kMutation, std::nullopt);
      } else if (!today) {
        error(backend.app, store, kMutation, today.error());
      } else {
        // Writes the opposite of the stored state, not of what the menu shows, so an outdated menu
        // cannot decide the new value.
        mutate_reporting(backend, contracts::SetTask{*today, name, !done, std::nullopt});
      }
    }
    // Runs after a failure too, since the recorded problem is itself a change.
    backend.changed();
    finish(hooks);
  });
}

}  // namespace

std::optional<MenuCommand> parse_menu_id(std::string_view id) {
  if (id == "open") return MenuOpen{};
  if (id == "quit") return MenuQuit{};
  if (id == "stop") return MenuStop{};
  if (id.starts_with("start:")) {
    std::string_view rest = id.substr(6);
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // For "start:focus:25:Deep work:0" the kind is "focus" and the minutes are "25". "start:focus"
    // has no second colon and is refused, as is an empty or non-numeric minutes part.
    std::string_view minutes = rest.substr(colon + 1);
    minutes = minutes.substr(0, minutes.find(':'));  // the label and index are not used
    const auto parsed = parse_minutes(minutes);
    if (!parsed) return std::nullopt;
    return MenuStart{std::string(rest.substr(0, colon)), *parsed};
  }
  // Takes everything after the prefix, so a name with colons stays whole: "task:Read: 10 pages"
  // gives "Read: 10 pages".
  if (id.starts_with("task:")) return MenuTask{std::string(id.substr(5))};
  return std::nullopt;
}

void on_menu(const Backend& backend, const std::string& id, const ActionHooks& hooks) {
  auto command = parse_menu_id(id);
  // An unknown id ends here without starting a thread or calling the `finished` hook.
  if (!command) return;
  std::visit(Overloaded{
                 [&](const MenuOpen&) { open(backend.app); },
                 [&](const MenuQuit&) {
                   if (backend.app.platform) backend.app.platform->quit(0);
                 },
                 [&](const MenuStop&) { native_mutate(backend, contracts::StopTimer{}, hooks); },
                 [&](MenuStart& start) {
                   native_mutate(backend,
                                 contracts::StartTimer{std::move(start.kind), start.minutes,
                                                       std::nullopt, std::nullopt},
                                 hooks);
                 },
                 [&](MenuTask& task) { toggle_task(backend, id, std::move(task.name), hooks); },
             },
             *command);
}

void toggle_focus(const Backend& backend, const ActionHooks& hooks) {
  spawn(backend, kShortcut, hooks, [backend, hooks] {
    store::Store& store = *backend.store;
    auto snapshot = store.snapshot();
    if (!snapshot) {
      error(backend.app, store, kShortcut, snapshot.error());
      finish(hooks);
      return;
    }
    // A readable snapshot clears the shortcut's problem; what goes wrong in the mutation below is
    // recorded under "mutation" instead.
    store.report(kShortcut, std::nullopt);
    // With the focus feature off there is no timer to toggle, so the shortcut only shows the
    // window.
    if (!snapshot->preferences.features.focus) {
      open(backend.app);
      finish(hooks);
      return;
    }
    contracts::Operation operation = contracts::StopTimer{};
    // Stop is the default; only an empty focus state turns it into a start with the first preset.
    if (!snapshot->focus.state) {
      const auto& options = snapshot->settings.focus.focus_options;
      // Validation keeps the presets non-empty; a hostile file falls back to the default one.
      const std::uint32_t minutes = options.empty()
                                        ? contracts::FocusSettings::defaults().focus_options.front()
                                        : options.front();
      operation = contracts::StartTimer{"focus", minutes, std::nullopt, std::nullopt};
    }
    // Starts a second thread that calls `finish` itself; calling it here too would report the end
    // twice.
    native_mutate(backend, std::move(operation), hooks);
  });
}

void native_mutate(const Backend& backend, contracts::Operation operation,
                   const ActionHooks& hooks) {
  spawn(backend, kMutation, hooks, [backend, operation = std::move(operation), hooks]() mutable {
    store::Store& store = *backend.store;
    // A failed snapshot only skips the checks: the mutation reports the store's problem.
    if (auto snapshot = store.snapshot()) {
      // With the focus feature off the operation is dropped without a problem being recorded.
      if (!snapshot->preferences.features.focus) {
        finish(hooks);
        return;
      }
      // Only reads the operation, which is moved into the store further down. A quiet start is not
      // carried out: the user gets a notification and the window instead.
      if (quiet_focus_start(*snapshot, operation, now_of(hooks))) {
        if (backend.app.platform) {
          (void)backend.app.platform->notify(
              {"No phone time", "Open Orvane Focus to confirm starting a session near bedtime.",
               std::nullopt});
        }
        open(backend.app);
        finish(hooks);
        return;
      }
    }
    mutate_reporting(backend, std::move(operation));
    backend.changed();
    finish(hooks);
  });
}

bool quiet_focus_start(const contracts::Snapshot& snapshot, const contracts::Operation& operation,
                       std::int64_t now_ms) {
  const auto* start = std::get_if<contracts::StartTimer>(&operation);
  // Stopping, and starting a timer of another type, is never held back.
  if (start == nullptr || start->timer_type != "focus") return false;
  if (!snapshot.preferences.features.sleep) return false;
  const auto now = time::local_time(now_ms);
  // When the local time or the sleep view cannot be worked out the answer is false, so the start
  // goes ahead.
  if (!now) return false;
  const auto view = sleep::view(snapshot.sleep, snapshot.settings.sleep, *now);
  if (!view || view->before_wake) return false;
  std::int64_t ahead_ms = 0;
  // Guards the subtraction against extreme instants; an overflow counts as not quiet.
  if (__builtin_sub_overflow(view->bed.instant_ms, now_ms, &ahead_ms)) return false;
  const std::int64_t seconds = ahead_ms / 1000;  // whole seconds, towards zero
  // With 30 no-phone minutes the bound is 1800 s: bedtime 20 minutes ahead gives 1200 and is
  // quiet, 40 minutes gives 2400 and is not. A bedtime already past, or less than a second ahead,
  // is not quiet either.
  return seconds > 0 &&
         seconds <= static_cast<std::int64_t>(snapshot.settings.sleep.no_phone_minutes) * 60;
}

void open(const App& app) {
  if (app.platform) app.platform->show_window();
}

}  // namespace orvane::runtime
