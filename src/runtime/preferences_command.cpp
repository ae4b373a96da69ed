#include "runtime/preferences_command.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "contracts/io.hpp"
#include "platform/accelerator.hpp"
#include "runtime/os_preferences.hpp"

namespace orvane::runtime {

namespace {
constexpr std::string_view kOsPreferences = "OS preferences";
}

std::expected<std::string, std::string> set_preferences(const Backend& backend, BlockingPool& pool,
                                                        contracts::Preferences next) {
  store::Store& store = *backend.store;
  if (auto valid = platform::validate_shortcut(next.global_shortcut); !valid) {
    return std::unexpected(valid.error());
  }
  if (auto checked = store.check_preferences(next); !checked) {
    return std::unexpected(checked.error());
  }
  auto old = store.preferences();
  if (!old) return std::unexpected(old.error());
  const contracts::Preferences applied = next;  // the record itself goes to the store
  if (auto os = apply_os_preferences(backend.app, *old, next); !os) {
    return std::unexpected(os.error());
  }

  auto stored = pool.run([&store, next = std::move(next)]() mutable {
    return store.set_preferences(std::move(next));
  });
  if (!stored) return std::unexpected(stored.error());  // the task itself failed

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
  std::erase_if((*stored)->issues, [](const contracts::DataIssue& issue) {
    return issue.file == contracts::runtime_issue_file(kOsPreferences);
  });
  backend.changed();
  return contracts::write_compact(**stored);
}

}  // namespace orvane::runtime
