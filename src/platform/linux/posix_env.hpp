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

#include "system/env.hpp"

namespace orvane::platform {

class PosixFileSystem final : public system::FileSystem {
 public:
  // O_CLOEXEC is added to `flags`.
  std::expected<int, system::Errno> open(const std::string& path, int flags, mode_t mode) override;
  std::expected<std::size_t, system::Errno> read(int fd, char* buffer, std::size_t size) override;
  std::expected<std::size_t, system::Errno> write(int fd, const char* data,
                                                 std::size_t size) override;
  std::expected<void, system::Errno> fsync(int fd) override;
  std::expected<struct stat, system::Errno> fstat(int fd) override;
  // The descriptor is released even when an error is answered; it is never closed twice.
  std::expected<void, system::Errno> close(int fd) override;

  std::expected<struct stat, system::Errno> lstat(const std::string& path) override;
  std::expected<std::vector<std::string>, system::Errno> list(const std::string& folder) override;
  std::expected<void, system::Errno> mkdir(const std::string& path, mode_t mode) override;
  std::expected<void, system::Errno> rename(const std::string& from, const std::string& to,
                                           system::RenameMode mode) override;
  std::expected<void, system::Errno> unlink(const std::string& path) override;
  std::expected<void, system::Errno> sync_dir(const std::string& path) override;
  std::expected<void, system::Errno> rmdir(const std::string& path) override;
  std::expected<std::string, system::Errno> real_path(const std::string& path) override;
};

// posix_spawn with the standard streams on /dev/null, every other descriptor closed in the
// child, default signal dispositions and an empty signal mask. A program that cannot be run
// fails the spawn itself with the exec's errno.
class PosixProcesses final : public system::Processes {
 public:
  std::expected<pid_t, system::Errno> spawn(const std::string& program,
                                           const std::vector<std::string>& arguments) override;

  // For a tool the user chooses, beyond what spawn gives.
  struct ToolOptions {
    bool search_path = false;    // a name looked up on PATH rather than a path
    bool inherit_error = false;  // standard error stays the program's own
    bool drop_token_only = false;  // the environment less ORVANE_TOKEN (else less ORVANE_*)
  };
  std::expected<pid_t, system::Errno> spawn_tool(const std::string& program,
                                                const std::vector<std::string>& arguments,
                                                const ToolOptions& options);
  std::expected<std::optional<int>, system::Errno> poll(pid_t child) override;
  // SIGKILL.
  std::expected<void, system::Errno> kill(pid_t child) override;
  std::expected<int, system::Errno> wait(pid_t child) override;
  pid_t self() override;
};

// CLOCK_REALTIME and CLOCK_MONOTONIC in milliseconds; sleeps the whole time even when a signal
// interrupts it.
class SystemClock final : public system::Clock {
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

  system::Env env() { return system::Env{fs, processes, clock, download_tool_setting()}; }
};

}  // namespace orvane::platform
