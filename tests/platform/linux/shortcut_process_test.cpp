// A focus Shortcut's file and process on real executables in a temporary folder: how a name is
// found (links only inside the folder), how the process ends, what it inherits, and the
// limits: the run time, a child left holding the error output, and the error output's size.

#include "platform/linux/shortcut_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/temp_dir.hpp"
#include "support/eventually.hpp"

namespace {

namespace fs = std::filesystem;
using orvane::platform::find_shortcut;
using orvane::platform::run_shortcut_process;
using orvane::platform::ShortcutEnd;
using orvane::platform::ShortcutFile;
using orvane::platform::ShortcutLimits;
using orvane::platform::testing::TempDir;
using orvane::support::eventually;
using namespace std::chrono_literals;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& bytes, fs::perms mode) {
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, mode);
}

void write_script(const std::string& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body, fs::perms::owner_all);
}

std::string kind_name(ShortcutFile::Kind kind) {
  switch (kind) {
    case ShortcutFile::Kind::found: return "found";
    case ShortcutFile::Kind::folder_missing: return "folder_missing";
    case ShortcutFile::Kind::not_found: return "not_found";
    case ShortcutFile::Kind::outside: return "outside";
    case ShortcutFile::Kind::not_executable: return "not_executable";
    case ShortcutFile::Kind::error: return "error";
  }
  return "?";
}

