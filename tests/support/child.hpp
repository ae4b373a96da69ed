#pragma once
// Runs a piece of a test in a forked child under a file-size limit, the way a user's
// `ulimit -f` would, with SIGXFSZ ignored so a write past the limit fails with EFBIG instead
// of ending the process. The child's answer comes back through a pipe.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace orvane::support {

// The text `body` returned in the child, or a sentence saying how the child failed.
inline std::string text_from_child_with_file_limit(rlim_t limit_bytes,
                                                   const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(channel[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{limit_bytes, limit_bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string result = body();
    const ssize_t sent = ::write(channel[1], result.data(), result.size());
    ::_exit(sent == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  ::close(channel[1]);
  std::string result;
  char buffer[256];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    result.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "child failed with status " + std::to_string(status);
  }
  return result;
}

}  // namespace orvane::support
