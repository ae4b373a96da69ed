#pragma once
// The mutation sequences that the crash tests run in a child process (tools/store_driver) and
// replay in the test itself, so that both sides agree on every step's bytes. Step k depends
// only on k: a child restarted at any step carries on where the killed one stopped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contracts/operation.hpp"
#include "contracts/preferences.hpp"
#include "time/local_time.hpp"

namespace orvane::crash {

enum class Sequence {
  one_file,    // set_task on the main list: only the main daily log changes
  multi_file,  // rename_task of the main list: settings, focus ledger and main daily log
};

inline std::optional<Sequence> sequence_named(std::string_view name) {
  if (name == "one-file") return Sequence::one_file;
  if (name == "multi-file") return Sequence::multi_file;
  return std::nullopt;
}

// The main list's one task is "Habit 0" at the start and "Habit k" after multi-file step k.
inline std::string habit(std::int64_t n) { return "Habit " + std::to_string(n); }

inline constexpr int kToggledDays = 60;

// Step k (from 1): one-file steps tick "Habit 0" on 60 dates in turn, then clear them, and
// so on, so every step changes the log; multi-file steps rename the task to a name it never
// had, so every state of the folder is distinct.
inline contracts::Operation step(Sequence sequence, std::int64_t k) {
  if (sequence == Sequence::one_file) {
    const time::Date first{2026, 2, 1};
    return contracts::SetTask{.date = time::format_date(time::add_days(first, k % kToggledDays)),
                              .task = habit(0),
                              .done = (k / kToggledDays) % 2 == 0,
                              .space = std::nullopt};
  }
  return contracts::RenameTask{.from = habit(k - 1), .to = habit(k), .space = std::nullopt};
}

// The preferences that make `folder` the active, connected data folder.
inline contracts::Preferences connected_preferences(const std::string& folder) {
  contracts::Preferences prefs;
  prefs.data_folder = folder;
  prefs.real_data = true;
  prefs.global_shortcut = "CommandOrControl+Shift+F";
  prefs.features_version = 2;
  prefs.setup_done = true;
  return prefs;
}

}  // namespace orvane::crash
