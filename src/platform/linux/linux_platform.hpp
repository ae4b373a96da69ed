#pragma once
// What every back end takes from Linux unchanged: the inotify folder watch and ending the
// process. A back end derives from LinuxPlatform<its interface> instead of writing them again.

#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "platform/linux/watcher.hpp"
#include "platform/platform.hpp"

namespace orvane::platform {

// Flushes stdout and stderr, then ends the process with `status` (no thread is joined).
[[noreturn]] void exit_now(int status);

template <class Interface>
class LinuxPlatform : public Interface {
 public:
  std::expected<std::unique_ptr<FolderWatch>, std::string> watch_folder(
      const std::string& path, WatchHandler handler) override {
    return platform::watch_folder(path, std::move(handler));
  }
  [[noreturn]] void quit(int status) override { exit_now(status); }
};

}  // namespace orvane::platform
