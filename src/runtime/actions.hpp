#pragma once
// Native actions: what the user changes without the page, from the status menu or the global
// shortcut. Each action that touches the store runs on a short-lived thread of its own
// ("orvane-action"), so the thread that delivers menu clicks and key presses never waits for
// the store. Every mutation ends with Backend::changed.
//
// Problems go to the snapshot's issues under "mutation" (a native mutation, or the snapshot
// before a task toggle, failed; cleared by the next successful one) and "shortcut" (the
// snapshot for the global shortcut failed; cleared each time the shortcut acts).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "contracts/answers.hpp"
#include "contracts/operation.hpp"
#include "runtime/app.hpp"
#include "runtime/backend.hpp"

namespace orvane::runtime {

// How an action reads the time and says that it is over. The defaults are the system clock
// and nothing; tests pass a fixed clock and wait for `finished`.
struct ActionHooks {
  std::function<std::int64_t()> now_ms;  // Unix milliseconds
  // Called once when an action that started a thread has done all its work, on the last
  // thread it used. Ids that start no thread ("open", "quit", ignored ones) never call it.
  std::function<void()> finished;
};

// What a menu item's id asks for.
struct MenuOpen {
  bool operator==(const MenuOpen&) const = default;
};
struct MenuQuit {
  bool operator==(const MenuQuit&) const = default;
};
struct MenuStop {
  bool operator==(const MenuStop&) const = default;
};
struct MenuStart {
  std::string kind;  // as written in the id, not checked here
  std::uint32_t minutes = 0;
  bool operator==(const MenuStart&) const = default;
};
struct MenuTask {
  std::string name;
  bool operator==(const MenuTask&) const = default;
};
using MenuCommand = std::variant<MenuOpen, MenuQuit, MenuStop, MenuStart, MenuTask>;

// "open", "quit", "stop", "start:KIND:MINUTES[:...]" (minutes an unsigned 32-bit decimal,
// an optional leading "+"), "task:NAME" (the name may hold ":"). None for any other id and
// for start ids whose minutes do not read.
[[nodiscard]] std::optional<MenuCommand> parse_menu_id(std::string_view id);

// A chosen status-menu item. Runs on the thread that delivers menu events; only parses the
// id and starts a thread, except "open" (the window) and "quit" (ends the process, status 0).
void on_menu(const Backend& backend, const std::string& id, const ActionHooks& hooks = {});

// The global shortcut's key press: stops a running focus timer or starts one of the first
// focus preset; with the focus module off it brings the window forward.
void toggle_focus(const Backend& backend, const ActionHooks& hooks = {});

// Runs a timer operation on a new thread, unless the focus module is off or the bedtime guard
// holds it back (then the "No phone time" notification and the window).
void native_mutate(const Backend& backend, contracts::Operation operation,
                   const ActionHooks& hooks = {});

// The bedtime guard: true for a focus start while the sleep module is on, the bedtime (not
// the wake-up) comes next and lies more than 0 and at most `noPhoneMinutes` × 60 whole
// seconds ahead of `now_ms`. Breaks are never held back.
[[nodiscard]] bool quiet_focus_start(const contracts::Snapshot& snapshot,
                                     const contracts::Operation& operation, std::int64_t now_ms);

// Shows the window "main" and gives it the keyboard focus.
void open(const App& app);

}  // namespace orvane::runtime