// Whether the process `pid` has ended (gone, or a zombie nobody reaps).
bool ended(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

pid_t pid_in(const std::string& path) {
  pid_t pid = 0;
  EXPECT_TRUE(eventually([&] {
    std::istringstream(read_file(path)) >> pid;
    return pid > 0;
  })) << path;
  return pid;
}

// ---- Finding the file ----

class FindShortcut : public ::testing::Test {
 protected:
  FindShortcut() {
    fs::create_directories(folder);
    fs::create_directories(folder + "/sub");
    write_script(folder + "/Go", "exit 0\n");
    write_script(folder + "/sub/inner", "exit 0\n");
    write_script(dir / "outside", "exit 0\n");
    write_file(folder + "/plain", "data", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("sub/inner", folder + "/to-inner");
    fs::create_symlink(folder + "/Go", folder + "/absolute-to-go");
    fs::create_symlink("../outside", folder + "/to-outside");
    fs::create_symlink("nowhere", folder + "/dangling");
    fs::create_symlink(".", folder + "/self");
    fs::create_symlink("loop", folder + "/loop");
    // The folder reached through a link of its own.
    fs::create_directory_symlink(folder, dir / "linked");
  }

  ShortcutFile find(const std::string& in, const std::string& name) {
    return find_shortcut(in, in + "/" + name);
  }

  TempDir dir;
  const std::string folder = dir / "shortcuts";
};

TEST_F(FindShortcut, EachKindOfEntry) {
  const std::string real = fs::canonical(folder).string();
  struct Case {
    std::string in, name, kind, target;
  };
  const std::string linked = dir / "linked";
  const Case cases[] = {
      {folder, "Go", "found", real + "/Go"},
      {folder, "to-inner", "found", real + "/sub/inner"},
      {folder, "absolute-to-go", "found", real + "/Go"},
      {linked, "Go", "found", real + "/Go"},
      {linked, "to-inner", "found", real + "/sub/inner"},
      {folder, "to-outside", "outside", ""},
      {folder, "missing", "not_found", ""},
      {folder, "dangling", "not_found", ""},
      {folder, "plain", "not_executable", ""},
      {folder, "sub", "not_executable", ""},
      {folder, "self", "not_executable", ""},
      {dir / "absent", "Go", "folder_missing", ""},
      {folder + "/Go", "x", "folder_missing", ""},  // a file where the folder should be
  };
  for (const auto& test : cases) {
    const ShortcutFile file = find(test.in, test.name);
    EXPECT_EQ(kind_name(file.kind), test.kind) << test.in << " " << test.name;
    EXPECT_EQ(file.target, test.target) << test.in << " " << test.name;
  }
  const ShortcutFile loop = find(folder, "loop");
  EXPECT_EQ(kind_name(loop.kind), "error");
  EXPECT_EQ(loop.error, ELOOP);
}

TEST_F(FindShortcut, AFileWithoutAnExecuteBitIsNotExecutable) {
  fs::permissions(folder + "/Go", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(kind_name(find(folder, "Go").kind), "not_executable");
}

// ---- Running it ----

class RunShortcut : public ::testing::Test {
 protected:
  ShortcutEnd run(const std::string& name, ShortcutLimits limits = {.time = 20s}) {
    const std::string path = dir / name;
    return run_shortcut_process(path, path, limits);
  }
  std::string script(const std::string& name, const std::string& body) {
    write_script(dir / name, body);
    return dir / name;
  }

  TempDir dir;
};

int exit_code(const ShortcutEnd& end) {
  return WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1;
}

TEST_F(RunShortcut, ExitStatusAndErrorOutput) {
  script("ok", "echo 'warning: nothing to do' >&2\nexit 0\n");
  script("fails", "printf 'first\\r\\nsecond\\n' >&2\nexit 3\n");
  script("killed", "kill -TERM $$\nsleep 5\n");
  script("quiet", "exit 7\n");

  const ShortcutEnd ok = run("ok");
  EXPECT_EQ(ok.kind, ShortcutEnd::Kind::exited);
  EXPECT_EQ(exit_code(ok), 0);
  EXPECT_EQ(ok.error_output, "warning: nothing to do\n");

  const ShortcutEnd fails = run("fails");
  EXPECT_EQ(fails.kind, ShortcutEnd::Kind::exited);
  EXPECT_EQ(exit_code(fails), 3);
  EXPECT_EQ(fails.error_output, "first\r\nsecond\n");

  const ShortcutEnd killed = run("killed");
  EXPECT_EQ(killed.kind, ShortcutEnd::Kind::exited);
  EXPECT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGTERM) << killed.status;

  const ShortcutEnd quiet = run("quiet");
  EXPECT_EQ(exit_code(quiet), 7);
  EXPECT_EQ(quiet.error_output, "");
}

TEST_F(RunShortcut, NoShellAndNoSearchPath) {
  // No "#!": the system cannot run it, and no shell is tried in its place.
  write_file(dir / "no-hash-bang", "exit 0\n", fs::perms::owner_all);
  const ShortcutEnd script = run("no-hash-bang");
  EXPECT_EQ(script.kind, ShortcutEnd::Kind::not_started);
  EXPECT_EQ(script.error, ENOEXEC);

  // A relative path is not looked up in PATH.
  const ShortcutEnd relative = run_shortcut_process("sh", "sh", {.time = 20s});
  EXPECT_EQ(relative.kind, ShortcutEnd::Kind::not_started);
  EXPECT_EQ(relative.error, ENOENT);
}

TEST_F(RunShortcut, TheTimeLimitKillsTheWholeGroup) {
  const std::string pids = dir / "pids";
  script("slow", "sleep 60 &\necho $! > '" + pids + "'\nsleep 60\n");
  // Long enough for the script to have started its child.
  const ShortcutEnd end = run("slow", {.time = 3s});
  EXPECT_EQ(end.kind, ShortcutEnd::Kind::timed_out);
  const pid_t background = pid_in(pids);
  EXPECT_TRUE(eventually([&] { return ended(background); }));
}

// A child left in the background that keeps the error output open: once the Shortcut itself
// has ended, the rest of the output gets a second, then its group is killed.
TEST_F(RunShortcut, AChildHoldingTheErrorOutputDoesNotHoldTheRun) {
  const std::string pids = dir / "pids";
  script("leaves-child", "sleep 60 &\necho $! > '" + pids + "'\necho 'half done' >&2\nexit 4\n");
  const ShortcutEnd end = run("leaves-child", {.time = 60s});
  EXPECT_EQ(end.kind, ShortcutEnd::Kind::exited);
  EXPECT_EQ(exit_code(end), 4);
  EXPECT_EQ(end.error_output, "half done\n");
  const pid_t background = pid_in(pids);
  EXPECT_TRUE(eventually([&] { return ended(background); }));
}

TEST_F(RunShortcut, AChildThatLetGoOfTheOutputIsLeftRunning) {
  const std::string pids = dir / "pids";
  script("detaches", "sleep 60 2>/dev/null &\necho $! > '" + pids + "'\nexit 0\n");
  const ShortcutEnd end = run("detaches", {.time = 60s, .tail = 60s});
  EXPECT_EQ(end.kind, ShortcutEnd::Kind::exited);
  const pid_t background = pid_in(pids);
  EXPECT_FALSE(ended(background));
  ::kill(background, SIGKILL);
}

TEST_F(RunShortcut, ErrorOutputIsCutAtTheLimitAndReadAsUtf8) {
  // 8,191 bytes, then a two-byte character the limit cuts in two.
  script("cut", "head -c 8191 /dev/zero | tr '\\0' a >&2\nprintf '\\303\\251 and more' >&2\n"
                "exit 1\n");
  // Exactly at the limit, whole characters only.
  script("whole", "head -c 8190 /dev/zero | tr '\\0' b >&2\nprintf '\\303\\251' >&2\nexit 1\n");
  script("invalid", "printf 'bad \\377 byte\\n' >&2\nexit 1\n");
  script("truncated-end", "printf 'ends in \\303' >&2\nexit 1\n");
  script("flood", "head -c 100000 /dev/zero | tr '\\0' c >&2\nexit 1\n");

  EXPECT_EQ(run("cut").error_output, std::string(8191, 'a'));
  EXPECT_EQ(run("whole").error_output, std::string(8190, 'b') + "\u00e9");
  EXPECT_EQ(run("invalid").error_output, "");
  // Not cut by the limit: output that is not UTF-8 gives no text.
  EXPECT_EQ(run("truncated-end").error_output, "");
  const ShortcutEnd flood = run("flood");
  EXPECT_EQ(flood.kind, ShortcutEnd::Kind::exited);
  EXPECT_EQ(flood.error_output, std::string(8192, 'c'));
}

// ---- What the process inherits ----

std::string field(const std::string& status, const std::string& name) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(name + ":")) {
      std::string value = line.substr(name.size() + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      return value;
    }
  }
  return "(missing)";
}

