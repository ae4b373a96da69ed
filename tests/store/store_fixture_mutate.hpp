#pragma once
// A store on a real temporary folder for the mutation, commit and fault tests: a small data
// set written in the store's own encoded form (so a load alone never writes), opened as the
// private folder or as a connected one, and ways to see what a call did to the disk.
//
//   Bench bench(Place::connected);
//   const auto mark = bench.mark();
//   auto result = bench.store->mutate_at(tick("2026-03-10", "Walk"), kNoon);
//   bench.replaced(mark);   // data files renamed into place, in order
//   bench.backups();        // sub-folders of ".orvane-backups"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/answers.hpp"
#include "contracts/operation.hpp"
#include "store/fake_env.hpp"
#include "store/files.hpp"
#include "store/records.hpp"
#include "store/store.hpp"
#include "support/zone.hpp"

namespace orvane::testing::mutating {

namespace c = orvane::contracts;
namespace s = orvane::store;

inline constexpr std::int64_t kMinute = 60'000;
inline constexpr std::int64_t kHour = 60 * kMinute;
// 2026-03-10T12:00:00Z, the time of most mutations here.
inline constexpr std::int64_t kNoon = 1'773'144'000'000;

inline constexpr std::string_view kRefusal =
    "Fix data errors before writing; original files have been preserved";
inline constexpr std::string_view kPhoneEdit =
    "File changed during mutation; retry to include the phone edit";
inline constexpr std::string_view kChangedMidway = "File changed during mutation; retry";

using PinnedZone = support::ScopedZone;

// Every test of these suites runs in UTC unless it pins another zone inside.
class UtcTest : public support::ZoneTest {
 protected:
  UtcTest() : support::ZoneTest("UTC0") {}
};

inline c::TimerState timer(std::string type, std::uint32_t minutes, std::int64_t start,
                           std::optional<std::string> task = std::nullopt) {
  return c::TimerState{std::move(type), minutes, start,
                       start + static_cast<std::int64_t>(minutes) * kMinute, std::move(task)};
}

inline c::FocusData empty_focus() {
  c::FocusData focus;
  focus.sessions.emplace();
  focus.baseline.emplace();
  return focus;
}

inline c::FocusData running(const c::TimerState& state) {
  c::FocusData focus = empty_focus();
  focus.state = state;
  return focus;
}

inline c::Space work_space() {
  c::Space space;
  space.id = "work";
  space.name = "Work";
  space.color = "#112233";
  space.habits.title = "Work";
  space.habits.log_id = "Work_Log";
  space.habits.start_date = "2026-01-01";
  space.habits.tasks = {"Email", "Review"};
  return space;
}

// The files a test folder starts with; a member left empty is a file that does not exist.
struct DataSet {
  std::optional<c::Settings> settings;
  std::optional<c::FocusData> focus;
  std::optional<c::SleepData> sleep;
  std::optional<c::SpacesFile> spaces;
  std::optional<c::DailyLog> main_log;
  std::optional<c::DailyLog> work_log;

  // Main list "Read" (30-minute focus threshold) and "Walk"; the space "work" with "Email" and
  // "Review"; one wake-up, one tick in each log, no timer.
  DataSet() {
    c::Settings main = c::Settings::defaults();
    main.habits.start_date = "2026-01-01";
    main.habits.tasks = {"Read", "Walk"};
    main.habits.focus_thresholds = {{"Read", 30}};
    settings = main;
    focus = empty_focus();
    sleep = c::SleepData{{{"2026-03-09", 420}}, {}, std::nullopt};
    c::SpacesFile file = c::SpacesFile::defaults();
    file.spaces = {work_space()};
    spaces = file;
    main_log = c::DailyLog{{"2026-03-09", {"Read"}}};
    work_log = c::DailyLog{{"2026-03-09", {"Email"}}};
  }

  // File name -> bytes, as the store itself would write them.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    if (settings) out[std::string(s::kSettingsFile)] = s::encode(*settings);
    if (focus) out[std::string(s::kFocusFile)] = s::encode(*focus);
    if (sleep) out[std::string(s::kSleepFile)] = s::encode(*sleep);
    if (spaces) out[std::string(s::kSpacesFile)] = s::encode(*spaces);
    if (main_log) out["daily-log-Daily_Tasks.json"] = s::encode(*main_log);
    if (work_log) out["daily-log-Work_Log.json"] = s::encode(*work_log);
    return out;
  }
};

enum class Place { private_folder, connected };

inline std::string describe(const Record& record) {
  std::ostringstream out;
  out << record;
  return out.str();
}

inline std::string error_of(const auto& result) {
  return result ? std::string("(success)") : result.error();
}

