#pragma once
// The store's operating-system seam on Linux: plain system calls, each answering errno as it
// came. Every descriptor is opened close-on-exec, so a child started elsewhere in the process
// never inherits one of ours.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "store/env.hpp"

namespace orvane::platform {

class PosixFileSystem final : public store::FileSystem {
 public:
  // O_CLOEXEC is added to `flags`.
  std::expected<int, store::Errno> open(const std::string& path, int flags, mode_t mode) override;
  std::expected<std::size_t, store::Errno> read(int fd, char* buffer, std::size_t size) override;
  std::expected<std::size_t, store::Errno> write(int fd, const char* data,
                                                 std::size_t size) override;
  std::expected<void, store::Errno> fsync(int fd) override;
  std::expected<struct stat, store::Errno> fstat(int fd) override;
  // The descriptor is released even when an error is answered; it is never closed twice.
  std::expected<void, store::Errno> close(int fd) override;

  std::expected<struct stat, store::Errno> lstat(const std::string& path) override;
  std::expected<std::vector<std::string>, store::Errno> list(const std::string& folder) override;
  std::expected<void, store::Errno> mkdir(const std::string& path, mode_t mode) override;
  std::expected<void, store::Errno> rename(const std::string& from, const std::string& to,
                                           store::RenameMode mode) override;
  std::expected<void, store::Errno> unlink(const std::string& path) override;
  std::expected<void, store::Errno> sync_dir(const std::string& path) override;
};

// posix_spawn with the standard streams on /dev/null, every other descriptor closed in the
// child, default signal dispositions and an empty signal mask. A program that cannot be run
// fails the spawn itself with the exec's errno.
class PosixProcesses final : public store::Processes {
 public:
  std::expected<pid_t, store::Errno> spawn(const std::string& program,
                                           const std::vector<std::string>& arguments) override;
  std::expected<std::optional<int>, store::Errno> poll(pid_t child) override;
  // SIGKILL.
  std::expected<void, store::Errno> kill(pid_t child) override;
  std::expected<int, store::Errno> wait(pid_t child) override;
  pid_t self() override;
};

// CLOCK_REALTIME and CLOCK_MONOTONIC in milliseconds; sleeps the whole time even when a signal
// interrupts it.
class SystemClock final : public store::Clock {
 public:
  std::int64_t now_ms() override;
  std::int64_t monotonic_ms() override;
  void sleep_ms(std::int64_t ms) override;
};

// The download tool for cloud placeholders: $ORVANE_BRCTL when set and not empty, else
// "/usr/bin/brctl".
std::string download_tool_setting();

// The seam as the running program uses it.
struct PosixEnv {
  PosixFileSystem fs;
  PosixProcesses processes;
  SystemClock clock;

  store::Env env() { return store::Env{fs, processes, clock, download_tool_setting()}; }
};

}  // namespace orvane::platform
