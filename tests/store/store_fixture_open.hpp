#pragma once
// A store opened on real temporary folders at a fixed instant, for the opening, loading and
// preferences tests; plus a picture of a folder tree to prove that nothing was written.
//
// The zone is one west of UTC whose local date differs from UTC's at the fixed instant, so a
// stamp or a date taken in UTC shows up.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "contracts/focus.hpp"
#include "contracts/preferences.hpp"
#include "store/fake_env.hpp"
#include "store/records.hpp"
#include "store/store.hpp"
#include "support/zone.hpp"

namespace orvane::testing::store_open {

// US Eastern with its rules written out, so no zone database is needed.
inline constexpr char kZone[] = "EST5EDT,M3.2.0,M11.1.0";
// 2026-03-14T03:30:05.250Z: 2026-03-13 23:30:05 in the zone above (daylight time).
inline constexpr std::int64_t kNow = 1'773'459'005'250;
inline constexpr char kToday[] = "2026-03-13";
inline constexpr char kStamp[] = "20260313-233005";
inline constexpr std::int64_t kMinute = 60'000;

using Zone = support::ScopedZone;

// One entry of a folder tree as a test sees it: what it is, what it holds and which inode.
struct Entry {
  mode_t mode = 0;
  ino_t inode = 0;
  std::int64_t modified_ns = 0;
  std::string content;  // file bytes, or a link's target

  bool operator==(const Entry&) const = default;
};
using Tree = std::map<std::string, Entry>;

inline void walk(const std::string& root, const std::string& relative, Tree& tree) {
  const std::string folder = relative.empty() ? root : root + "/" + relative;
  for (const std::string& name : names(folder)) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    const std::string path = root + "/" + rel;
    const struct stat status = status_of(path);
    Entry entry;
    entry.mode = status.st_mode;
    entry.inode = status.st_ino;
    entry.modified_ns =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    if (S_ISREG(status.st_mode)) {
      entry.content = read_file(path).value_or("<unreadable>");
    } else if (S_ISLNK(status.st_mode)) {
      char target[4096];
      const ssize_t size = ::readlink(path.c_str(), target, sizeof target);
      if (size > 0) entry.content.assign(target, static_cast<std::size_t>(size));
    }
    tree.emplace(rel, entry);
    if (S_ISDIR(status.st_mode)) walk(root, rel, tree);
  }
}

// Every entry under the folder (not following links), by path relative to it.
inline Tree tree_of(const std::string& root) {
  Tree tree;
  walk(root, "", tree);
  return tree;
}

// A temporary home holding the private folder ".dev-data" and "preferences.json" below
// folders that do not exist yet, with the clock at kNow.
struct Home {
  Zone zone{kZone};
  TempDir dir;
  FakeEnv fake;
  std::string data = dir / "share/app/.dev-data";
  std::string prefs = dir / "share/app/preferences.json";

  Home() { fake.clock().now = kNow; }

  std::expected<std::shared_ptr<store::Store>, std::string> try_open(bool with_prefs = true) {
    return store::Store::open(data, with_prefs ? std::optional<std::string>(prefs) : std::nullopt,
                              fake.env());
  }

  std::shared_ptr<store::Store> open(bool with_prefs = true) {
    auto opened = try_open(with_prefs);
    if (!opened) throw std::runtime_error("open failed: " + opened.error());
    return *opened;
  }

  // Opens without a preferences file and removes the starter files again, leaving the
  // private folder with only its marker: a store on a folder the test fills itself.
  std::shared_ptr<store::Store> open_bare() {
    auto store = open(false);
    for (const char* name : {"orvane-settings.json", "focus-timer.json", "sleep-data.json",
                             "daily-log-Daily_Tasks.json"}) {
      if (::unlink((data + "/" + name).c_str()) != 0) throw std::runtime_error("unlink failed");
    }
    return store;
  }

  std::string at(std::string_view name) const { return data + "/" + std::string(name); }
  void put(std::string_view name, std::string_view bytes) const { write_file(at(name), bytes); }
};

// The record a first start writes for a private folder.
inline contracts::Preferences first_start_record(const std::string& private_folder,
                                                 bool setup_done) {
  contracts::Preferences prefs;
  prefs.data_folder = private_folder;
  prefs.global_shortcut = "CommandOrControl+Shift+F";
  prefs.features_version = 2;
  prefs.setup_done = setup_done;
  return prefs;
}

// A ledger in its normal form with a focus timer of `minutes` started at `start`, nothing
// credited yet: only settling the timer changes it.
inline contracts::FocusData running_timer(std::int64_t start, std::uint32_t minutes,
                                          std::optional<std::string> task = std::nullopt) {
  contracts::FocusData focus;
  focus.state = contracts::TimerState{"focus", minutes, start, start + minutes * kMinute,
                                      std::move(task)};
  focus.sessions.emplace();
  focus.baseline.emplace();
  return focus;
}

}  // namespace orvane::testing::store_open
