// The starter content of a new private folder, and moving older data files aside: seeding a
// new folder and resetting the private one.

#include "store/atomic.hpp"
#include "store/files.hpp"
#include "store/store.hpp"
#include "store/store_internal.hpp"
#include "text/expected.hpp"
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
  ORVANE_TRY_VOID(no_symlinks(fs, folder));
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

std::expected<void, std::string> write_starter(Env& env, const std::string& folder,
                                               std::int64_t now, bool fresh, Existing existing) {
  if (fresh) {
    ORVANE_TRY(stamp, local_stamp_of(now));
    ORVANE_TRY_VOID(retire_sample_data(env, folder, *stamp));
  }
  ORVANE_TRY(today, local_date_of(now));
  ORVANE_TRY(files, starter_files(*today));
  std::string buffer;
  for (const auto& [name, content] : *files) {
    const std::string path = join(folder, name);
    if (existing == Existing::kept) {
      ORVANE_TRY(present, taken(env.fs, path));
      ORVANE_TRY(placeholder, taken(env.fs, join(folder, "." + name + ".icloud")));
      if (*present || *placeholder) continue;
    }
    ORVANE_TRY_VOID(validate_file(name, content));
    if (existing == Existing::kept) {
      // A file another program creates meanwhile is kept: it is the newer one.
      ORVANE_TRY_VOID(atomic_guarded(env, path, content, std::nullopt, buffer));
    } else {
      ORVANE_TRY_VOID(atomic(env, path, content));
    }
  }
  if (fresh) ORVANE_TRY_VOID(atomic(env, join(folder, kStarterMarker), kStarterMarkerBytes));
  return {};
}

std::expected<void, std::string> Store::seed() {
  ORVANE_TRY(locked, lock());
  if (locked->inner().preferences.real_data) return {};  // a connected folder is never seeded
  ORVANE_TRY(marker, taken(env_.fs, join(private_root_, kStarterMarker)));
  // A folder seeded before keeps its files; names taken meanwhile are left alone.
  return write_starter(env_, private_root_, env_.clock.now_ms(), !*marker, Existing::kept);
}

std::expected<contracts::MutationResult, std::string> Store::reset_starter() {
  {
    ORVANE_TRY(locked, lock());
    const contracts::Preferences& prefs = locked->inner().preferences;
    if (prefs.real_data) {
      return std::unexpected(
          "Orvane only clears its private folder. Edit a connected folder's tasks instead");
    }
    ORVANE_TRY_VOID(
        write_starter(env_, folder_path(prefs), env_.clock.now_ms(), true, Existing::replaced));
  }
  ORVANE_TRY(snap, snapshot());
  return contracts::MutationResult{std::move(*snap), std::nullopt,
                                   "Cleared. The old files are kept in a sample-data folder."};
}

}  // namespace orvane::store
