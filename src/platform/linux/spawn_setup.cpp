#include "platform/linux/spawn_setup.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace orvane::platform {

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

SpawnSetup::SpawnSetup() {
  actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
  attributes_ok_ = ::posix_spawnattr_init(&attributes_) == 0;
}

SpawnSetup::~SpawnSetup() {
  if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions_);
  if (attributes_ok_) ::posix_spawnattr_destroy(&attributes_);
}

int SpawnSetup::prepare(const SpawnOptions& options) {
  if (!actions_ok_ || !attributes_ok_) return ENOMEM;
  // The pipes first: one may sit on 0, 1 or 2 when the program runs without them. (Two pipes
  // with one of them on 1 would be clobbered; no caller passes both.)
  const int pipes[3] = {-1, options.output_fd, options.error_fd};
  for (int stream = 1; stream < 3; ++stream) {
    if (pipes[stream] < 0) continue;
    if (int e = ::posix_spawn_file_actions_adddup2(&actions_, pipes[stream], stream)) return e;
  }
  for (int stream = 0; stream < 3; ++stream) {
    if (pipes[stream] >= 0) continue;
    const int flags = stream == 0 ? O_RDONLY : O_WRONLY;
    if (int e = ::posix_spawn_file_actions_addopen(&actions_, stream, "/dev/null", flags, 0))
      return e;
  }
  if (int e = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3)) return e;

  // Every bit, not sigfillset: that leaves out the C library's own two real-time signals,
  // which the child would then start with ignored.
  sigset_t all;
  sigset_t none;
  std::memset(&all, 0xff, sizeof all);
  ::sigemptyset(&none);
  if (int e = ::posix_spawnattr_setsigdefault(&attributes_, &all)) return e;
  if (int e = ::posix_spawnattr_setsigmask(&attributes_, &none)) return e;
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.own_group) {
    if (int e = ::posix_spawnattr_setpgroup(&attributes_, 0)) return e;
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  return ::posix_spawnattr_setflags(&attributes_, flags);
}

ChildEnvironment::ChildEnvironment(Keep keep) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    const bool dropped = keep == Keep::settings ? variable.starts_with("ORVANE_TOKEN=")
                                                : variable.starts_with("ORVANE_");
    if (!dropped) variables_.emplace_back(variable);
  }
  pointers_.reserve(variables_.size() + 1);
  for (std::string& variable : variables_) pointers_.push_back(variable.data());
  pointers_.push_back(nullptr);
}

}  // namespace orvane::platform
