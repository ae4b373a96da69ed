#pragma once
// A store environment for tests: the real POSIX file system, processes and a hand-driven
// clock, with faults on demand. Every call goes through the real system unless a rule says
// otherwise, so tests run on real temporary folders and still reach every error path.
//
//   FakeEnv fake;
//   fake.fail(Call::rename, 1, EIO);                         // the next rename fails
//   fake.fail({.call = Call::open, .path = p, .nth = 2}, EACCES);
//   fake.fail_any(5, EIO);                                   // the 5th call of any kind
//   fake.interrupt(Call::write);                             // EINTR once
//   fake.shorten(Call::write, 3);                            // every write takes <= 3 bytes
//   fake.before_any(7, [](const Record&) { ::raise(SIGKILL); });
//   store::atomic(fake.env(), path, bytes);
//   fake.trace();                                            // every call made, in order
//
// A rule counts the calls it matches from the moment it is added; `nth` is 1-based. Hooks run
// before the call they are attached to, outside the fake's lock, so they may touch the disk
// directly (another writer) or end the process (a crash at that instant). A failed close still
// releases the descriptor, as Linux does.

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/posix_env.hpp"
#include "store/env.hpp"

namespace orvane::testing {

using store::Errno;

enum class Call {
  open,
  read,
  write,
  fsync,
  fstat,
  close,
  lstat,
  list,
  mkdir,
  rename,
  unlink,
  sync_dir,
  rmdir,
  real_path,
  spawn,
  poll,
  kill,
  wait,
};

inline std::string_view call_name(Call call) {
  switch (call) {
    case Call::open:
      return "open";
    case Call::read:
      return "read";
    case Call::write:
      return "write";
    case Call::fsync:
      return "fsync";
    case Call::fstat:
      return "fstat";
    case Call::close:
      return "close";
    case Call::lstat:
      return "lstat";
    case Call::list:
      return "list";
    case Call::mkdir:
      return "mkdir";
    case Call::rename:
      return "rename";
    case Call::unlink:
      return "unlink";
    case Call::sync_dir:
      return "sync_dir";
    case Call::rmdir:
      return "rmdir";
    case Call::real_path:
      return "real_path";
    case Call::spawn:
      return "spawn";
    case Call::poll:
      return "poll";
    case Call::kill:
      return "kill";
    case Call::wait:
      return "wait";
  }
  return "?";
}

// One call through the seam. `path` is the path given, the path a descriptor was opened with,
// the program of a spawn, or the program of the child a process call is about.
struct Record {
  Call call = Call::open;
  std::string path = {};
  std::string to = {};  // rename's target
  pid_t pid = 0;        // process calls other than spawn
  store::RenameMode mode = store::RenameMode::replace;  // rename's
  int flags = 0;                                        // open's
};

inline std::ostream& operator<<(std::ostream& out, const Record& record) {
  out << call_name(record.call) << ' ' << record.path;
  if (!record.to.empty()) out << " -> " << record.to;
  if (record.pid != 0) out << " (pid " << record.pid << ')';
  return out;
}

inline constexpr int kEvery = std::numeric_limits<int>::max();

// Which calls a rule applies to.
struct Match {
  std::optional<Call> call = std::nullopt;  // none: every file-system and process call
  std::string path = {};  // empty: any; else exactly this path (either side of a rename)
  int nth = 1;            // the first matching call it applies to
  int times = 1;          // matching calls in a row from there (kEvery: all)
};

using Hook = std::function<void(const Record&)>;

// Unix time stands still unless a test moves it; monotonic time moves only by sleeping, which
// returns at once after running `on_sleep` (a test may wait there for a real child).
class FakeClock final : public store::Clock {
 public:
  std::atomic<std::int64_t> now{1'767'225'600'000};  // 2026-01-01T00:00:00Z
  std::atomic<std::int64_t> monotonic{5'000'000};
  std::atomic<int> sleeps{0};
  std::function<void(std::int64_t)> on_sleep;

