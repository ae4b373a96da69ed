/*
 * Ends the process without running exit handlers, flushing stdio's two output streams first.
 */
#include "platform/linux/linux_platform.hpp"

#include <unistd.h>

#include <cstdio>

namespace orvane::platform {

void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace orvane::platform
