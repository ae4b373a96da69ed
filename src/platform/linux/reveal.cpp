#include "platform/linux/reveal.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/linux/autostart.hpp"
#include "platform/linux/session_bus.hpp"
#include "platform/linux/spawn_setup.hpp"

namespace orvane::platform {
namespace {

constexpr char kFileManager[] = "org.freedesktop.FileManager1";
constexpr char kFileManagerPath[] = "/org/freedesktop/FileManager1";

// A child's end, told by the thread that reaps it.
struct ChildEnd {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;
};

// Starts `program` (looked up on PATH when it has no "/") with one argument, no shell, the
// streams on /dev/null, no other descriptor and no ORVANE_ variable. A detached thread reaps
// it whenever it ends, so one that outlives the wait is left running and still never becomes
// a zombie. None when it could not be started.
std::shared_ptr<ChildEnd> start(const std::string& program, const std::string& argument,
                                BusClock::time_point deadline) {
  SpawnSetup setup;
  if (setup.prepare({}) != 0) return nullptr;
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()),
                  nullptr};
  const ChildEnvironment environment;
  pid_t child = 0;
  if (::posix_spawnp(&child, program.c_str(), setup.actions(), setup.attributes(), argv,
                     environment.envp()) != 0) {
    return nullptr;
  }
  auto end = std::make_shared<ChildEnd>();
  try {
    std::thread([child, end] {
      int status = 0;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      {
        const std::lock_guard lock(end->mutex);
        end->ended = true;
      }
      end->changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child is reaped only if it ends before the deadline.
    int status = 0;
    while (BusClock::now() < deadline && ::waitpid(child, &status, WNOHANG) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
  }
  return end;
}

void run_until(const std::string& program, const std::string& argument,
               BusClock::time_point deadline) {
  const std::shared_ptr<ChildEnd> end = start(program, argument, deadline);
  if (!end) return;
  std::unique_lock lock(end->mutex);
  end->changed.wait_until(lock, deadline, [&] { return end->ended; });
}

// "file://" and the path, every byte but A–Z a–z 0–9 - . _ ~ / percent-encoded.
std::string file_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                       byte == '_' || byte == '~' || byte == '/';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0x0F];
    }
  }
  return uri;
}

// True when the file manager answered, or has not answered by the deadline; false when there
// is no bus or the call was refused in time, which leaves it to xdg-open.
bool show_items(const EnvLookup& env, const std::string& path, BusClock::time_point deadline) {
  const std::unique_ptr<SessionBus> bus = SessionBus::connect(env, deadline);
  if (!bus) return false;
  const std::string uri = file_uri(path);
  const char* uris[] = {uri.c_str(), nullptr};
  GVariant* parameters = g_variant_new("(^ass)", uris, "");
  const BusAnswer answer = bus->call(kFileManager, kFileManagerPath, kFileManager, "ShowItems",
                                     parameters, deadline);
  return answer.kind != BusAnswer::Kind::error;
}

}  // namespace

void reveal_folder(const std::string& path) {
  const BusClock::time_point deadline = BusClock::now() + kRevealBound;
  const EnvLookup env = process_environment();
  if (const std::optional<std::string> program = env("ORVANE_REVEAL");
      program && !program->empty()) {
    run_until(*program, path, deadline);
    return;
  }
  if (show_items(env, path, deadline)) return;
  // A call given up at the deadline is left to the file manager: no second window later.
  if (BusClock::now() >= deadline) return;
  run_until("xdg-open", path, deadline);
}

}  // namespace orvane::platform
