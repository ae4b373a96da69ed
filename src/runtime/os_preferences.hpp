#pragma once
// The three machine preferences that act on the operating system rather than on the data:
// the global shortcut, the login item and the Dock (task-bar) entry.
//
// Shortcuts are compared by their canonical form ("CommandOrControl+Shift+F" and
// "Ctrl+Shift+F" are one shortcut, so respelling one re-registers nothing); the text itself is
// stored as the user gave it. Every error is the failing service's own text, unchanged.

#include <expected>
#include <string>

#include "contracts/preferences.hpp"
#include "runtime/app.hpp"

namespace orvane::runtime {

// Brings the system from `previous` to `next`, all or nothing as far as it can:
//   1. `next`'s shortcut must validate; nothing has changed on failure;
//   2. when the shortcuts differ, the new one is registered (failure: the old one stays), then
//      the old one unregistered when it is registered (failure: the new one is unregistered
//      again);
//   3. when `launchAtLogin` differs, the login item follows `next` (failure: shortcut rolled
//      back);
//   4. always, the Dock entry is set from `next`'s `hideDock` (failure: shortcut and, when it
//      changed, the login item rolled back).
// Undo steps ignore their own failures; the Dock entry, being last, is never undone.
[[nodiscard]] std::expected<void, std::string> apply_os_preferences(
    const App& app, const contracts::Preferences& previous, const contracts::Preferences& next);

// Unregisters `remove` and registers `restore` again, ignoring failures; nothing when they
// name the same shortcut.
void rollback_shortcut(const App& app, const std::string& restore, const std::string& remove);

// At start, from nothing registered and no login item: registers the stored shortcut, enables
// the login item when `launchAtLogin` is on (an item that is off is not touched) and sets the
// Dock entry. The three are independent: a shortcut that cannot be registered still lets the
// login item and the Dock entry be applied. The failures' texts are joined with " · ".
[[nodiscard]] std::expected<void, std::string> apply_os_preferences_at_start(
    const App& app, const contracts::Preferences& stored);

// After the store refused `applied`: puts the shortcut, the login item and the Dock entry back
// to `restore` as three independent steps, so one failure does not keep the others from
// running. The failures' texts are joined with " · ".
[[nodiscard]] std::expected<void, std::string> restore_os_preferences(
    const App& app, const contracts::Preferences& applied, const contracts::Preferences& restore);

}  // namespace orvane::runtime