  std::int64_t now_ms() override { return now; }
  std::int64_t monotonic_ms() override { return monotonic; }
  void sleep_ms(std::int64_t ms) override {
    ++sleeps;
    monotonic += ms;
    now += ms;
    if (on_sleep) on_sleep(ms);
  }
};

class FakeEnv {
 public:
  explicit FakeEnv(std::string download_tool = "/usr/bin/brctl")
      : env_{fs_, processes_, clock_, std::move(download_tool)} {}
  FakeEnv(const FakeEnv&) = delete;
  FakeEnv& operator=(const FakeEnv&) = delete;

  // A child the code under test left behind is stopped, so one failing test cannot leave
  // processes to the next.
  ~FakeEnv() {
    for (pid_t pid : spawned_) {
      if (reaped_.contains(pid)) continue;
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }

  store::Env& env() { return env_; }
  store::FileSystem& fs() { return fs_; }
  store::Processes& processes() { return processes_; }
  FakeClock& clock() { return clock_; }

  void fail(Match match, Errno error) { add({std::move(match), error, {}}); }
  void fail(Call call, int nth, Errno error) { fail(Match{.call = call, .nth = nth}, error); }
  void fail_any(int nth, Errno error) { fail(Match{.nth = nth}, error); }
  void interrupt(Call call, int nth = 1) { fail(call, nth, EINTR); }
  void before(Match match, Hook hook) { add({std::move(match), 0, std::move(hook)}); }
  void before_any(int nth, Hook hook) { before(Match{.nth = nth}, std::move(hook)); }
  // From now on every read or write moves at most `most` bytes (at least one).
  void shorten(Call call, std::size_t most) {
    std::lock_guard lock(mutex_);
    (call == Call::read ? read_limit_ : write_limit_) = std::max<std::size_t>(most, 1);
  }
  // From now on renames that exchange or refuse to replace fail with EINVAL, as on file
  // systems that know only the plain rename.
  void plain_renames_only() { plain_renames_ = true; }
  // Drops every rule and limit; counts and the trace stay.
  void clear() {
    std::lock_guard lock(mutex_);
    rules_.clear();
    read_limit_ = write_limit_ = 0;
  }

  int count(Call call) const {
    std::lock_guard lock(mutex_);
    auto found = counts_.find(call);
    return found == counts_.end() ? 0 : found->second;
  }
  int count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(trace_.size());
  }
  std::vector<Record> trace() const {
    std::lock_guard lock(mutex_);
    return trace_;
  }
  // Descriptors opened through the seam and not closed yet.
  int open_descriptors() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(paths_.size());
  }
  std::vector<pid_t> spawned() const {
    std::lock_guard lock(mutex_);
    return spawned_;
  }
  bool reaped(pid_t pid) const {
    std::lock_guard lock(mutex_);
    return reaped_.contains(pid);
  }
  // kill calls aimed at a child already reaped through the seam (its pid may be reused).
  int signals_after_reaping() const {
    std::lock_guard lock(mutex_);
    return late_signals_;
  }

 private:
  std::atomic<bool> plain_renames_{false};
  struct Rule {
    Match match;
    Errno error = 0;  // 0: a hook
    Hook hook;
    int seen = 0;
  };

  class Files final : public store::FileSystem {
   public:
    explicit Files(FakeEnv& owner) : owner_(owner) {}