std::vector<std::string> nul_separated(const std::string& bytes) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : bytes) {
    if (c == '\0') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

// The child of this process running `exe`, or 0.
// Processes come and go while /proc is read (ctest runs many at once): a failed step of the
// walk ends it without an answer, and the caller polls again.
pid_t child_running(const std::string& exe) {
  std::error_code walk;
  for (fs::directory_iterator it("/proc", walk), end; !walk && it != end; it.increment(walk)) {
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error).string() != exe) continue;
    if (field(read_file(entry.path() / "status"), "PPid") != std::to_string(::getpid())) continue;
    return static_cast<pid_t>(std::stol(name));
  }
  return 0;
}

// The program's own state at a Shortcut's start as Orvane has it: SIGPIPE and SIGXFSZ ignored,
// a blocked signal, a descriptor without close-on-exec, its token in the environment.
class Inherited : public ::testing::Test {
 protected:
  Inherited() {
    old_pipe_ = ::signal(SIGPIPE, SIG_IGN);
    old_xfsz_ = ::signal(SIGXFSZ, SIG_IGN);
    sigset_t blocked;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR1);
    ::sigaddset(&blocked, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask_);
    stray_ = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC
    ::setenv("ORVANE_TOKEN", "5f0e3a9c", 1);
    ::setenv("ORVANE_SHORTCUTS_DIR", dir.path().c_str(), 1);
    ::setenv("SHORTCUT_PROBE_KEEP", "kept", 1);
  }
  ~Inherited() override {
    ::unsetenv("ORVANE_TOKEN");
    ::unsetenv("ORVANE_SHORTCUTS_DIR");
    ::unsetenv("SHORTCUT_PROBE_KEEP");
    ::close(stray_);
    ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    ::signal(SIGPIPE, old_pipe_);
    ::signal(SIGXFSZ, old_xfsz_);
  }

  TempDir dir;
  sighandler_t old_pipe_;
  sighandler_t old_xfsz_;
  sigset_t old_mask_;
  int stray_ = -1;
};

