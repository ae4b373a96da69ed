#include "runtime/preferences_command.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "contracts/io.hpp"
#include "features/shortcuts.hpp"
#include "platform/accelerator.hpp"
#include "runtime/os_preferences.hpp"
#include "runtime/shortcuts.hpp"
#include "text/expected.hpp"

namespace orvane::runtime {

namespace {
constexpr std::string_view kOsPreferences = "OS preferences";
}

std::expected<std::string, std::string> set_preferences(const Backend& backend, BlockingPool& pool,
                                                        contracts::Preferences next) {
  store::Store& store = *backend.store;
  ORVANE_TRY_VOID(platform::validate_shortcut(next.global_shortcut));
  ORVANE_TRY_VOID(store.check_preferences(next));
  ORVANE_TRY(old, store.preferences());
  const contracts::Preferences applied = next;  // the record itself goes to the store
  ORVANE_TRY_VOID(apply_os_preferences(backend.app, *old, next));

  // Parenthesized: the capture list's comma would otherwise split the macro argument.
  ORVANE_TRY(stored, (pool.run([&store, next = std::move(next)]() mutable {
               return store.set_preferences(std::move(next));
             })));  // the task itself failed

  if (!*stored) {
    // The old record is still in force: the system goes back to it, step by step.
    if (auto back = restore_os_preferences(backend.app, applied, *old); !back) {
      error(backend.app, store, kOsPreferences, back.error());
    }
    backend.changed();
    return std::unexpected(stored->error());
  }
  // The system now matches what is stored, so an earlier failure to apply it is over; the
  // answer, built before, must not show it either.
  store.report(kOsPreferences, std::nullopt);
  // A failed Shortcut stays listed until one runs; other names or another focus switch make it
  // a thing of the past, and without clearing it every writing control of the page stays off.
  const bool shortcuts_changed =
      !features::shortcuts::same_shortcuts(old->features, applied.features);
  if (shortcuts_changed) store.report(kShortcutsSource, std::nullopt);
  std::erase_if((*stored)->issues, [&](const contracts::DataIssue& issue) {
    return issue.file == contracts::runtime_issue_file(kOsPreferences) ||
           (shortcuts_changed && issue.file == contracts::runtime_issue_file(kShortcutsSource));
  });
  backend.changed();
  return contracts::write_compact(**stored);
}

}  // namespace orvane::runtime
