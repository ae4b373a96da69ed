// A separate process committing changes (tools/store_driver) is killed with SIGKILL at random
// instants and at each file-system call of a commit. After every kill each data file must be
// whole, valid and equal to the version of the last committed step or of the step in flight;
// a commit of several files must have backed up what it replaced, a connected folder must have
// its first backup once written, and the folder must load again without a data issue.
//
// The bytes each step produces are found by replaying the same steps in this process on a
// copy of the folder as the killed child found it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "contracts/io.hpp"
#include "json/parse.hpp"
#include "platform/linux/posix_env.hpp"
#include "store/fake_env.hpp"
#include "store/files.hpp"
#include "store/records.hpp"
#include "store/store.hpp"
#include "support/maps.hpp"
#include "support/zone.hpp"
#include "time/local_time.hpp"
#include "tools/crash_steps.hpp"

extern char** environ;

namespace {

namespace store = orvane::store;
namespace contracts = orvane::contracts;
namespace crash = orvane::crash;
using orvane::testing::Call;
using orvane::testing::FakeEnv;
using orvane::testing::names;
using orvane::testing::read_file;
using orvane::testing::TempDir;
using orvane::testing::write_file;

// Data file name -> bytes.
using Files = std::map<std::string, std::string>;

constexpr std::string_view kBackups = ".orvane-backups";

class UtcZone : public orvane::support::ScopedZone {
 public:
  UtcZone() : ScopedZone("UTC0") {}
};

// Writing to a child that already died must fail the write, not end the test process.
class NoSigpipe {
 public:
  NoSigpipe() { ::sigaction(SIGPIPE, &ignore_, &previous_); }
  ~NoSigpipe() { ::sigaction(SIGPIPE, &previous_, nullptr); }
  NoSigpipe(const NoSigpipe&) = delete;
  NoSigpipe& operator=(const NoSigpipe&) = delete;

 private:
  struct sigaction ignore_ = [] {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    return action;
  }();
  struct sigaction previous_ {};
};

// The real file system without flushes: a replay only needs the bytes, not their durability.
class Unsynced final : public store::FileSystem {
 public:
  std::expected<int, store::Errno> open(const std::string& path, int flags, mode_t mode) override {
    return real_.open(path, flags, mode);
  }
  std::expected<std::size_t, store::Errno> read(int fd, char* buffer, std::size_t size) override {
    return real_.read(fd, buffer, size);
  }
  std::expected<std::size_t, store::Errno> write(int fd, const char* data,
                                                 std::size_t size) override {
    return real_.write(fd, data, size);
  }
  std::expected<void, store::Errno> fsync(int) override { return {}; }
  std::expected<struct stat, store::Errno> fstat(int fd) override { return real_.fstat(fd); }
  std::expected<void, store::Errno> close(int fd) override { return real_.close(fd); }
  std::expected<struct stat, store::Errno> lstat(const std::string& path) override {
    return real_.lstat(path);
  }
  std::expected<std::vector<std::string>, store::Errno> list(const std::string& folder) override {
    return real_.list(folder);
  }
  std::expected<void, store::Errno> mkdir(const std::string& path, mode_t mode) override {
    return real_.mkdir(path, mode);
  }
  std::expected<void, store::Errno> rename(const std::string& from, const std::string& to,
                                           store::RenameMode mode) override {
    return real_.rename(from, to, mode);
  }
  std::expected<void, store::Errno> unlink(const std::string& path) override {
    return real_.unlink(path);
  }
  std::expected<void, store::Errno> sync_dir(const std::string&) override { return {}; }

 private:
  orvane::platform::PosixFileSystem real_;
};

std::string join(std::string_view folder, std::string_view name) {
  return std::string(folder) + "/" + std::string(name);
}

// Every managed file of the folder with its bytes.
Files data_files(const std::string& folder) {
  Files files;
  for (const std::string& name : names(folder)) {
    if (!store::managed(name)) continue;
    auto bytes = read_file(join(folder, name));
    if (!bytes) throw std::runtime_error("cannot read " + join(folder, name));
    files.emplace(name, std::move(*bytes));
  }
  return files;
}

// A backup sub-folder's files; temporaries of an interrupted copy are not backed-up files.
Files backed_up_files(const std::string& folder) {
  Files files;
  for (const std::string& name : names(folder)) {
    if (name.starts_with(".orvane-write-")) continue;
    files.emplace(name, read_file(join(folder, name)).value_or("<unreadable>"));
  }
  return files;
}

// The names whose bytes differ between two states (present in one only included).
std::set<std::string> changed(const Files& before, const Files& after) {
  return orvane::support::differing_keys(before, after);
}

Files only(const Files& files, const std::set<std::string>& wanted) {
  Files kept;
  for (const auto& [name, bytes] : files) {
    if (wanted.contains(name)) kept.emplace(name, bytes);
  }
  return kept;
}

void install(const std::string& folder, const Files& files, bool marker) {
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make " + folder + ": " + std::strerror(errno));
  }
  for (const auto& [name, bytes] : files) write_file(join(folder, name), bytes);
  if (marker) write_file(join(folder, ".orvane-starter"), "blank start\n");
}

