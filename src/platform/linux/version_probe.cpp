/*
 * Runs a program with --version, collects its standard output through a pipe and reaps it, with
 * one deadline over both the reading and the waiting. The pipe is read first, until it closes, the
 * size limit is reached or time runs out; then waitpid is polled for the process itself. Running
 * out of time at either stage kills the process group and turns the result into an error, whatever
 * output was gathered.
 */
#include "platform/linux/version_probe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/linux/spawn_setup.hpp"
#include "system/env.hpp"

namespace orvane::platform {
namespace {

using Steady = std::chrono::steady_clock;

}  // namespace

std::expected<ProbeEnd, std::string> run_version_probe(const std::string& program,
                                                       std::chrono::milliseconds limit) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(system::system_text(errno));
  Fd read_end(ends[0]);
  Fd write_end(ends[1]);
  SpawnSetup setup;
  if (int e = setup.prepare({.output_fd = write_end.get(), .own_group = true})) {
    return std::unexpected(system::system_text(e));
  }
  ChildEnvironment environment;
  std::string argv0 = program;
  std::string flag = "--version";
  char* argv[] = {argv0.data(), flag.data(), nullptr};
  pid_t child = -1;
  int spawned = 0;
  // A file just written may still be open for writing in a child that another thread is
  // starting (it holds our descriptor until its exec): the kernel then refuses for a moment.
  for (int attempt = 0; attempt < 50; ++attempt) {
    spawned = ::posix_spawn(&child, program.c_str(), setup.actions(), setup.attributes(), argv,
                            environment.envp());
    if (spawned != ETXTBSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (spawned != 0) return std::unexpected("it cannot be run: " + system::system_text(spawned));
  // Our copy of the write end has to go, or read would never report the end of the output once the
  // program exits.
  write_end.reset();

  // The clock starts after the spawn, so the retries above, up to about 1 s (50 times 20 ms), do
  // not count against the limit.
  const auto deadline = Steady::now() + limit;
  ProbeEnd end;
  bool open = true;
  bool timed_out = false;
  char buffer[512];
  while (open) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    pollfd ready{read_end.get(), POLLIN, 0};
    const int n = ::poll(&ready, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    const ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Cannot underflow, since the loop ends once the limit is reached. With 4000 bytes held and
    // 512 read, room is 96, so 96 are kept and reading stops at 4096.
    const std::size_t room = kVersionProbeOutputLimit - end.output.size();
    end.output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
    if (end.output.size() >= kVersionProbeOutputLimit) break;
  }
  read_end.reset();
  if (timed_out) {
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
  }
  // The output is closed; the process itself gets what is left of the time.
  for (;;) {
    int status = 0;
    // After the kill a blocking wait will do; before it, WNOHANG keeps the deadline check below
    // reachable.
    const pid_t done = ::waitpid(child, &status, timed_out ? 0 : WNOHANG);
    if (done == child) {
      end.status = status;
      break;
    }
    if (done < 0 && errno != EINTR) return std::unexpected(system::system_text(errno));
    if (timed_out) continue;
    if (Steady::now() >= deadline) {
      timed_out = true;
      ::kill(-child, SIGKILL);
      ::kill(child, SIGKILL);
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (timed_out) {
    ::kill(-child, SIGKILL);  // whatever it left behind in its group
    return std::unexpected("it did not finish within " +
                           std::to_string(limit.count() / 1000) + " s");
  }
  // A non-zero exit or a death by signal is still a value here; status is left undecoded for the
  // caller.
  return end;
}

}  // namespace orvane::platform
