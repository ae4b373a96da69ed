#pragma once
// Keeps one folder watch on the store's active data folder and turns what it reports into
// wake-ups of the background loop. The loop calls keep_on at every refresh; the watch handler
// runs on the watch's own thread and only sends Signals.
//
// A watch whose folder has gone (deleted, moved away, replaced by another folder) is dropped
// at the next keep_on and set up again on the path, so the folder that now stands there is
// watched; while set-up fails, "watcher" is reported at each refresh.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "runtime/app.hpp"
#include "runtime/backend.hpp"
#include "store/store.hpp"

namespace orvane::runtime {

class FolderWatcher {
 public:
  // Keeps the watch on `folder`; failures are reported under "watcher", success clears it.
  void keep_on(const App& app, store::Store& store, const std::shared_ptr<SignalChannel>& signals,
               const std::string& folder);

 private:
  std::optional<std::string> watched_;  // the path of the last set-up, successful or not
  std::unique_ptr<platform::FolderWatch> watch_;
};

// Whether a changed entry name wakes the loop: it does not begin ".orvane-" (the store's own
// marker, backups and temporary files) and ends ".json" or ".icloud" (managed files, their
// conflict copies and cloud placeholders). Invalid UTF-8 is read as U+FFFD first.
[[nodiscard]] bool name_counts(std::string_view raw_name);

// What the loop hears of one report: an error's text, a bare wake-up for a counting change,
// for an overflow or for the folder's end, or nothing (access, or no counting name).
[[nodiscard]] std::optional<Signal> signal_for(
    const std::expected<platform::WatchEvent, std::string>& report);

}  // namespace orvane::runtime