std::shared_ptr<store::Store> open_or_throw(const std::string& folder,
                                            std::optional<std::string> prefs, store::Env env) {
  auto opened = store::Store::open(folder, std::move(prefs), env);
  if (!opened) throw std::runtime_error("cannot open " + folder + ": " + opened.error());
  return *opened;
}

// The folder every case starts from: the starter files with the one task renamed "Habit 0",
// ticked on a day, and a focus session on it, so that a rename changes three files.
Files make_base() {
  TempDir dir;
  FakeEnv fake;
  const std::string folder = dir / "seed";
  auto opened = open_or_throw(folder, std::nullopt, fake.env());
  const std::int64_t at = fake.clock().now;
  std::vector<std::pair<contracts::Operation, std::int64_t>> steps = {
      {contracts::RenameTask{.from = "First habit", .to = crash::habit(0), .space = std::nullopt},
       at},
      {contracts::SetTask{
           .date = "2026-01-01", .task = crash::habit(0), .done = true, .space = std::nullopt},
       at},
      {contracts::StartTimer{
           .timer_type = "focus", .minutes = 25, .task = crash::habit(0), .space = std::nullopt},
       at},
      {contracts::StopTimer{}, at + 25 * orvane::time::kMinuteMs},
  };
  for (auto& [operation, when] : steps) {
    if (auto done = opened->mutate_at(std::move(operation), when); !done) {
      throw std::runtime_error("cannot set up the folder: " + done.error());
    }
  }
  return data_files(folder);
}

// The states a run of the crash sequence passes through from `base`: [0] is the base, [i]
// the folder after step from-1+i.
std::vector<Files> replay(const Files& base, crash::Sequence sequence, std::int64_t from,
                          std::int64_t steps) {
  TempDir dir;
  Unsynced fs;
  orvane::platform::PosixProcesses processes;
  orvane::testing::FakeClock clock;
  install(dir.path(), base, true);
  auto opened = open_or_throw(dir.path(), std::nullopt, store::Env{fs, processes, clock});
  std::vector<Files> states = {base};
  for (std::int64_t k = from; k < from + steps; ++k) {
    if (auto done = opened->mutate(crash::step(sequence, k)); !done) {
      throw std::runtime_error("replay of step " + std::to_string(k) + ": " + done.error());
    }
    states.push_back(data_files(dir.path()));
  }
  return states;
}

// Where a child keeps its data: a private folder and preferences file, and the connected
// folder when the case has one.
class Layout {
 public:
  explicit Layout(bool connected) : connected_(connected) {}

  bool connected() const { return connected_; }
  std::string private_folder() const { return root_ / "private"; }
  std::string prefs() const { return root_ / "preferences.json"; }
  std::string data() const { return connected_ ? root_ / "connected" : private_folder(); }

  // The data folder holding `files`, as the child is to find it.
  void install_data(const Files& files) const { install(data(), files, !connected_); }

  std::vector<std::string> arguments() const {
    std::vector<std::string> args = {"--private", private_folder(), "--prefs", prefs()};
    if (connected_) {
      args.push_back("--connected");
      args.push_back(data());
    }
    return args;
  }

 private:
  TempDir root_;
  bool connected_;
};

// The driver process with its standard input and output on pipes.
class Driver {
 public:
  explicit Driver(const std::vector<std::string>& extra) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults;
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> args = {ORVANE_STORE_DRIVER};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned =
        ::posix_spawn(&pid_, ORVANE_STORE_DRIVER, &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    output_ = output[0];
    if (spawned != 0) {
      pid_ = 0;
      ::close(input_);
      ::close(output_);
      throw std::runtime_error(std::string("cannot start the driver: ") + std::strerror(spawned));
    }
    spawned_pid_ = pid_;
  }
  ~Driver() {
    if (pid_ != 0) (void)kill();
    if (input_ >= 0) ::close(input_);
    ::close(output_);
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Kept after reaping: backup folder names carry it.
  pid_t pid() const { return spawned_pid_; }

  // Reads answers until `line` arrives; false when the output ends or 10 s pass first.
  bool wait_for(std::string_view line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::find(lines_.begin(), lines_.end(), line) == lines_.end()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return false;
    }
    return true;
  }

