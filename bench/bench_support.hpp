#pragma once
// What the store and bridge benchmarks share: failing with a message, medians, folder reads,
// the I/O floor of a task tick and the tokenizer pass over a folder's data files.
//
// The I/O floor, on a copy of the folder on the same file system: read every regular file
// (open without following links, fstat, read, close) into one reused buffer, then write one
// file the size of the main log (exclusive create 0600, write, fsync, rename, fsync the
// folder): what any tick must pay the kernel, whatever the program.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/answers.hpp"
#include "json/text_source.hpp"
#include "store/files.hpp"
#include "time/local_time.hpp"

namespace orvane::bench {

using Steady = std::chrono::steady_clock;

// Set by each program's main, for its messages.
inline const char* program_name = "bench";

[[noreturn]] inline void fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program_name, message.c_str());
  std::exit(1);
}

inline std::string errno_text(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

inline double ms_since(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Nearest rank.
inline double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  rank = std::clamp<std::size_t>(rank, 1, v.size());
  return v[rank - 1];
}

inline std::vector<std::string> entry_names(const std::string& folder) {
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

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A main task without subtasks that focus time never ticks, so each tick of it is the only
// change.
inline std::string plain_main_task(const contracts::Snapshot& snap) {
  const auto& habits = snap.settings.habits;
  for (const auto& task : habits.tasks) {
    if (!snap.spaces.main.subtasks.contains(task) && !habits.focus_thresholds.contains(task)) {
      return task;
    }
  }
  fail("every main task has subtasks or a focus threshold");
}

inline std::string today_local(std::int64_t now_ms) {
  auto now = time::local_time(now_ms);
  if (!now) fail(now.error());
  return time::format_date(now->date);
}

class Floor {
 public:
  // Copies the folder's regular files into a fresh sibling folder (same file system).
  Floor(const std::string& folder, const std::string& main_log) {
    std::string parent = folder.substr(0, folder.find_last_of('/'));
    if (parent.empty()) parent = "/";
    std::string pattern = parent + "/bench-floor-XXXXXX";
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

// One validating tokenizer pass (json::scan) over every data file of a folder, read once:
// the parsing lower bound.
class ScanPass {
 public:
  explicit ScanPass(const std::string& folder) {
    for (const std::string& name : entry_names(folder)) {
      if (!store::managed(name)) continue;
      texts_.push_back(read_file(folder + "/" + name));
      bytes_ += texts_.back().size();
    }
  }

  // The time of one pass, in ms.
  double run() const {
    const auto start = Steady::now();
    for (const std::string& text : texts_) {
      if (auto error = json::scan(text); !error.empty()) fail("scan: " + error);
    }
    return ms_since(start);
  }

  std::size_t bytes() const { return bytes_; }

 private:
  std::vector<std::string> texts_;
  std::size_t bytes_ = 0;
};

}  // namespace orvane::bench
