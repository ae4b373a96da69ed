#pragma once
// The application handle: what the runtime needs of the shell to reach the page and the
// operating system. Both members outlive every thread that holds the handle.

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace orvane::runtime {

// Events to the page. Emitting never blocks and never fails the caller.
class Events {
 public:
  virtual ~Events() = default;
  // `payload` is compact JSON; none is sent as null.
  virtual void emit(std::string_view name, std::optional<std::string> payload) = 0;
};

struct App {
  platform::Platform* platform = nullptr;
  Events* events = nullptr;
};

inline constexpr std::string_view kChangedEvent = "orvane://changed";
inline constexpr std::string_view kRadarEvent = "orvane://radar";
inline constexpr std::string_view kErrorEvent = "orvane://error";

}  // namespace orvane::runtime
