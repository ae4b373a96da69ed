#include "runtime/folder_watcher.hpp"

#include <utility>

#include "store/files.hpp"

namespace orvane::runtime {
namespace {

constexpr std::string_view kWatcher = "watcher";

// Component by component, so "/data/" and "/data" are one folder.
bool same_path(std::string_view a, std::string_view b) {
  return a.starts_with('/') == b.starts_with('/') && store::components(a) == store::components(b);
}

}  // namespace

bool name_counts(std::string_view raw_name) {
  const std::string name = store::lossy_utf8(raw_name);
  if (name.starts_with(".orvane-")) return false;
  return name.ends_with(".json") || name.ends_with(".icloud");
}

std::optional<Signal> signal_for(const std::expected<platform::WatchEvent, std::string>& report) {
  if (!report) return Signal{report.error()};
  switch (report->kind) {
    case platform::WatchEvent::Kind::access:
      return std::nullopt;
    case platform::WatchEvent::Kind::gone:
    case platform::WatchEvent::Kind::overflow:
      return Signal{};
    case platform::WatchEvent::Kind::change:
      for (const std::string& name : report->names) {
        if (!name.empty() && name_counts(name)) return Signal{};
      }
      return std::nullopt;
  }
  return std::nullopt;
}

void FolderWatcher::keep_on(const App& app, store::Store& store,
                            const std::shared_ptr<SignalChannel>& signals,
                            const std::string& folder) {
  // A watch that has ended, or that watches a folder no longer at its path, is set up again.
  if (watch_ && !watch_->watching()) watch_.reset();
  if (watch_ && watched_ && same_path(*watched_, folder)) return;

  watch_.reset();  // before the new one, so two never report at once
  watched_ = folder;
  auto watch = app.platform->watch_folder(
      folder, [signals](std::expected<platform::WatchEvent, std::string> report) {
        if (auto signal = signal_for(report)) signals->send(std::move(*signal));
      });
  if (!watch) {
    error(app, store, kWatcher, watch.error());
    return;
  }
  watch_ = std::move(*watch);
  store.report(kWatcher, std::nullopt);
}

}  // namespace orvane::runtime
