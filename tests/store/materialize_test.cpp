/*
 * Drives store::materialize with a FakeEnv that supplies the clock, records calls and injects
 * failures, while the download tool is a real shell script run as a child process. The fixture
 * creates a data folder holding a placeholder, and tool() installs the script. A hook on the fake
 * clock's sleep waits for the real child to reach a given state, so simulated time cannot run
 * ahead of it. The trace then shows how each child was polled, killed and reaped. The last two
 * tests use the platform's own process and clock classes directly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/posix_env.hpp"
#include "store/fake_env.hpp"
#include "store/files.hpp"
#include "support/eventually.hpp"

namespace {

namespace store = orvane::store;
using orvane::store::Errno;
using orvane::testing::Call;
using orvane::testing::exists;
using orvane::testing::FakeEnv;
using orvane::testing::read_file;
using orvane::testing::Record;
using orvane::testing::TempDir;
using orvane::testing::write_file;

constexpr char kFailed[] = "iCloud download failed; choose Keep Downloaded for this folder";
constexpr char kNotDownloaded[] =
    "iCloud placeholder is not downloaded; choose Keep Downloaded and retry";

// Flattens the three results into one string for comparison. The prefix keeps them apart: a file
// whose content is "none" gives "bytes: none".
std::string outcome(const std::expected<std::optional<std::string>, std::string>& read) {
  if (!read) return "error: " + read.error();
  if (!*read) return "none";
  return "bytes: " + **read;
}

using orvane::support::eventually;

// Whether the child has ended, without reaping it.
bool has_ended(pid_t pid) {
  // WNOWAIT leaves the child to be reaped by the code under test. With WNOHANG the call also
  // returns 0 when nothing has ended, which is why info starts zeroed and si_pid is compared.
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0 &&
         info.si_pid == pid;
}

// Whether the tool has ended, reaped through the seam or not.
bool tool_ended(const FakeEnv& fake, pid_t pid) { return fake.reaped(pid) || has_ended(pid); }

// A zombie still has its /proc entry, so false means that the process has ended and been reaped.
bool process_exists(pid_t pid) { return exists("/proc/" + std::to_string(pid)); }

// No child of this process is left, running or as a zombie.
void expect_no_child_left(const std::vector<pid_t>& spawned) {
  for (pid_t pid : spawned) EXPECT_FALSE(process_exists(pid)) << "pid " << pid;
  errno = 0;
  // A positive result is a zombie nobody collected, and ECHILD means there are no children at all.
  // Zero means some child is still running; for the given pids the loop above has ruled that out.
  const pid_t zombie = ::waitpid(-1, nullptr, WNOHANG);
  EXPECT_TRUE(zombie == 0 || (zombie < 0 && errno == ECHILD)) << "reaped a leftover: " << zombie;
}

// The calls made to the child with this pid, in order.
std::vector<Call> process_calls(const FakeEnv& fake, pid_t pid) {
  std::vector<Call> calls;
  for (const Record& record : fake.trace())
    if (record.pid == pid) calls.push_back(record.call);
  return calls;
}

class MaterializeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    write_file(placeholder, "placeholder");
  }

  // A stand-in for the download tool: a shell script in the test folder.
  std::string tool(const std::string& body, mode_t mode = 0755) {
    // The counter gives each script a path of its own. The path is set on the fixture's fake
    // alone, so a test with its own FakeEnv has to assign the returned path itself.
    const std::string path = dir / ("tool-" + std::to_string(++tools_));
    write_file(path, "#!/bin/sh\n" + body + "\n", mode);
    fake.env().download_tool = path;
    return path;
  }

  // Shell text that makes the file appear under its own name in one step.
  std::string arrive(const std::string& bytes) const {
    // Writes to a side file and renames it within the same folder, so a poll sees either no file
    // or the complete one. The bytes go between single quotes and must not contain one themselves.
    return "printf '%s' '" + bytes + "' > '" + folder + "/.part' && mv '" + folder + "/.part' '" +
           file + "'";
  }

  pid_t child() const {
    const std::vector<pid_t> spawned = fake.spawned();
    return spawned.empty() ? 0 : spawned.back();
  }

  std::int64_t waited_ms() { return fake.clock().monotonic - start_; }

  TempDir dir;
  FakeEnv fake;
  // The order of these fields matters, since members are initialised as declared: folder needs
  // dir, file and placeholder need folder, and start_ further down needs fake.
  const std::string folder = dir / "data";
  const std::string name = "sleep-data.json";
  const std::string file = folder + "/" + name;
  const std::string placeholder = folder + "/.sleep-data.json.icloud";

 private:
  int tools_ = 0;
  std::int64_t start_ = fake.clock().monotonic;
};

TEST_F(MaterializeTest, RefusesUnsafeNamesWithoutTouchingTheDisk) {
  // The last name needs its explicit length, 15 characters plus the zero byte and the x. Without
  // it the string would end at the zero byte and be an acceptable name.
  const std::vector<std::string> names = {"",
                                          ".",
                                          "..",
                                          "a/b",
                                          "/sleep-data.json",
                                          "sleep-data.json/",
                                          "../sleep-data.json",
                                          std::string("sleep-data.json\0x", 17)};
  for (const std::string& unsafe : names) {
    EXPECT_EQ(outcome(store::materialize(fake.env(), folder, unsafe)), "error: Unsafe file name")
        << unsafe;
  }
  EXPECT_EQ(fake.count(), 0);
}

TEST_F(MaterializeTest, ReadsWhatIsThereWithoutStartingTheTool) {
  write_file(folder + "/orvane-settings.json", "{}");
  ASSERT_EQ(::mkdir((folder + "/daily-log-x.json").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(placeholder.c_str(), (folder + "/.focus-timer.json.icloud").c_str()), 0);
  // If the tool were started its failure would show, as this script does nothing but fail.
  tool("exit 1");

  struct Case {
    std::string name;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"orvane-settings.json", "bytes: {}"},
      {"orvane-spaces.json", "none"},  // neither file nor placeholder
      {"daily-log-x.json", "error: Not a regular file or file exceeds 8 MiB"},
      {"focus-timer.json", "error: Symlinks are not allowed"},  // the placeholder is a link
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome(store::materialize(fake.env(), folder, c.name)), c.expected) << c.name;
  EXPECT_EQ(fake.count(Call::spawn), 0);
}

TEST_F(MaterializeTest, RunsTheToolWithDownloadAndThePlaceholdersPathOnly) {
  // The script records its argument count as well as the first two arguments, so a third one would
  // be noticed.
  tool("printf '%s\\n' \"$#\" \"$1\" \"$2\" > '" + dir.path() + "/arguments'\n" +
       arrive("downloaded"));
  fake.clock().on_sleep = [&](std::int64_t) {
    const pid_t pid = child();
    // Either state is accepted because a poll may already have reaped the tool by a later sleep,
    // and from then on has_ended alone would stay false.
    ASSERT_TRUE(eventually([&] { return tool_ended(fake, pid); }));
  };

  EXPECT_EQ(outcome(store::materialize(fake.env(), folder, name)), "bytes: downloaded");
  EXPECT_EQ(read_file(dir / "arguments"), "2\ndownload\n" + placeholder + "\n");
  expect_no_child_left(fake.spawned());
}

TEST_F(MaterializeTest, AToolThatFailsGivesTheDownloadFailedTextAtTheFirstPollAfterItEnded) {
  // The last script signals its own shell, so the tool ends by a signal and not with an exit code;
  // both must give the same text.
  for (const std::string body : {"exit 1", "exit 7", "kill -TERM $$"}) {
    SCOPED_TRACE(body);
    FakeEnv local;
    const std::int64_t start = local.clock().monotonic;
    local.env().download_tool = tool(body);
    local.clock().on_sleep = [&](std::int64_t) {
      const pid_t pid = local.spawned().back();
      ASSERT_TRUE(eventually([&] { return tool_ended(local, pid); }));
    };

    EXPECT_EQ(outcome(store::materialize(local.env(), folder, name)),
              std::string("error: ") + kFailed);
    // One sleep lasts 100 ms, so at most one may pass before the failure is noticed.
    EXPECT_LE(local.clock().monotonic - start, 100);
    const pid_t pid = local.spawned().at(0);
    EXPECT_TRUE(local.reaped(pid));
    // The poll that saw the end has also reaped the child. A kill after that could hit an
    // unrelated process that was given the same pid.
    EXPECT_EQ(local.count(Call::kill), 0);
    EXPECT_EQ(local.count(Call::wait), 0);
    expect_no_child_left(local.spawned());
  }
}

TEST_F(MaterializeTest, AToolThatEndsWellWithoutTheFileTimesOutAfterThreeSeconds) {
  tool("exit 0");
  fake.clock().on_sleep = [&](std::int64_t) {
    const pid_t pid = child();
    ASSERT_TRUE(eventually([&] { return tool_ended(fake, pid); }));
  };

  EXPECT_EQ(outcome(store::materialize(fake.env(), folder, name)),
            std::string("error: ") + kNotDownloaded);
  // Ending well is no failure, so the wait for the file goes on to the deadline: 30 sleeps of 100
  // ms.
  EXPECT_EQ(waited_ms(), 3000);
  EXPECT_EQ(fake.clock().sleeps, 30);
  // Polled until it was reaped, and never asked about or signalled again.
  const std::vector<Call> calls = process_calls(fake, child());
  ASSERT_FALSE(calls.empty());
  EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](Call c) { return c == Call::poll; }));
  // The hook holds the first sleep until the tool has ended, which leaves room for one poll that
  // finds it running and one that reaps it.
  EXPECT_LE(calls.size(), 2u);
  EXPECT_EQ(fake.signals_after_reaping(), 0);
  expect_no_child_left(fake.spawned());
}

TEST_F(MaterializeTest, TheArrivedFileIsReturnedAndTheStillRunningToolKilledAndReaped) {
  // exec puts sleep in place of the shell under the same pid, so the kill reaches it and no
  // grandchild is left behind.
  tool(arrive("fresh bytes") + "\nexec sleep 30");
  fake.clock().on_sleep = [&](std::int64_t) {
    ASSERT_TRUE(eventually([&] { return exists(file); }));
  };

  EXPECT_EQ(outcome(store::materialize(fake.env(), folder, name)), "bytes: fresh bytes");
  const std::vector<Call> calls = process_calls(fake, child());
  ASSERT_GE(calls.size(), 2u);
  // The kill has to come before the wait, which would otherwise block until the 30 seconds of
  // sleep are over.
  EXPECT_EQ(calls[calls.size() - 2], Call::kill);
  EXPECT_EQ(calls.back(), Call::wait);
  EXPECT_TRUE(fake.reaped(child()));
  EXPECT_LE(waited_ms(), 3000);
  expect_no_child_left(fake.spawned());
}

TEST_F(MaterializeTest, EveryOtherWayOutKillsAndReapsTheRunningTool) {
  struct Case {
    std::string way;
    std::function<void(FakeEnv&)> arrange;
    std::string expected;
  };
  // No sleep hook is set, since the tool is meant to be running still at each way out. The
  // injected errors strike a later call, such as the third open of the file, so that the tool has
  // been started by then.
  const std::vector<Case> cases = {
      {"deadline", [](FakeEnv&) {}, std::string("error: ") + kNotDownloaded},
      {"read error while polling",
       [&](FakeEnv& f) { f.fail({.call = Call::open, .path = file, .nth = 3}, EIO); },
       "error: Input/output error"},
      {"refused status query", [](FakeEnv& f) { f.fail(Call::poll, 2, ECHILD); },
       "error: No child processes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    FakeEnv local;
    local.env().download_tool = tool("exec sleep 30");
    c.arrange(local);

    EXPECT_EQ(outcome(store::materialize(local.env(), folder, name)), c.expected);
    const pid_t pid = local.spawned().at(0);
    const std::vector<Call> calls = process_calls(local, pid);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], Call::kill);
    EXPECT_EQ(calls.back(), Call::wait);
    EXPECT_TRUE(local.reaped(pid));
    expect_no_child_left(local.spawned());
  }
}

TEST_F(MaterializeTest, AToolThatCannotBeStartedFailsAtOnceWithTheSystemsText) {
  write_file(dir / "not-executable", "#!/bin/sh\nexit 0\n", 0644);
  struct Case {
    std::string tool;
    std::string expected;
  };
  // In turn: no such path, a script without the execute bit, and a directory, which the system
  // refuses to execute with the same error.
  const std::vector<Case> cases = {
      {dir / "absent-tool", "error: No such file or directory"},
      {dir / "not-executable", "error: Permission denied"},
      {dir.path(), "error: Permission denied"},
  };
  for (const Case& c : cases) {
    FakeEnv local(c.tool);
    const std::int64_t start = local.clock().monotonic;
    EXPECT_EQ(outcome(store::materialize(local.env(), folder, name)), c.expected) << c.tool;
    // A clock that has not moved shows that the error came back without a single wait.
    EXPECT_EQ(local.clock().monotonic, start) << c.tool;
    EXPECT_TRUE(local.spawned().empty()) << c.tool;
    EXPECT_EQ(local.count(Call::poll), 0) << c.tool;
  }
  expect_no_child_left({});
}

TEST(PosixProcesses, StartsTheProgramWithItsArgumentsNullStreamsAndNothingElseInherited) {
  // A descriptor the child could inherit if nothing closed it, and an ignored signal the
  // child must not inherit.
  const int leaky = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(leaky, 0);
  // An ignored signal stays ignored across exec, while a handler is reset, so the spawning code
  // has to restore the default itself.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);

  orvane::platform::PosixProcesses processes;
  auto spawned = processes.spawn("/bin/sleep", {"30"});
  ::signal(SIGXFSZ, previous);
  ::close(leaky);
  // The signal and the descriptor are put back before this first check after the spawn, so
  // returning early here cannot affect later tests.
  ASSERT_TRUE(spawned) << store::system_text(spawned.error());
  const pid_t pid = *spawned;
  const std::string proc = "/proc/" + std::to_string(pid);

  // The vfork parent resumes while the new program is still being set up.
  std::string arguments;
  EXPECT_TRUE(
      eventually([&] { return !(arguments = read_file(proc + "/cmdline").value_or("")).empty(); }));
  // The arguments are separated by zero bytes, so the length is given: 10 for the path, 2 for "30"
  // and one zero byte after each makes 14.
  EXPECT_EQ(arguments, std::string("/bin/sleep\0"
                                   "30\0",
                                   14));
  // The program may open files of its own while it starts; an inherited one would stay.
  const std::vector<std::string> streams = {"0", "1", "2"};
  EXPECT_TRUE(eventually([&] { return orvane::testing::names(proc + "/fd") == streams; }))
      << ::testing::PrintToString(orvane::testing::names(proc + "/fd"));
  for (const char* fd : {"0", "1", "2"}) {
    char target[64] = {};
    // readlink adds no terminator; the zeroed buffer and the size less one provide it.
    ASSERT_GT(::readlink((proc + "/fd/" + fd).c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/dev/null") << "fd " << fd;
  }
  const std::string status = read_file(proc + "/status").value_or("");
  const std::size_t ignored = status.find("SigIgn:\t");
  ASSERT_NE(ignored, std::string::npos);
  // The label with its tab is 8 characters long, and 16 hexadecimal digits follow, one bit per
  // signal. Signal n is bit n - 1, hence the shift below.
  const unsigned long long mask = std::stoull(status.substr(ignored + 8, 16), nullptr, 16);
  EXPECT_EQ(mask & (1ULL << (SIGXFSZ - 1)), 0u) << "SIGXFSZ still ignored";
  // Nor any other, the C library's own real-time signals included.
  EXPECT_EQ(mask, 0u) << status.substr(ignored, 24);

  // poll has three answers: an empty optional while the child runs, a status once it has ended,
  // and an error when there is no such child. After wait has collected the status, the last one,
  // ECHILD, is due.
  auto running = processes.poll(pid);
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());
  ASSERT_TRUE(processes.kill(pid));
  auto ended = processes.wait(pid);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFSIGNALED(*ended) && WTERMSIG(*ended) == SIGKILL) << *ended;
  auto gone = processes.poll(pid);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), ECHILD);
  expect_no_child_left({pid});
}

TEST(SystemClock, SleepsAtLeastTheGivenTimeOnTheMonotonicClock) {
  orvane::platform::SystemClock clock;
  const std::int64_t before = clock.monotonic_ms();
  clock.sleep_ms(30);
  EXPECT_GE(clock.monotonic_ms() - before, 30);
  // The wall clock is read separately and may be adjusted at any time, so a second of difference
  // is allowed.
  const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  EXPECT_LE(std::abs(clock.now_ms() - wall), 1000);
}

}  // namespace
