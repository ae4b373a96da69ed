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

#include "json/text_source.hpp"
#include "platform/linux/posix_env.hpp"
#include "store/files.hpp"
#include "store/records.hpp"
#include "store/store.hpp"
#include "time/local_time.hpp"

namespace {

using namespace orvane;
using Steady = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "store_bench: %s\n", message.c_str());
  std::exit(1);
}

std::string errno_text(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

double ms_since(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Nearest rank.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  rank = std::clamp<std::size_t>(rank, 1, v.size());
  return v[rank - 1];
}

std::vector<std::string> entry_names(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) fail(errno_text("cannot list", folder));
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

std::string today_local(store::Clock& clock) {
  auto now = time::local_time(clock.now_ms());
  if (!now) fail(now.error());
  return time::format_date(now->date);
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

// A main task without subtasks that focus time never ticks, so each call's tick is the only
// change.
std::string plain_main_task(const contracts::Snapshot& snap) {
  const auto& habits = snap.settings.habits;
  for (const auto& task : habits.tasks) {
    if (!snap.spaces.main.subtasks.contains(task) && !habits.focus_thresholds.contains(task)) {
      return task;
    }
  }
  fail("every main task has subtasks or a focus threshold");
}

// ---- The I/O floor --------------------------------------------------------------------------

class Floor {
 public:
  // Copies the folder's regular files into a fresh sibling folder (same file system).
  Floor(const std::string& folder, const std::string& main_log) {
    std::string parent = folder.substr(0, folder.find_last_of('/'));
    if (parent.empty()) parent = "/";
    std::string pattern = parent + "/store-bench-floor-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail(errno_text("cannot create", pattern));
    copy_ = pattern;
    struct stat a {}, b {};
    if (::stat(folder.c_str(), &a) != 0 || ::stat(copy_.c_str(), &b) != 0 || a.st_dev != b.st_dev) {
      fail("the floor's copy is not on the folder's file system");
    }
    for (const std::string& name : entry_names(folder)) {
      struct stat st {};
      const std::string from = folder + "/" + name;
      if (::lstat(from.c_str(), &st) != 0) fail(errno_text("cannot stat", from));
      if (!S_ISREG(st.st_mode)) continue;
      const std::string bytes = read_file(from);
      write_new(copy_ + "/" + name, bytes);
      names_.push_back(copy_ + "/" + name);
      largest_ = std::max<std::size_t>(largest_, bytes.size());
      if (name == main_log) main_log_ = bytes;
    }
    if (main_log_.empty()) fail("the folder has no " + main_log);
    target_ = copy_ + "/" + main_log;
    temporary_ = copy_ + "/.floor-write";
    buffer_.resize(largest_ + 1);
  }

  ~Floor() {
    for (const std::string& path : names_) ::unlink(path.c_str());
    ::unlink(temporary_.c_str());
    ::rmdir(copy_.c_str());
  }

  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;

  struct Round {
    std::size_t bytes = 0;
    double read_ms = 0;
    double write_ms = 0;
  };

  Round round() {
    Round out;
    const auto start = Steady::now();
    for (const std::string& path : names_) out.bytes += read_one(path);
    out.read_ms = ms_since(start);
    const auto written = Steady::now();
    write_new(temporary_, main_log_);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno_text("cannot rename", temporary_));
    const int dir = ::open(copy_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0) fail(errno_text("cannot flush", copy_));
    ::close(dir);
    out.write_ms = ms_since(written);
    return out;
  }

  std::size_t files() const { return names_.size(); }
  std::size_t write_size() const { return main_log_.size(); }

 private:
  // Into one buffer reused for every file: the floor counts the kernel's work, not ours.
  std::size_t read_one(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail(errno_text("cannot open", path));
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail(errno_text("cannot stat", path));
    std::size_t got = 0;
    for (;;) {
      const ssize_t n = ::read(fd, buffer_.data() + got, buffer_.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail(errno_text("cannot read", path));
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
      if (got == buffer_.size()) fail(path + " grew");
    }
    ::close(fd);
    return got;
  }

  static void write_new(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail(errno_text("cannot create", path));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail(errno_text("cannot write", path));
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno_text("cannot flush", path));
    ::close(fd);
  }

  std::string copy_;
  std::string target_;
  std::string temporary_;
  std::vector<std::string> names_;
  std::string main_log_;
  std::size_t largest_ = 0;
  std::string buffer_;
};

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
  const std::string today = today_local(seam.clock);
  const bool peak_resets = reset_peak();

  // ---- Ticks against the floor, interleaved so that drift hits both alike ----
  auto store = open_store(seam, folder);
  Floor io(folder, main_log);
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
    const Floor::Round round = io.round();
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
  std::vector<std::string> texts;
  std::size_t scan_bytes = 0;
  for (const std::string& name : entry_names(folder)) {
    if (!store::managed(name)) continue;
    texts.push_back(read_file(folder + "/" + name));
    scan_bytes += texts.back().size();
  }
  std::vector<double> scan_ms;
  for (int i = 0; i < options.scans; ++i) {
    const auto start = Steady::now();
    for (const std::string& text : texts) {
      if (auto error = json::scan(text); !error.empty()) fail("scan: " + error);
    }
    scan_ms.push_back(ms_since(start));
  }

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