// The probe is a copy of `yes`: a real program that runs until stopped, so its state can be
// read from /proc exactly as Orvane left it. It is reached through a linked folder and a link,
// so its first argument differs from the file that runs.
TEST_F(Inherited, ACleanChild) {
  const std::string folder = dir / "shortcuts";
  fs::create_directories(folder);
  fs::copy_file("/usr/bin/yes", folder + "/yes-copy");
  fs::create_symlink("yes-copy", folder + "/probe");
  fs::create_directory_symlink(folder, dir / "linked");
  const std::string linked = dir / "linked";
  const ShortcutFile file = find_shortcut(linked, linked + "/probe");
  ASSERT_EQ(file.kind, ShortcutFile::Kind::found);
  const std::string target = fs::canonical(folder + "/yes-copy").string();
  ASSERT_EQ(file.target, target);

  std::map<std::string, std::string> seen;
  std::set<std::string> environment;
  std::atomic<bool> probed = false;
  std::thread inspector([&] {
    pid_t pid = 0;
    if (!eventually([&] { return (pid = child_running(target)) != 0; })) return;
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::vector<std::string> argv = nul_separated(read_file(proc + "/cmdline"));
    seen["argc"] = std::to_string(argv.size());
    seen["argv0"] = argv.empty() ? "" : argv[0];
    for (const auto& variable : nul_separated(read_file(proc + "/environ"))) {
      environment.insert(variable);
    }
    seen["cwd"] = fs::read_symlink(proc + "/cwd").string();
    // The loader and the locale open files of their own while the program starts (its
    // libraries, the locale archive): the listing is taken once none of those is open.
    std::string fds;
    eventually([&] {
      fds.clear();
      std::set<int> numbers;
      std::error_code error;
      for (const auto& fd : fs::directory_iterator(proc + "/fd", error)) {
        numbers.insert(std::stoi(fd.path().filename().string()));
      }
      for (const int fd : numbers) {
        fds += std::to_string(fd) + "=" +
               fs::read_symlink(proc + "/fd/" + std::to_string(fd), error).string().substr(0, 5) +
               " ";
      }
      return fds.find("=/usr/") == std::string::npos;
    });
    seen["fds"] = fds;
    const std::string status = read_file(proc + "/status");
    seen["SigIgn"] = field(status, "SigIgn");
    seen["SigBlk"] = field(status, "SigBlk");
    const std::string stat = read_file(proc + "/stat");
    std::istringstream after(stat.substr(stat.rfind(')') + 2));
    std::string state, ppid, pgrp;
    after >> state >> ppid >> pgrp;
    seen["pgrp is pid"] = pgrp == std::to_string(pid) ? "yes" : pgrp;
    probed = true;
    ::kill(pid, SIGTERM);
  });
  const ShortcutEnd end = run_shortcut_process(file.target, linked + "/probe", {.time = 60s});
  inspector.join();
  ASSERT_TRUE(probed);
  EXPECT_EQ(end.kind, ShortcutEnd::Kind::exited);
  EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGTERM) << end.status;

  EXPECT_EQ(seen["argc"], "1");
  EXPECT_EQ(seen["argv0"], linked + "/probe");
  EXPECT_EQ(seen["cwd"], fs::current_path().string());
  EXPECT_EQ(seen["fds"], "0=/dev/ 1=/dev/ 2=pipe: ");
  EXPECT_EQ(seen["SigIgn"], "0000000000000000");
  EXPECT_EQ(seen["SigBlk"], "0000000000000000");
  EXPECT_EQ(seen["pgrp is pid"], "yes");

  EXPECT_TRUE(environment.contains("SHORTCUT_PROBE_KEEP=kept"));
  for (const auto& variable : environment) {
    EXPECT_FALSE(variable.starts_with("ORVANE_")) << variable;
  }
  // Everything else passes on unchanged.
  std::set<std::string> expected;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("ORVANE_")) expected.insert(*entry);
  }
  EXPECT_EQ(environment, expected);
}

}  // namespace