    std::expected<int, Errno> open(const std::string& path, int flags, mode_t mode) override {
      return owner_.through({.call = Call::open, .path = path, .flags = flags}, [&] {
        auto opened = owner_.real_fs_.open(path, flags, mode);
        if (opened) owner_.remember(*opened, path);
        return opened;
      });
    }
    std::expected<std::size_t, Errno> read(int fd, char* buffer, std::size_t size) override {
      return owner_.through({Call::read, owner_.path_of(fd)}, [&] {
        return owner_.real_fs_.read(fd, buffer, owner_.limited(Call::read, size));
      });
    }
    std::expected<std::size_t, Errno> write(int fd, const char* data, std::size_t size) override {
      return owner_.through({Call::write, owner_.path_of(fd)}, [&] {
        return owner_.real_fs_.write(fd, data, owner_.limited(Call::write, size));
      });
    }
    std::expected<void, Errno> fsync(int fd) override {
      return owner_.through({Call::fsync, owner_.path_of(fd)},
                            [&] { return owner_.real_fs_.fsync(fd); });
    }
    std::expected<struct stat, Errno> fstat(int fd) override {
      return owner_.through({Call::fstat, owner_.path_of(fd)},
                            [&] { return owner_.real_fs_.fstat(fd); });
    }
    std::expected<void, Errno> close(int fd) override {
      return owner_.through({Call::close, owner_.path_of(fd)}, [&] {
        owner_.forget(fd);
        return owner_.real_fs_.close(fd);
      });
    }
    std::expected<struct stat, Errno> lstat(const std::string& path) override {
      return owner_.through({Call::lstat, path}, [&] { return owner_.real_fs_.lstat(path); });
    }
    std::expected<std::vector<std::string>, Errno> list(const std::string& folder) override {
      return owner_.through({Call::list, folder}, [&] { return owner_.real_fs_.list(folder); });
    }
    std::expected<void, Errno> mkdir(const std::string& path, mode_t mode) override {
      return owner_.through({Call::mkdir, path}, [&] { return owner_.real_fs_.mkdir(path, mode); });
    }
    std::expected<void, Errno> rename(const std::string& from, const std::string& to,
                                      store::RenameMode mode) override {
      return owner_.through({.call = Call::rename, .path = from, .to = to, .mode = mode},
                            [&]() -> std::expected<void, Errno> {
                              if (mode != store::RenameMode::replace && owner_.plain_renames_)
                                return std::unexpected(EINVAL);
                              return owner_.real_fs_.rename(from, to, mode);
                            });
    }
    std::expected<void, Errno> unlink(const std::string& path) override {
      return owner_.through({Call::unlink, path}, [&] { return owner_.real_fs_.unlink(path); });
    }
    std::expected<void, Errno> sync_dir(const std::string& path) override {
      return owner_.through({Call::sync_dir, path}, [&] { return owner_.real_fs_.sync_dir(path); });
    }
    std::expected<void, Errno> rmdir(const std::string& path) override {
      return owner_.through({Call::rmdir, path}, [&] { return owner_.real_fs_.rmdir(path); });
    }
    std::expected<std::string, Errno> real_path(const std::string& path) override {
      return owner_.through({Call::real_path, path},
                            [&] { return owner_.real_fs_.real_path(path); });
    }

   private:
    FakeEnv& owner_;
  };

  class Children final : public store::Processes {
   public:
    explicit Children(FakeEnv& owner) : owner_(owner) {}

    std::expected<pid_t, Errno> spawn(const std::string& program,
                                      const std::vector<std::string>& arguments) override {
      return owner_.through({Call::spawn, program}, [&] {
        auto child = owner_.real_processes_.spawn(program, arguments);
        if (child) owner_.started(*child, program);
        return child;
      });
    }
    std::expected<std::optional<int>, Errno> poll(pid_t child) override {
      return owner_.through({Call::poll, owner_.program_of(child), {}, child}, [&] {
        auto status = owner_.real_processes_.poll(child);
        if (status && *status) owner_.ended(child);
        return status;
      });
    }
    std::expected<void, Errno> kill(pid_t child) override {
      return owner_.through({Call::kill, owner_.program_of(child), {}, child}, [&] {
        owner_.signalling(child);
        return owner_.real_processes_.kill(child);
      });
    }
    std::expected<int, Errno> wait(pid_t child) override {
      return owner_.through({Call::wait, owner_.program_of(child), {}, child}, [&] {
        auto status = owner_.real_processes_.wait(child);
        if (status) owner_.ended(child);
        return status;
      });
    }
    pid_t self() override { return owner_.real_processes_.self(); }

