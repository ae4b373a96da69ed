// The starter content of a new private folder, and moving older data files aside.

#include "store/atomic.hpp"
#include "store/files.hpp"
#include "store/store.hpp"
#include "store/store_internal.hpp"
#include "time/local_time.hpp"

namespace orvane::store {

std::expected<std::vector<std::pair<std::string, std::string>>, std::string> starter_files(
    std::string_view today) {
  const auto date = time::parse_date(today);
  if (!date) return std::unexpected("Invalid calendar date");
  contracts::Settings settings = contracts::Settings::defaults();
  settings.countdown.start_date = std::string(today);
  settings.countdown.end_date = time::format_date(time::add_days(*date, 365));
  settings.countdown.title = "Countdown";
  settings.habits.start_date = std::string(today);
  settings.habits.tasks = {"First habit"};
  return std::vector<std::pair<std::string, std::string>>{
      {std::string(kSettingsFile), encode(settings)},
      {std::string(kFocusFile), R"({"state":null,"days":{},"sessions":{}})"},
      {std::string(kSleepFile), R"({"wakes":{},"beds":{},"plan":null})"},
      {daily_log_name(settings.habits.log_id), "{}"},
  };
}

std::expected<void, std::string> retire_sample_data(Env& env, const std::string& folder,
                                                    std::string_view stamp) {
  FileSystem& fs = env.fs;
  auto entries = fs.list(folder);
  if (!entries) return std::unexpected(system_text(entries.error()));
  std::vector<std::string> selected;  // raw names: a name that is not UTF-8 still moves
  for (const std::string& raw : *entries) {
    const std::string text = lossy_utf8(raw);
    if (!managed(text) && !canonical(text)) continue;
    auto status = fs.lstat(join(folder, raw));
    if (!status) return std::unexpected(system_text(status.error()));
    if (S_ISREG(status->st_mode)) selected.push_back(raw);
  }
  if (selected.empty()) return {};

  // A fresh folder every time: moving onto an earlier set in the same second would replace
  // its files. Any entry already under a name (a folder, a file, a link) makes it taken.
  if (auto ok = no_symlinks(fs, folder); !ok) return ok;
  const std::string base = join(folder, "sample-data-" + std::string(stamp));
  std::string target = base;
  for (int n = 2;; ++n) {
    auto made = fs.mkdir(target, 0777);
    if (made) break;
    if (made.error() != EEXIST) return std::unexpected(system_text(made.error()));
    target = base + "-" + std::to_string(n);
  }
  for (const std::string& raw : selected) {
    if (auto moved = fs.rename(join(folder, raw), join(target, raw)); !moved) {
      return std::unexpected(system_text(moved.error()));
    }
  }
  return sync_dir(fs, folder);
}

}  // namespace orvane::store
