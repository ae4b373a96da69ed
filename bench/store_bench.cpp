// What one task tick costs against what the disk alone needs for it.
//
//   store_bench [--mutations N] [--snapshots N] [--scans N] FOLDER
//   store_bench --check FOLDER
//
// On a data folder (bench/make_store_folder.py writes one), with TZ=UTC:
//   - the folder loads with no data issue, is in the store's written form, and opening it and
//     taking the first snapshot write nothing (--check stops here);
//   - Store::mutate_at ticking and unticking one main task on today (every call changes the
//     main log), interleaved with rounds of the I/O floor on a copy of the folder on the same
//     file system: read every regular file (open without following links, fstat, read,
//     close), then write one file the size of the main log (exclusive create 0600, write,
//     fsync, rename, fsync the folder);
//   - Store::snapshot median and p99, and the peak resident memory of those two phases;
//   - one validating tokenizer pass (json::scan) over every data file: the parsing lower bound.
// Prints one JSON line and one human line on stdout; progress and failures go to stderr.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_support.hpp"
#include "platform/linux/posix_env.hpp"
#include "store/files.hpp"
#include "store/records.hpp"
#include "store/store.hpp"
#include "time/local_time.hpp"

namespace {

using namespace orvane;

using bench::entry_names;
using bench::errno_text;
using bench::fail;
using bench::plain_main_task;
using bench::today_local;
using bench::median;
using bench::ms_since;
using bench::percentile;
using bench::read_file;
using bench::Steady;

// Everything about a folder's entries a write would change.
struct EntryState {
  mode_t mode = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  std::string bytes;  // regular files only

  bool operator==(const EntryState&) const = default;
};

std::map<std::string, EntryState> state_of(const std::string& folder) {
  std::map<std::string, EntryState> state;
  for (const std::string& name : entry_names(folder)) {
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) fail(errno_text("cannot stat", path));
    EntryState entry{st.st_mode, st.st_ino, st.st_size,
                     std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec, {}};
    if (S_ISREG(st.st_mode)) entry.bytes = read_file(path);
    state.emplace(name, std::move(entry));
  }
  return state;
}


// The bytes the store would write for this file's record, to tell whether the file is in the
// written form.
std::optional<std::string> reencoded(const std::string& name, const std::string& bytes) {
  auto again = [&]<class R>(std::type_identity<R>) -> std::optional<std::string> {
    auto record = store::decode<R>(bytes);
    if (!record) fail(name + ": " + record.error());
    return store::encode(*record);
  };
  if (name == store::kSettingsFile) return again(std::type_identity<contracts::Settings>{});
  if (name == store::kSpacesFile) return again(std::type_identity<contracts::SpacesFile>{});
  if (name == store::kFocusFile) return again(std::type_identity<contracts::FocusData>{});
  if (name == store::kSleepFile) return again(std::type_identity<contracts::SleepData>{});
  auto log = store::decode<contracts::DailyLogFile>(bytes);
  if (!log) fail(name + ": " + log.error());
  if (log->is_list()) fail(name + ": a list-form log");
  return store::encode(std::get<contracts::DailyLog>(log->form));
}

struct Seam {
  platform::PosixFileSystem fs;
  platform::PosixProcesses processes;
  platform::SystemClock clock;
  store::Env env{fs, processes, clock};
};

std::shared_ptr<store::Store> open_store(Seam& seam, const std::string& folder) {
  auto store = store::Store::open(folder, std::nullopt, seam.env);
  if (!store) fail("cannot open the store: " + store.error());
  return *store;
}

