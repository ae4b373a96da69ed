#pragma once
// Opens an address with the desktop's opener: ORVANE_URL_OPENER when set and not empty (a
// value with "/" is a path, else a name on PATH), else xdg-open. The tool runs without a
// shell, the address its only argument, with standard input and output on /dev/null (what it
// prints never mixes with ours) and standard error ours. Outside a full desktop the opener
// may run the browser itself in the foreground, so it is waited for only briefly: still
// running then counts as opened, and it is reaped whenever it ends, never killed.

#include <chrono>

#include "platform/platform.hpp"
#include "platform/url_opener.hpp"

namespace orvane::platform {

inline constexpr std::chrono::milliseconds kOpenerWait{5'000};

class ToolUrlOpener final : public UrlOpener {
 public:
  explicit ToolUrlOpener(EnvLookup env, std::chrono::milliseconds wait = kOpenerWait)
      : env_(std::move(env)), wait_(wait) {}
  [[nodiscard]] std::expected<void, std::string> open(const std::string& url) override;

 private:
  EnvLookup env_;
  std::chrono::milliseconds wait_;
};

}  // namespace orvane::platform
