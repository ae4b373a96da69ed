// A test-only process that runs store operations, so that tests can kill it in the middle of
// a write and look at what the disk holds.
//
//   store_driver --private DIR --prefs FILE [--connected DIR] [--kill-at-call N]
//                [--loop one-file|multi-file --from K]
//
// --connected first writes FILE as preferences naming DIR as the connected data folder.
// --kill-at-call N runs the store on the fault-injecting seam, which kills this process with
// SIGKILL just before the N-th file-system call after the store is open.
// Without --loop it reads one operation per line (the `mutate` command's JSON) on standard
// input and answers "ok N" (N: the line's number) or "error TEXT" for each. With --loop it runs
// the crash sequence from step K on, answering "step K" once step K is committed, until it is
// killed or a step fails ("error K TEXT").
// "ready" is answered once the store is open. Every answer goes out with write(2) at once, so
// a parent that kills the process has read or can still read every answer given before.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "contracts/io.hpp"
#include "json/parse.hpp"
#include "platform/linux/posix_env.hpp"
#include "store/atomic.hpp"
#include "store/fake_env.hpp"
#include "store/records.hpp"
#include "store/store.hpp"
#include "tools/crash_steps.hpp"

namespace {

namespace store = orvane::store;
namespace contracts = orvane::contracts;

void say(std::string line) {
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

struct Options {
  std::string private_folder;
  std::string prefs;
  std::optional<std::string> connected;
  std::optional<int> kill_at_call;
  std::optional<orvane::crash::Sequence> loop;
  std::int64_t from = 1;
};

template <class Number>
bool number(std::string_view text, Number& out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const std::string_view value = argv[i + 1];
    if (flag == "--private") {
      options.private_folder = value;
    } else if (flag == "--prefs") {
      options.prefs = value;
    } else if (flag == "--connected") {
      options.connected = std::string(value);
    } else if (flag == "--kill-at-call") {
      int n = 0;
      if (!number(value, n) || n < 1) return std::nullopt;
      options.kill_at_call = n;
    } else if (flag == "--loop") {
      options.loop = orvane::crash::sequence_named(value);
      if (!options.loop) return std::nullopt;
    } else if (flag == "--from") {
      if (!number(value, options.from) || options.from < 1) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0 || options.private_folder.empty() || options.prefs.empty()) {
    return std::nullopt;
  }
  return options;
}

int run_loop(store::Store& store, orvane::crash::Sequence sequence, std::int64_t from) {
  for (std::int64_t k = from;; ++k) {
    auto done = store.mutate(orvane::crash::step(sequence, k));
    if (!done) {
      say("error " + std::to_string(k) + " " + done.error());
      return 1;
    }
    say("step " + std::to_string(k));
  }
}

int run_lines(store::Store& store) {
  std::string line;
  for (int n = 1; std::getline(std::cin, line); ++n) {
    auto value = orvane::json::parse(line);
    if (!value) {
      say("error " + value.error());
      continue;
    }
    auto operation = contracts::from_value<contracts::Operation>(*value);
    if (!operation) {
      say("error " + operation.error());
      continue;
    }
    auto done = store.mutate(std::move(*operation));
    say(done ? "ok " + std::to_string(n) : "error " + done.error());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    say("error usage: store_driver --private DIR --prefs FILE [--connected DIR] "
        "[--kill-at-call N] [--loop one-file|multi-file --from K]");
    return 2;
  }

  orvane::platform::PosixFileSystem posix_fs;
  orvane::platform::PosixProcesses posix_processes;
  orvane::platform::SystemClock posix_clock;
  std::unique_ptr<orvane::testing::FakeEnv> fake;
  std::optional<store::Env> env;
  if (options->kill_at_call) {
    fake = std::make_unique<orvane::testing::FakeEnv>();
    env.emplace(fake->env());
  } else {
    env.emplace(store::Env{posix_fs, posix_processes, posix_clock});
  }

  if (options->connected) {
    const std::string prefs =
        store::encode(orvane::crash::connected_preferences(*options->connected));
    if (auto written = store::atomic(*env, options->prefs, prefs); !written) {
      say("error " + written.error());
      return 2;
    }
  }
  auto opened = store::Store::open(options->private_folder, options->prefs, *env);
  if (!opened) {
    say("error " + opened.error());
    return 2;
  }
  if (fake) {
    fake->before_any(*options->kill_at_call,
                     [](const orvane::testing::Record&) { ::raise(SIGKILL); });
  }
  say("ready");
  if (options->loop) return run_loop(**opened, *options->loop, options->from);
  return run_lines(**opened);
}