   private:
    FakeEnv& owner_;
  };

  static bool matches(const Match& match, const Record& record) {
    if (match.call && *match.call != record.call) return false;
    return match.path.empty() || match.path == record.path || match.path == record.to;
  }

  void add(Rule rule) {
    std::lock_guard lock(mutex_);
    rules_.push_back(std::move(rule));
  }

  // Records the call, runs the hooks due, then fails it or passes it to the real system.
  template <class Real>
  auto through(Record record, Real real) -> decltype(real()) {
    std::vector<Hook> hooks;
    Errno failure = 0;
    {
      std::lock_guard lock(mutex_);
      trace_.push_back(record);
      ++counts_[record.call];
      for (Rule& rule : rules_) {
        if (!matches(rule.match, record)) continue;
        ++rule.seen;
        if (rule.seen < rule.match.nth || rule.seen - rule.match.nth >= rule.match.times) continue;
        if (rule.hook)
          hooks.push_back(rule.hook);
        else if (failure == 0)
          failure = rule.error;
      }
    }
    for (const Hook& hook : hooks) hook(record);
    if (failure != 0) {
      if (record.call == Call::close) (void)real();
      return std::unexpected(failure);
    }
    return real();
  }

  std::size_t limited(Call call, std::size_t size) const {
    std::lock_guard lock(mutex_);
    const std::size_t limit = call == Call::read ? read_limit_ : write_limit_;
    return limit == 0 ? size : std::min(size, limit);
  }
  void remember(int fd, const std::string& path) {
    std::lock_guard lock(mutex_);
    paths_[fd] = path;
  }
  void forget(int fd) {
    std::lock_guard lock(mutex_);
    paths_.erase(fd);
  }
  std::string path_of(int fd) const {
    std::lock_guard lock(mutex_);
    auto found = paths_.find(fd);
    return found == paths_.end() ? "fd " + std::to_string(fd) : found->second;
  }
  void started(pid_t pid, const std::string& program) {
    std::lock_guard lock(mutex_);
    spawned_.push_back(pid);
    programs_[pid] = program;
    reaped_.erase(pid);
  }
  void ended(pid_t pid) {
    std::lock_guard lock(mutex_);
    reaped_.insert(pid);
  }
  void signalling(pid_t pid) {
    std::lock_guard lock(mutex_);
    if (reaped_.contains(pid)) ++late_signals_;
  }
  std::string program_of(pid_t pid) const {
    std::lock_guard lock(mutex_);
    auto found = programs_.find(pid);
    return found == programs_.end() ? std::string() : found->second;
  }

  platform::PosixFileSystem real_fs_;
  platform::PosixProcesses real_processes_;
  Files fs_{*this};
  Children processes_{*this};
  FakeClock clock_;
  store::Env env_;

  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  std::vector<Record> trace_;
  std::map<Call, int> counts_;
  std::map<int, std::string> paths_;
  std::size_t read_limit_ = 0;
  std::size_t write_limit_ = 0;
  std::vector<pid_t> spawned_;
  std::map<pid_t, std::string> programs_;
  std::set<pid_t> reaped_;
  int late_signals_ = 0;
};

// Direct POSIX helpers for arranging and inspecting folders; they bypass the seam.

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/orvane-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    char* real = ::realpath(pattern, nullptr);
    if (real == nullptr) throw std::runtime_error("realpath failed");
    path_ = real;
    ::free(real);
  }
  ~TempDir() {
    ::nftw(
        path_.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, std::string_view bytes, mode_t mode = 0644) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(fd);
}

// The file's bytes, or none when it cannot be opened.
inline std::optional<std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return bytes;
}

inline bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

inline struct stat status_of(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0)
    throw std::runtime_error("cannot stat " + path + ": " + std::strerror(errno));
  return status;
}

// Entry names of a folder in byte order, without "." and "..".
inline std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> found;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") found.push_back(name);
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

// Sets the process's file-creation mask for one scope.
class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t previous_;
};

}  // namespace orvane::testing