  void send(std::string_view text) {
    while (!text.empty()) {
      const ssize_t written = ::write(input_, text.data(), text.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;  // the driver is gone; its status tells why
      text.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  void close_input() {
    ::close(input_);
    input_ = -1;
  }

  // SIGKILL, then reap; answers the wait status.
  int kill() {
    ::kill(pid_, SIGKILL);
    return wait();
  }
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    return status;
  }

  // Every answer given; after the process has ended, the last ones too.
  const std::vector<std::string>& answers() {
    if (pid_ == 0) {
      while (read_some(10'000)) {
      }
    }
    return lines_;
  }
  std::string transcript() {
    std::string text;
    for (const std::string& line : answers()) text += line + " | ";
    return text + partial_;
  }

 private:
  bool read_some(int timeout_ms) {
    pollfd ready{output_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, timeout_ms);
    if (polled < 0 && errno == EINTR) return true;
    if (polled <= 0) return false;
    char buffer[4096];
    const ssize_t count = ::read(output_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) return true;
    if (count <= 0) return false;
    partial_.append(buffer, static_cast<std::size_t>(count));
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
      lines_.push_back(partial_.substr(0, end));
      partial_.erase(0, end + 1);
    }
    return true;
  }

  pid_t pid_ = 0;  // 0 once reaped
  pid_t spawned_pid_ = 0;
  int input_ = -1;
  int output_ = -1;
  std::vector<std::string> lines_;
  std::string partial_;
};

bool killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

std::string describe_status(int status) {
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  return "status " + std::to_string(status);
}

// The backup sub-folders a process made in the data folder, by name.
std::map<std::string, Files> backups_of(const std::string& folder, pid_t pid) {
  const std::string root = join(folder, kBackups);
  // "%Y%m%dT%H%M%S.mmm-PID-SEQ": the stamp holds no "-".
  const std::string tag = "-" + std::to_string(pid) + "-";
  std::map<std::string, Files> found;
  for (const std::string& name : names(root)) {
    if (name.find(tag) != std::string::npos) found.emplace(name, backed_up_files(join(root, name)));
  }
  return found;
}

bool has_backup(const std::map<std::string, Files>& backups, const Files& wanted) {
  return std::any_of(backups.begin(), backups.end(),
                     [&](const auto& entry) { return entry.second == wanted; });
}

std::string listing(const std::map<std::string, Files>& backups) {
  std::string text;
  for (const auto& [name, files] : backups) {
    text += name + ":";
    for (const auto& file : files) text += " " + file.first;
    text += "; ";
  }
  return text.empty() ? "(none)" : text;
}

// What one child stood between: states[0] is the data folder as it started, states[i] the
// folder after its i-th step; `done` steps were answered, and the next may have been in
// flight when it died.
struct ChildRun {
  const Layout& layout;
  const std::vector<Files>& states;
  std::size_t done;
  pid_t pid;
};

// Every data file whole and valid, one of its two versions; only the store's own names
// beside them.
void check_files(const ChildRun& run, const Files& now) {
  const Files& committed = run.states.at(run.done);
  const Files& in_flight = run.states.at(std::min(run.done + 1, run.states.size() - 1));
  std::set<std::string> all;
  for (const Files* files : {&committed, &in_flight, &now}) {
    for (const auto& entry : *files) all.insert(entry.first);
  }
  for (const std::string& name : all) {
    SCOPED_TRACE(name);
    const auto a = committed.find(name);
    const auto b = in_flight.find(name);
    const auto found = now.find(name);
    if (found == now.end()) {
      EXPECT_TRUE(a == committed.end() || b == in_flight.end()) << "a data file is missing";
      continue;
    }
    EXPECT_TRUE((a != committed.end() && found->second == a->second) ||
                (b != in_flight.end() && found->second == b->second))
        << "neither the committed nor the in-flight version:\n"
        << found->second;
    auto valid = store::validate_file(name, found->second);
    EXPECT_TRUE(valid.has_value()) << (valid ? "" : valid.error());
  }
  for (const std::string& name : names(run.layout.data())) {
    const bool own = store::managed(name) || name == ".orvane-starter" || name == kBackups ||
                     name.starts_with(".orvane-write-");
    EXPECT_TRUE(own) << "unexpected entry " << name;
  }
}

// Several files replaced: their previous versions are backed up first; in a connected folder
// every data file is backed up before the run's first write; a single file makes no backup
// of its own.
void check_backups(const ChildRun& run, const Files& now) {
  const auto backups = backups_of(run.layout.data(), run.pid);
  const std::size_t last = std::min(run.done + 1, run.states.size() - 1);
  std::size_t allowed = run.layout.connected() ? 1 : 0;
  for (std::size_t i = 1; i <= last; ++i) {
    const std::set<std::string> replaced = changed(run.states[i - 1], run.states[i]);
    if (replaced.size() < 2) continue;
    ++allowed;
    // The step in flight needs its backup once it has replaced anything.
    if (i > run.done && changed(run.states[i - 1], now).empty()) continue;
    EXPECT_TRUE(has_backup(backups, only(run.states[i - 1], replaced)))
        << "no backup of the versions step " << i << " replaced; backups: " << listing(backups);
  }
  EXPECT_LE(backups.size(), allowed) << listing(backups);
  if (run.layout.connected() && (run.done > 0 || !changed(run.states[0], now).empty())) {
    EXPECT_TRUE(has_backup(backups, run.states[0]))
        << "no first backup of the connected folder; backups: " << listing(backups);
  }
}

// The next run opens and loads the folder without a data issue, and opening it writes nothing.
void check_loads(const Layout& layout) {
  const std::vector<std::string> entries = names(layout.data());
  const Files files = data_files(layout.data());
  FakeEnv fake;
  auto opened = store::Store::open(layout.private_folder(), layout.prefs(), fake.env());
  ASSERT_TRUE(opened.has_value()) << opened.error();
  auto snapshot = (*opened)->inspect();
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  for (const contracts::DataIssue& issue : snapshot->issues) {
    ADD_FAILURE() << "data issue " << issue.file << ": " << issue.message;
  }
  EXPECT_TRUE(snapshot->conflicts.empty());
  EXPECT_EQ(fake.count(Call::rename) + fake.count(Call::unlink), 0);
  EXPECT_EQ(names(layout.data()), entries);
  EXPECT_EQ(data_files(layout.data()), files);
}

void check_after_kill(const ChildRun& run) {
  const Files now = data_files(run.layout.data());
  check_files(run, now);
  check_backups(run, now);
  check_loads(run.layout);
}

// "step K" answers in order from `from`; answers the last K (from-1 when none).
std::int64_t last_step(Driver& driver, std::int64_t from) {
  std::int64_t last = from - 1;
  for (const std::string& line : driver.answers()) {
    if (line == "ready") continue;
    std::int64_t k = 0;
    const std::string_view rest =
        std::string_view(line).substr(std::min<std::size_t>(5, line.size()));
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), k);
    if (!line.starts_with("step ") || error != std::errc() || end != rest.data() + rest.size() ||
        k != last + 1) {
      ADD_FAILURE() << "unexpected answer: " << line;
      continue;
    }
    last = k;
  }
  return last;
}