// Loads the folder through the store and fails unless it loads cleanly, every file is in the
// written form, and neither opening nor the first snapshot wrote anything.
contracts::Snapshot check_folder(Seam& seam, const std::string& folder) {
  const auto before = state_of(folder);
  std::size_t bytes = 0;
  for (const auto& [name, entry] : before) {
    if (!S_ISREG(entry.mode)) fail(name + " is not a regular file");
    bytes += entry.bytes.size();
    if (!store::managed(name)) continue;
    if (reencoded(name, entry.bytes) != entry.bytes) {
      fail(name + " is not in the form the store writes");
    }
  }
  auto store = open_store(seam, folder);
  auto snap = store->snapshot();
  if (!snap) fail("snapshot failed: " + snap.error());
  for (const auto& issue : snap->issues) {
    std::fprintf(stderr, "store_bench: issue in %s: %s\n", issue.file.c_str(),
                 issue.message.c_str());
  }
  if (!snap->issues.empty()) fail("the folder does not load cleanly");
  if (!snap->conflicts.empty()) fail("the folder holds conflict copies");
  const auto after = state_of(folder);
  if (after != before) {
    for (const auto& [name, entry] : after) {
      auto it = before.find(name);
      if (it == before.end() || it->second != entry) {
        std::fprintf(stderr, "store_bench: written: %s\n", name.c_str());
      }
    }
    fail("opening the folder or its first snapshot wrote to it");
  }
  std::size_t log_days = snap->daily_log.size();
  for (const auto& [id, log] : snap->space_logs) log_days += log.size();
  std::fprintf(stderr,
               "store_bench: %s loads cleanly: %zu files, %zu bytes, %zu focus sessions, %zu "
               "spaces, %zu log days; nothing written\n",
               folder.c_str(), before.size(), bytes,
               snap->focus.sessions ? snap->focus.sessions->size() : 0,
               snap->spaces.spaces.size(), log_days);
  return std::move(*snap);
}


// ---- Memory ---------------------------------------------------------------------------------

std::optional<double> status_mib(std::string_view key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      return std::strtod(line.c_str() + key.size() + 1, nullptr) / 1024.0;  // kB
    }
  }
  return std::nullopt;
}

// Sets the peak resident size back to the current one, so a phase's peak is its own.
bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// ---- Main -----------------------------------------------------------------------------------

struct Options {
  std::string folder;
  bool check_only = false;
  int mutations = 60;
  int snapshots = 100;
  int scans = 20;
};

