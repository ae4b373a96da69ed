#pragma once
// The set_preferences command: the one command that changes both the operating system and the
// store. The new record is checked, applied to the system (shortcut, login item, Dock entry),
// then stored on the blocking pool; when the store refuses it, the system is put back.
//
// Runs on the command's asynchronous task; only the store write goes to the pool.

#include <expected>
#include <string>

#include "contracts/preferences.hpp"
#include "runtime/backend.hpp"
#include "runtime/blocking_pool.hpp"

namespace orvane::runtime {

// Answers the new Snapshot as compact JSON, or the failing step's text unchanged:
//   shortcut, store check or reading the old record fails: nothing changed, no event;
//   applying to the system fails: its own undo decides what stays, the store is not touched;
//   the pool task fails: its text, the system changes stay, no event, nothing else;
//   the store refuses: shortcut, login item and Dock entry go back to the old record (each on
//     its own; a failure is recorded under "OS preferences"), then Backend::changed;
//   success: the "OS preferences" problem is cleared, and the "shortcuts" one too when the
//     record runs other Shortcuts (trimmed names, focus switch), then Backend::changed.
[[nodiscard]] std::expected<std::string, std::string> set_preferences(const Backend& backend,
                                                                      BlockingPool& pool,
                                                                      contracts::Preferences next);

}  // namespace orvane::runtime
