/*
 * Turns system calls into std::expected answers that carry errno, for files, child processes and
 * clocks. A failure is read from errno right after the failing call, or from a saved copy where a
 * close comes in between. The plain file calls make one attempt each, so short counts and EINTR
 * reach the caller, whereas sync_dir, poll, wait and sleep_ms carry on after a signal. A child
 * started by spawn or spawn_tool has to be reaped through poll or wait, which answer the raw wait
 * status.
 */
#include "platform/linux/posix_env.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/linux/spawn_setup.hpp"

extern char** environ;

namespace orvane::platform {

using system::Errno;

namespace {

std::unexpected<Errno> last_error() { return std::unexpected(errno); }

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::int64_t clock_ms(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  // 12 s and 345,678,901 ns give 12345 ms; the rest is cut, not rounded. Widening before the
  // multiplication keeps a 32-bit time_t from overflowing.
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace

std::expected<int, Errno> PosixFileSystem::open(const std::string& path, int flags, mode_t mode) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return last_error();
  return fd;
}

std::expected<std::size_t, Errno> PosixFileSystem::read(int fd, char* buffer, std::size_t size) {
  const ssize_t count = ::read(fd, buffer, size);
  if (count < 0) return last_error();
  return static_cast<std::size_t>(count);
}

std::expected<std::size_t, Errno> PosixFileSystem::write(int fd, const char* data,
                                                         std::size_t size) {
  // May take fewer than `size` bytes, so a caller that needs all of them written goes on from the
  // count answered.
  const ssize_t count = ::write(fd, data, size);
  if (count < 0) return last_error();
  return static_cast<std::size_t>(count);
}

std::expected<void, Errno> PosixFileSystem::fsync(int fd) {
  if (::fsync(fd) != 0) return last_error();
  return {};
}

std::expected<struct stat, Errno> PosixFileSystem::fstat(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return last_error();
  return status;
}

std::expected<void, Errno> PosixFileSystem::close(int fd) {
  // Linux releases the descriptor even when close reports EINTR, so it is never retried.
  if (::close(fd) != 0) return last_error();
  return {};
}

std::expected<struct stat, Errno> PosixFileSystem::lstat(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return last_error();
  return status;
}

std::expected<std::vector<std::string>, Errno> PosixFileSystem::list(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  // From here the stream owns `fd`, and closedir closes it. If fdopendir fails, `fd` still has to
  // be closed by hand.
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    const Errno error = errno;
    ::close(fd);
    return std::unexpected(error);
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir answers null both at the end and on an error, and leaves errno alone at the end;
    // clearing it before each call tells the two apart. An error drops the names gathered so far.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return last_error();
      break;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

std::expected<void, Errno> PosixFileSystem::mkdir(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) return last_error();
  return {};
}

std::expected<void, Errno> PosixFileSystem::rename(const std::string& from, const std::string& to,
                                                   system::RenameMode mode) {
  // With no flags an existing `to` is replaced atomically. RENAME_EXCHANGE swaps the two and needs
  // both to exist; RENAME_NOREPLACE fails with EEXIST when `to` is there.
  unsigned flags = 0;
  switch (mode) {
    case system::RenameMode::replace: break;
    case system::RenameMode::exchange: flags = RENAME_EXCHANGE; break;
    case system::RenameMode::no_replace: flags = RENAME_NOREPLACE; break;
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) != 0) {
    const Errno error = errno;
    // Kernels and C libraries without renameat2 at all: the same as a file system without
    // the flags.
    return std::unexpected(error == ENOSYS && flags != 0 ? EINVAL : error);
  }
  return {};
}

std::expected<void, Errno> PosixFileSystem::unlink(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

// Makes the folder's own entries durable: after a rename, an fsync of the file alone does not
// secure its new name.
std::expected<void, Errno> PosixFileSystem::sync_dir(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  int result = ::fsync(fd);
  while (result != 0 && errno == EINTR) result = ::fsync(fd);
  const Errno error = errno;
  ::close(fd);
  if (result != 0) return std::unexpected(error);
  return {};
}

std::expected<void, Errno> PosixFileSystem::rmdir(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return last_error();
  return {};
}

std::expected<std::string, Errno> PosixFileSystem::real_path(const std::string& path) {
  // Given a null buffer, realpath allocates its answer with malloc, hence free as the deleter. A
  // path with a missing part fails.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), ::free);
  if (!resolved) return last_error();
  return std::string(resolved.get());
}

namespace {

// The program's name, then its arguments, then the null that ends them; pointing into both.
std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  // Two arguments make four slots. The pointers hold only while `program` and `arguments` live
  // unchanged.
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

// `program` is taken as a path with no PATH search, and the child gets the environment unfiltered,
// unlike in spawn_tool.
std::expected<pid_t, Errno> PosixProcesses::spawn(const std::string& program,
                                                  const std::vector<std::string>& arguments) {
  SpawnSetup setup;
  if (int e = setup.prepare({})) return std::unexpected(e);

  std::vector<char*> argv = argv_of(program, arguments);

  pid_t child = 0;
  // glibc waits for the exec, so an absent or non-executable program is reported here.
  if (int e = ::posix_spawn(&child, program.c_str(), setup.actions(), setup.attributes(),
                            argv.data(), environ))
    return std::unexpected(e);
  return child;
}

std::expected<pid_t, Errno> PosixProcesses::spawn_tool(const std::string& program,
                                                       const std::vector<std::string>& arguments,
                                                       const ToolOptions& options) {
  SpawnSetup setup;
  SpawnOptions spawn;
  if (options.inherit_error) spawn.error_fd = STDERR_FILENO;
  if (int e = setup.prepare(spawn)) return std::unexpected(e);
  const ChildEnvironment environment(options.drop_token_only ? ChildEnvironment::Keep::settings
                                                             : ChildEnvironment::Keep::others);

  std::vector<char*> argv = argv_of(program, arguments);

  pid_t child = 0;
  // posix_spawnp searches PATH when the name has no slash. Both calls return their error number
  // instead of setting errno.
  const int e = options.search_path
                    ? ::posix_spawnp(&child, program.c_str(), setup.actions(), setup.attributes(),
                                     argv.data(), environment.envp())
                    : ::posix_spawn(&child, program.c_str(), setup.actions(), setup.attributes(),
                                    argv.data(), environment.envp());
  if (e != 0) return std::unexpected(e);
  return child;
}

std::expected<std::optional<int>, Errno> PosixProcesses::poll(pid_t child) {
  int status = 0;
  pid_t answer = ::waitpid(child, &status, WNOHANG);
  while (answer < 0 && errno == EINTR) answer = ::waitpid(child, &status, WNOHANG);
  if (answer < 0) return last_error();
  // waitpid answers 0 while the child runs, which becomes none. Once a status is answered the
  // child is reaped, so a later poll or wait fails with ECHILD. An exit code of 3 arrives as 768,
  // to be taken apart with WEXITSTATUS.
  std::optional<int> ended;
  if (answer != 0) ended = status;
  return ended;
}

// Only sends the signal; the child stays a zombie until poll or wait takes its status. Call it
// before that, since a reaped pid can be given to another process.
std::expected<void, Errno> PosixProcesses::kill(pid_t child) {
  if (::kill(child, SIGKILL) != 0) return last_error();
  return {};
}

std::expected<int, Errno> PosixProcesses::wait(pid_t child) {
  int status = 0;
  pid_t answer = ::waitpid(child, &status, 0);
  while (answer < 0 && errno == EINTR) answer = ::waitpid(child, &status, 0);
  if (answer < 0) return last_error();
  return status;
}

pid_t PosixProcesses::self() { return ::getpid(); }

std::int64_t SystemClock::now_ms() { return clock_ms(CLOCK_REALTIME); }

std::int64_t SystemClock::monotonic_ms() { return clock_ms(CLOCK_MONOTONIC); }

void SystemClock::sleep_ms(std::int64_t ms) {
  if (ms <= 0) return;
  // 1500 ms become 1 s and 500,000,000 ns. nanosleep writes what remains back into `left`, so
  // after a signal the loop goes on from there.
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

std::string download_tool_setting() {
  const char* tool = std::getenv("ORVANE_BRCTL");
  return tool != nullptr && *tool != '\0' ? std::string(tool) : std::string("/usr/bin/brctl");
}

}  // namespace orvane::platform
