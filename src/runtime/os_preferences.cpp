/*
 * Applies the shortcut, login item and Dock preferences through `app.platform`, which must not be
 * null. A change stops at its first failure, undoes the steps before it and returns that failure's
 * text. Start-up and restoring instead run every step and join what failed. set_preferences
 * applies a change before storing it, and calls the restore when the store refuses the record.
 */
#include "runtime/os_preferences.hpp"

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/accelerator.hpp"

namespace orvane::runtime {
namespace {

using Result = std::expected<void, std::string>;

// Several independent failures as one problem text.
Result joined(const std::vector<std::string>& errors) {
  // No errors means success; one text stays as it is, and "A" and "B" become "A · B".
  if (errors.empty()) return {};
  std::string text = errors.front();
  for (std::size_t i = 1; i < errors.size(); ++i) text += " · " + errors[i];
  return std::unexpected(std::move(text));
}

void note(std::vector<std::string>& errors, const Result& result) {
  if (!result) errors.push_back(result.error());
}

}  // namespace

Result apply_os_preferences(const App& app, const contracts::Preferences& previous,
                            const contracts::Preferences& next) {
  platform::Platform& os = *app.platform;
  const std::string& old_shortcut = previous.global_shortcut;
  const std::string& new_shortcut = next.global_shortcut;

  if (auto valid = platform::validate_shortcut(new_shortcut); !valid) return valid;

  if (!platform::same_shortcut(new_shortcut, old_shortcut)) {
    if (!new_shortcut.empty()) {
      if (auto registered = os.register_shortcut(new_shortcut); !registered) return registered;
    }
    // The old shortcut may be stored yet not registered, for instance after a failed registration
    // at start. Asking first keeps such a shortcut from blocking the change.
    if (!old_shortcut.empty() && os.shortcut_registered(old_shortcut)) {
      if (auto removed = os.unregister_shortcut(old_shortcut); !removed) {
        // The old shortcut is still in place here, so only the new one is taken back;
        // rollback_shortcut would register the old one a second time.
        if (!new_shortcut.empty()) (void)os.unregister_shortcut(new_shortcut);
        return removed;
      }
    }
  }

  const bool login_changed = next.launch_at_login != previous.launch_at_login;
  if (login_changed) {
    if (auto login = os.set_login_item(next.launch_at_login); !login) {
      rollback_shortcut(app, old_shortcut, new_shortcut);
      return login;
    }
  }

  if (auto dock = os.set_dock_hidden(next.hide_dock); !dock) {
    rollback_shortcut(app, old_shortcut, new_shortcut);
    // The undo's result is dropped so that the caller gets the Dock's error, the cause of the
    // failure.
    if (login_changed) (void)os.set_login_item(previous.launch_at_login);
    return dock;
  }
  return {};
}

void rollback_shortcut(const App& app, const std::string& restore, const std::string& remove) {
  if (platform::same_shortcut(restore, remove)) return;
  platform::Platform& os = *app.platform;
  if (!remove.empty()) (void)os.unregister_shortcut(remove);
  if (!restore.empty()) (void)os.register_shortcut(restore);
}

Result apply_os_preferences_at_start(const App& app, const contracts::Preferences& stored) {
  platform::Platform& os = *app.platform;
  std::vector<std::string> errors;
  if (!stored.global_shortcut.empty()) {
    // Validated before registering, so a malformed shortcut is reported even in a session that has
    // no global shortcuts.
    Result shortcut = platform::validate_shortcut(stored.global_shortcut);
    if (!shortcut) {
      note(errors, shortcut);
    } else if (auto registered = os.register_shortcut(stored.global_shortcut); !registered) {
      if (os.global_shortcuts_available()) {
        note(errors, registered);
      } else {
        // A session without global shortcuts is no problem of the data: say it and go on.
        std::fprintf(stderr, "orvane: the global shortcut is not registered: %s\n",
                     registered.error().c_str());
      }
    }
  }
  if (stored.launch_at_login) note(errors, os.set_login_item(true));
  note(errors, os.set_dock_hidden(stored.hide_dock));
  return joined(errors);
}

Result restore_os_preferences(const App& app, const contracts::Preferences& applied,
                              const contracts::Preferences& restore) {
  platform::Platform& os = *app.platform;
  std::vector<std::string> errors;
  const std::string& remove = applied.global_shortcut;
  const std::string& back = restore.global_shortcut;
  if (!platform::same_shortcut(back, remove)) {
    // Both steps ask for the current state first, unlike rollback_shortcut: here failures are
    // reported, and a shortcut already gone or already back should not count as one.
    if (!remove.empty() && os.shortcut_registered(remove)) {
      note(errors, os.unregister_shortcut(remove));
    }
    if (!back.empty() && !os.shortcut_registered(back)) note(errors, os.register_shortcut(back));
  }
  if (applied.launch_at_login != restore.launch_at_login) {
    note(errors, os.set_login_item(restore.launch_at_login));
  }
  note(errors, os.set_dock_hidden(restore.hide_dock));
  return joined(errors);
}

}  // namespace orvane::runtime