// Relative path -> bytes of every regular file below `root` ("<folder>" for a folder), so a
// comparison catches any file or folder made, removed or changed.
inline void collect(const std::string& root, const std::string& prefix,
                    std::map<std::string, std::string>& out) {
  for (const std::string& name : names(root)) {
    const std::string path = root + "/" + name;
    const std::string key = prefix + name;
    const struct stat status = status_of(path);
    if (S_ISDIR(status.st_mode)) {
      out[key + "/"] = "<folder>";
      collect(path, key + "/", out);
    } else if (S_ISREG(status.st_mode)) {
      out[key] = read_file(path).value_or("<unreadable>");
    } else {
      out[key] = "<other>";
    }
  }
}

inline std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> out;
  collect(root, "", out);
  return out;
}

// A data folder with the data set in it and a store opened on it through a FakeEnv.
class Bench {
 public:
  explicit Bench(Place place = Place::private_folder, const DataSet& data = DataSet()) {
    const std::string private_folder = dir / "private";
    make_folder(private_folder);
    fake.clock().now = kNoon;
    std::optional<std::string> preferences;
    if (place == Place::connected) {
      folder = dir / "connected";
      make_folder(folder);
      c::Preferences prefs;
      prefs.data_folder = folder;
      prefs.real_data = true;
      prefs.features_version = 2;
      preferences = dir / "preferences.json";
      write_file(*preferences, s::encode(prefs));
    } else {
      folder = private_folder;
      // Marked as set up, so opening seeds and moves nothing.
      write_file(folder + "/.orvane-starter", "blank start\n");
    }
    for (const auto& [name, content] : data.files()) write_file(path(name), content);
    auto opened = s::Store::open(private_folder, preferences, fake.env());
    if (!opened) throw std::runtime_error("cannot open the store: " + opened.error());
    store = *opened;
  }

  std::string path(std::string_view name) const { return s::join(folder, name); }
  std::optional<std::string> file(std::string_view name) const { return read_file(path(name)); }
  void put(std::string_view name, std::string_view bytes) const { write_file(path(name), bytes); }

  // The regular files of the data folder itself that are not hidden: the data files, conflict
  // copies and anything else a user keeps there.
  std::map<std::string, std::string> visible() const {
    std::map<std::string, std::string> out;
    for (const std::string& name : names(folder)) {
      if (name.starts_with('.')) continue;
      const std::string full = path(name);
      if (S_ISREG(status_of(full).st_mode)) out[name] = read_file(full).value_or("");
    }
    return out;
  }

  // Temporary files left anywhere in the data folder, backups included.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    for (const auto& [name, content] : tree(folder)) {
      if (name.find(".orvane-write-") != std::string::npos) found.push_back(name);
    }
    return found;
  }

  std::vector<std::string> backups() const { return names(path(".orvane-backups")); }
  std::map<std::string, std::string> backup(const std::string& sub) const {
    return tree(path(".orvane-backups") + "/" + sub);
  }

  std::size_t mark() const { return fake.trace().size(); }

  // Names of the files of the data folder that were renamed into place since `from`.
  std::vector<std::string> replaced(std::size_t from) const {
    std::vector<std::string> out;
    const auto trace = fake.trace();
    const std::string prefix = folder + "/";
    for (std::size_t i = from; i < trace.size(); ++i) {
      const Record& record = trace[i];
      if (record.call != Call::rename || !record.to.starts_with(prefix)) continue;
      const std::string name = record.to.substr(prefix.size());
      if (name.find('/') == std::string::npos) out.push_back(name);
    }
    return out;
  }

  // Every call since `from` that makes, replaces or removes something.
  std::vector<std::string> changes(std::size_t from) const {
    std::vector<std::string> out;
    const auto trace = fake.trace();
    for (std::size_t i = from; i < trace.size(); ++i) {
      const Record& record = trace[i];
      const bool creates = record.call == Call::open && (record.flags & O_CREAT) != 0 &&
                           record.path.find("/.orvane-write-") != std::string::npos;
      if (creates || record.call == Call::mkdir || record.call == Call::rename ||
          record.call == Call::unlink)
        out.push_back(describe(record));
    }
    return out;
  }

  // How many times a load opens `name` (to place a hook just after the load).
  int opens_in_load(std::string_view name) {
    const std::size_t from = mark();
    if (!store->inspect()) throw std::runtime_error("inspect failed");
    const auto trace = fake.trace();
    int opens = 0;
    for (std::size_t i = from; i < trace.size(); ++i) {
      if (trace[i].call == Call::open && trace[i].path == path(name)) ++opens;
    }
    return opens;
  }

  TempDir dir;
  FakeEnv fake;
  std::string folder;
  std::shared_ptr<s::Store> store;

 private:
  static void make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + path);
  }
};

inline c::SetTask tick(std::string date, std::string task,
                       std::optional<std::string> space = std::nullopt, bool done = true) {
  return c::SetTask{std::move(date), std::move(task), done, std::move(space)};
}

}  // namespace orvane::testing::mutating