std::vector<std::string> with(std::vector<std::string> args, std::vector<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

struct RandomCase {
  const char* name;
  crash::Sequence sequence;
  const char* sequence_name;
  bool connected;
  int kills;
};

TEST(StoreCrash, KillsAtRandomInstantsLeaveEveryFileWholeBackedUpAndLoadable) {
  const UtcZone zone;
  const NoSigpipe no_sigpipe;
  const Files base = make_base();
  const std::vector<RandomCase> cases = {
      {"one file, private folder", crash::Sequence::one_file, "one-file", false, 80},
      {"several files, private folder", crash::Sequence::multi_file, "multi-file", false, 80},
      {"one file, connected folder", crash::Sequence::one_file, "one-file", true, 80},
      {"several files, connected folder", crash::Sequence::multi_file, "multi-file", true, 80},
  };
  std::mt19937 random(20260101);
  std::uniform_int_distribution<int> delay_us(0, 30'000);
  int kills = 0;
  std::int64_t steps = 0;
  for (const RandomCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Layout layout(c.connected);
    layout.install_data(base);
    Files start_files = base;
    std::int64_t from = 1;
    for (int kill = 0; kill < c.kills && !::testing::Test::HasFailure(); ++kill) {
      SCOPED_TRACE(::testing::Message() << "kill " << kill << ", run from step " << from);
      Driver driver(
          with(layout.arguments(), {"--loop", c.sequence_name, "--from", std::to_string(from)}));
      ASSERT_TRUE(driver.wait_for("ready")) << driver.transcript();
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
      const int status = driver.kill();
      ASSERT_TRUE(killed(status)) << describe_status(status) << ": " << driver.transcript();
      ++kills;

      const std::int64_t last = last_step(driver, from);
      steps += last - from + 1;
      const std::vector<Files> states = replay(start_files, c.sequence, from, last - from + 2);
      const ChildRun run{layout, states, static_cast<std::size_t>(last - from + 1), driver.pid()};
      check_after_kill(run);

      // Carry on from the folder as it is: past the step in flight when it was completed.
      const Files now = data_files(layout.data());
      from = now == states.back() ? last + 2 : last + 1;
      start_files = now;
    }
  }
  if (::testing::Test::HasFailure()) return;
  EXPECT_GE(kills, 300);
  std::printf("[ crash    ] %d kills at random instants, %lld steps committed\n", kills,
              static_cast<long long>(steps));
}

struct CallCase {
  const char* name;
  const char* operation;
  bool connected;
  std::size_t files;  // written by the commit
};

TEST(StoreCrash, AKillAtEachFileSystemCallOfACommitLeavesTheFolderWholeAndLoadable) {
  const UtcZone zone;
  const NoSigpipe no_sigpipe;
  const Files base = make_base();
  const char* tick = R"({"kind":"set_task","date":"2026-03-01","task":"Habit 0","done":true})";
  const char* rename = R"({"kind":"rename_task","from":"Habit 0","to":"Habit 1"})";
  const std::vector<CallCase> cases = {
      {"one file, private folder", tick, false, 1},
      {"several files, private folder", rename, false, 3},
      {"one file, first write into a connected folder", tick, true, 1},
      {"several files, first write into a connected folder", rename, true, 3},
  };
  int kills = 0;
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);

    // The dry run: the calls one mutation makes after opening, and the folder it leaves.
    const Layout dry(c.connected);
    dry.install_data(base);
    FakeEnv fake;
    if (c.connected) {
      write_file(dry.prefs(), store::encode(crash::connected_preferences(dry.data())));
    }
    auto opened = store::Store::open(dry.private_folder(), dry.prefs(), fake.env());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    auto value = orvane::json::parse(c.operation);
    ASSERT_TRUE(value.has_value());
    auto operation = contracts::from_value<contracts::Operation>(*value);
    ASSERT_TRUE(operation.has_value()) << operation.error();
    // A mutation first loads the folder as `inspect` does, writing nothing; its commit's
    // calls follow.
    const int before_load = fake.count();
    ASSERT_TRUE((*opened)->inspect().has_value());
    const int before = fake.count();
    const int load_calls = before - before_load;
    auto done = (*opened)->mutate(std::move(*operation));
    ASSERT_TRUE(done.has_value()) << done.error();
    const int calls = fake.count() - before;
    const Files after = data_files(dry.data());
    ASSERT_EQ(changed(base, after).size(), c.files);
    const std::vector<Files> states = {base, after};

    ASSERT_GT(calls, load_calls);
    for (int n = load_calls + 1; n <= calls + 1 && !::testing::Test::HasFailure(); ++n) {
      SCOPED_TRACE(::testing::Message() << "kill at call " << n << " of " << calls);
      const Layout layout(c.connected);
      layout.install_data(base);
      Driver driver(with(layout.arguments(), {"--kill-at-call", std::to_string(n)}));
      driver.send(std::string(c.operation) + "\n");
      driver.close_input();
      const int status = driver.wait();
      const bool finished = n > calls;
      if (finished) {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << describe_status(status) << ": " << driver.transcript();
        ASSERT_EQ(driver.answers(), (std::vector<std::string>{"ready", "ok 1"}));
      } else {
        ASSERT_TRUE(killed(status)) << describe_status(status) << ": " << driver.transcript();
        ASSERT_EQ(driver.answers(), std::vector<std::string>{"ready"});
        ++kills;
      }
      check_after_kill(ChildRun{layout, states, finished ? 1u : 0u, driver.pid()});

      // The next run completes a commit cut between two files.
      const Files now = data_files(layout.data());
      if (now != base && now != after) {
        Driver next(layout.arguments());
        next.send(std::string(c.operation) + "\n");
        next.close_input();
        const int next_status = next.wait();
        EXPECT_TRUE(WIFEXITED(next_status) && WEXITSTATUS(next_status) == 0)
            << describe_status(next_status);
        EXPECT_EQ(next.answers(), (std::vector<std::string>{"ready", "ok 1"}));
        EXPECT_EQ(data_files(layout.data()), after);
      }
    }
  }
  std::printf("[ crash    ] %d kills at a file-system call\n", kills);
}

}  // namespace