Options parse_options(int argc, char** argv) {
  Options options;
  auto count = [&](int& i) {
    if (i + 1 >= argc) fail(std::string(argv[i]) + " needs a number");
    const int n = std::atoi(argv[++i]);
    if (n < 1) fail(std::string(argv[i - 1]) + " needs a positive number");
    return n;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--check") {
      options.check_only = true;
    } else if (arg == "--mutations") {
      options.mutations = count(i);
    } else if (arg == "--snapshots") {
      options.snapshots = count(i);
    } else if (arg == "--scans") {
      options.scans = count(i);
    } else if (!arg.starts_with("--") && options.folder.empty()) {
      options.folder = arg;
    } else {
      fail("usage: store_bench [--check] [--mutations N] [--snapshots N] [--scans N] FOLDER");
    }
  }
  if (options.folder.empty()) fail("usage: store_bench [--check] FOLDER");
  char resolved[PATH_MAX];
  if (::realpath(options.folder.c_str(), resolved) == nullptr) {
    fail(errno_text("cannot resolve", options.folder));
  }
  options.folder = resolved;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  bench::program_name = "store_bench";
  const Options options = parse_options(argc, argv);
  ::setenv("TZ", "UTC", 1);
  time::reload_zone();

  Seam seam;
  const std::string folder = options.folder;
  std::string task;
  std::string main_log;
  {
    const contracts::Snapshot first = check_folder(seam, folder);
    if (options.check_only) return 0;
    task = plain_main_task(first);
    main_log = store::daily_log_name(first.settings.habits.log_id);
  }
  const std::string today = today_local(seam.clock.now_ms());
  const bool peak_resets = reset_peak();

  // ---- Ticks against the floor, interleaved so that drift hits both alike ----
  auto store = open_store(seam, folder);
  bench::Floor io(folder, main_log);
  struct stat log_status {};
  const std::string log_path = folder + "/" + main_log;
  bool done = true;
  if (auto snap = store->snapshot(); snap) {
    // Looked up through the const map: a change access would copy the whole shared log.
    const contracts::DailyLog& log = snap->daily_log;
    const auto day = log.find(today);
    done = day == log.end() ||
           std::find(day->second.begin(), day->second.end(), task) == day->second.end();
  }
  std::vector<double> mutate_ms;
  std::vector<double> floor_ms;
  std::vector<double> floor_read_ms;
  std::vector<double> floor_write_ms;
  std::size_t floor_bytes = 0;
  std::fprintf(stderr, "store_bench: %d ticks of \"%s\" on %s, each with a floor round\n",
               options.mutations, task.c_str(), today.c_str());
  for (int i = 0; i < options.mutations; ++i) {
    if (::stat(log_path.c_str(), &log_status) != 0) fail(errno_text("cannot stat", log_path));
    const ino_t inode = log_status.st_ino;

    auto start = Steady::now();
    auto result = store->mutate_at(contracts::SetTask{today, task, done, std::nullopt},
                                   seam.clock.now_ms());
    mutate_ms.push_back(ms_since(start));
    if (!result) fail("mutate_at failed: " + result.error());
    // Through the const map, so checking the tick copies nothing (a copy of the shared log
    // would be freed, and its memory sorted by the allocator, inside the next timed call).
    const auto& day = std::as_const(result->snapshot.daily_log).at(today);
    if ((std::find(day.begin(), day.end(), task) != day.end()) != done) {
      fail("the tick did not land");
    }
    if (::stat(log_path.c_str(), &log_status) != 0 || log_status.st_ino == inode) {
      fail("the main log was not replaced");
    }
    done = !done;

    start = Steady::now();
    const bench::Floor::Round round = io.round();
    floor_ms.push_back(ms_since(start));
    floor_read_ms.push_back(round.read_ms);
    floor_write_ms.push_back(round.write_ms);
    floor_bytes = round.bytes;
  }

  // ---- Snapshots ----
  std::vector<double> snapshot_ms;
  std::fprintf(stderr, "store_bench: %d snapshots\n", options.snapshots);
  for (int i = 0; i < options.snapshots; ++i) {
    const auto start = Steady::now();
    auto snap = store->snapshot();
    snapshot_ms.push_back(ms_since(start));
    if (!snap) fail("snapshot failed: " + snap.error());
    if (!snap->issues.empty()) fail("snapshot has issues");
  }
  const double peak_mib = status_mib("VmHWM").value_or(0);

  // ---- The tokenizer over every data file ----
  const bench::ScanPass scan_pass(folder);
  const std::size_t scan_bytes = scan_pass.bytes();
  std::vector<double> scan_ms;
  for (int i = 0; i < options.scans; ++i) scan_ms.push_back(scan_pass.run());

  const double mutate = median(mutate_ms);
  const double io_floor = median(floor_ms);
  const double ratio = mutate / io_floor;
  const double snap_median = median(snapshot_ms);
  const double snap_p99 = percentile(snapshot_ms, 99);
  const double scan = median(scan_ms);
  const double mib = 1024.0 * 1024.0;
  std::printf(
      "{\"bench\":\"store\",\"tz\":\"UTC\",\"folder_bytes\":%zu,\"files\":%zu,"
      "\"main_log_bytes\":%zu,\"mutations\":%d,\"mutate_ms_median\":%.3f,"
      "\"floor_ms_median\":%.3f,\"floor_read_ms_median\":%.3f,\"floor_write_ms_median\":%.3f,"
      "\"ratio\":%.2f,\"ratio_goal\":1.5,\"ratio_met\":%s,"
      "\"snapshots\":%d,\"snapshot_ms_median\":%.3f,\"snapshot_ms_p99\":%.3f,"
      "\"peak_rss_mib\":%.1f,\"peak_is_store_phases\":%s,\"scan_bytes\":%zu,"
      "\"scan_ms_median\":%.3f,\"scan_mib_per_s\":%.0f}\n",
      floor_bytes, io.files(), io.write_size(), options.mutations, mutate, io_floor, median(floor_read_ms), median(floor_write_ms), ratio,
      ratio <= 1.5 ? "true" : "false", options.snapshots, snap_median, snap_p99, peak_mib,
      peak_resets ? "true" : "false", scan_bytes, scan,
      static_cast<double>(scan_bytes) / mib / (scan / 1000.0));
  std::printf(
      "store: tick %.1f ms vs I/O floor %.2f ms (read %.2f + write %.2f) = %.1fx (goal <= 1.5x, "
      "%s) | snapshot median %.1f ms, p99 %.1f ms | peak memory %.0f MiB | tokenizer pass %.1f ms "
      "over %.1f MB\n",
      mutate, io_floor, median(floor_read_ms), median(floor_write_ms), ratio,
      ratio <= 1.5 ? "met" : "missed", snap_median, snap_p99, peak_mib,
      scan, static_cast<double>(scan_bytes) / 1e6);
  return 0;
}
