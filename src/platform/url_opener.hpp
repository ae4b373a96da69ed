#pragma once
// Opens an address in the user's browser. Implemented once in platform/linux (the desktop's
// opener as a clean child process); tests give their own.

#include <expected>
#include <string>

namespace orvane::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Success once the opener runs on (or has ended well) after a short while; the error text
  // otherwise ("Could not open the browser: ...", "Could not open the browser.").
  [[nodiscard]] virtual std::expected<void, std::string> open(const std::string& url) = 0;
};

}  // namespace orvane::platform
