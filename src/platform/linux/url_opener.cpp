#include "platform/linux/url_opener.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/linux/posix_env.hpp"
#include "platform/linux/spawn_setup.hpp"

namespace orvane::platform {
namespace {

// The child's exit status once it ended before the deadline; none while it runs on.
std::optional<int> exit_within(pid_t child, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // A process descriptor wakes us as the child ends; without one, a short poll.
  const Fd process(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
  for (;;) {
    int status = 0;
    pid_t answer = ::waitpid(child, &status, WNOHANG);
    while (answer < 0 && errno == EINTR) answer = ::waitpid(child, &status, WNOHANG);
    if (answer == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (answer < 0) return 0;  // reaped elsewhere: nothing more to learn
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (process) {
      pollfd entry{process.get(), POLLIN, 0};
      ::poll(&entry, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
    }
  }
}

void reap_later(pid_t child) {
  try {
    std::thread([child] {
      int status = 0;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays a zombie until the program ends.
  }
}

}  // namespace

std::expected<void, std::string> ToolUrlOpener::open(const std::string& url) {
  std::string tool = "xdg-open";
  if (const std::optional<std::string> chosen = env_("ORVANE_URL_OPENER");
      chosen && !chosen->empty()) {
    tool = *chosen;
  }
  PosixProcesses processes;
  PosixProcesses::ToolOptions options;
  options.search_path = tool.find('/') == std::string::npos;
  options.inherit_error = true;
  options.drop_token_only = true;
  const auto child = processes.spawn_tool(tool, {url}, options);
  if (!child) return std::unexpected(
        "Could not open the browser: " + std::system_category().message(child.error()));
  const std::optional<int> status = exit_within(*child, wait_);
  if (!status) {
    reap_later(*child);
    return {};
  }
  if (*status != 0) return std::unexpected("Could not open the browser.");
  return {};
}

}  // namespace orvane::platform
