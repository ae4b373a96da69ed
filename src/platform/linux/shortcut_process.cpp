#include "platform/linux/shortcut_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/linux/spawn_setup.hpp"
#include "text/utf8.hpp"

namespace orvane::platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a run looks at its process when the system cannot tell it (no pidfd).
constexpr milliseconds kPollSlice{50};

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

std::optional<std::string> real_path(const std::string& path, int& error) {
  std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
  if (!resolved) {
    error = errno;
    return std::nullopt;
  }
  return std::string(resolved.get());
}

bool inside(const std::string& path, const std::string& folder) {
  if (folder == "/") return path.size() > 1 && path.front() == '/';
  return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

ShortcutFile kind(ShortcutFile::Kind k, int error = 0) { return {k, {}, error}; }

// Whether the bytes from `i` on are the start of one well-formed character that ends early.
bool incomplete_character(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0xC2 || lead > 0xF4) return false;
  return text::next_code_point(text, i).length == text.size() - i;
}

// The error output as text: empty unless UTF-8; a character that the read limit cut in two
// is dropped.
std::string as_text(std::string bytes, bool cut) {
  for (std::size_t i = 0; i < bytes.size();) {
    const text::CodePoint c = text::next_code_point(bytes, i);
    if (c.value == text::kNotUtf8) {
      if (cut && incomplete_character(bytes, i)) {
        bytes.resize(i);
        return bytes;
      }
      return {};
    }
    i += c.length;
  }
  return bytes;
}

void kill_group(pid_t group) {
  ::kill(-group, SIGKILL);
}

int wait_blocking(pid_t child, int& status) {
  pid_t answer = ::waitpid(child, &status, 0);
  while (answer < 0 && errno == EINTR) answer = ::waitpid(child, &status, 0);
  return answer < 0 ? errno : 0;
}

int ms_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
}

}  // namespace

ShortcutFile find_shortcut(const std::string& folder, const std::string& entry) {
  using K = ShortcutFile::Kind;
  int error = 0;
  const std::optional<std::string> base = real_path(folder, error);
  if (!base) {
    return error == ENOENT || error == ENOTDIR ? kind(K::folder_missing) : kind(K::error, error);
  }
  struct stat status {};
  if (::stat(base->c_str(), &status) != 0) return kind(K::error, errno);
  if (!S_ISDIR(status.st_mode)) return kind(K::folder_missing);

  const std::optional<std::string> target = real_path(entry, error);
  if (!target) return error == ENOENT ? kind(K::not_found) : kind(K::error, error);
  // A link to the folder itself is a folder, not a way out of it.
  if (*target == *base) return kind(K::not_executable);
  if (!inside(*target, *base)) return kind(K::outside);

  if (::stat(target->c_str(), &status) != 0) {
    return errno == ENOENT ? kind(K::not_found) : kind(K::error, errno);
  }
  if (!S_ISREG(status.st_mode)) return kind(K::not_executable);
  if (::faccessat(AT_FDCWD, target->c_str(), X_OK, AT_EACCESS) != 0) {
    return errno == EACCES || errno == EPERM ? kind(K::not_executable) : kind(K::error, errno);
  }
  return {K::found, *target, 0};
}

ShortcutEnd run_shortcut_process(const std::string& target, const std::string& argv0,
                                 ShortcutLimits limits) {
  using K = ShortcutEnd::Kind;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {K::not_started, 0, errno, {}};
  Fd reading(ends[0]);
  Fd writing(ends[1]);

  SpawnSetup setup;
  if (int e = setup.prepare({.error_fd = writing.get(), .own_group = true})) {
    return {K::not_started, 0, e, {}};
  }
  const ChildEnvironment environment;
  std::string first = argv0;
  char* argv[] = {first.data(), nullptr};

  pid_t child = 0;
  // No search path: the file just checked runs, or the spawn fails with the exec's errno.
  if (int e = ::posix_spawn(&child, target.c_str(), setup.actions(), setup.attributes(), argv,
                            environment.envp()))
    return {K::not_started, 0, e, {}};
  writing.reset();
  const auto started = Clock::now();
  const auto deadline = started + limits.time;

  // The process's end wakes the poll below; without pidfds (old kernels, filtered system
  // calls) the run looks every 50 ms.
  Fd ended(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));

  std::string output;
  bool cut = false;
  // Seen ended but not reaped yet: the zombie keeps its process id, and so the group's id,
  // from being reused while the group may still be killed.
  bool exited = false;
  Clock::time_point tail_deadline{};

  for (;;) {
    if (!exited) {
      siginfo_t info{};
      int answer = ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT);
      while (answer < 0 && errno == EINTR)
        answer = ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT);
      if (answer < 0) return {K::wait_failed, 0, errno, {}};
      if (info.si_pid == child) {
        exited = true;
        ended.reset();
        tail_deadline = Clock::now() + limits.tail;
      }
    }
    if (exited && !reading) break;
    const auto now = Clock::now();
    if (!exited && now >= deadline) {
      kill_group(child);
      ::kill(child, SIGKILL);  // in case it left its group
      int raw = 0;
      wait_blocking(child, raw);
      return {K::timed_out, 0, 0, {}};
    }
    if (exited && now >= tail_deadline) {
      // Whatever still holds the pipe came from the Shortcut; it goes with it.
      kill_group(child);
      break;
    }

    pollfd watched[2];
    nfds_t count = 0;
    if (reading) watched[count++] = {reading.get(), POLLIN, 0};
    if (ended) watched[count++] = {ended.get(), POLLIN, 0};
    int wait_ms = ms_until(exited ? tail_deadline : deadline);
    if (!ended && !exited) wait_ms = std::min(wait_ms, static_cast<int>(kPollSlice.count()));
    if (count == 0) {
      const timespec pause{wait_ms / 1000, (wait_ms % 1000) * 1'000'000L};
      ::nanosleep(&pause, nullptr);
      continue;
    }
    if (::poll(watched, count, wait_ms) < 0) {
      if (errno == EINTR) continue;
      // Cannot wait for output: look at the process on the next round instead.
      reading.reset();
      continue;
    }
    if (reading && watched[0].revents != 0) {
      char buffer[4096];
      const std::size_t room = kShortcutOutputLimit - output.size();
      const ssize_t got = ::read(reading.get(), buffer, std::min(room, sizeof buffer));
      if (got > 0) {
        output.append(buffer, static_cast<std::size_t>(got));
        if (output.size() >= kShortcutOutputLimit) {
          cut = true;
          reading.reset();
        }
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        reading.reset();
      }
    }
  }
  reading.reset();
  int status = 0;
  if (const int error = wait_blocking(child, status)) return {K::wait_failed, 0, error, {}};
  return {K::exited, status, 0, as_text(std::move(output), cut)};
}

}  // namespace orvane::platform
