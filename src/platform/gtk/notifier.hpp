#pragma once
// Desktop notifications over the session bus (org.freedesktop.Notifications). Each call waits
// a bounded time for the service, so a silent service never stalls the background loop.
// Callable from any thread.

#include <gio/gio.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace orvane::platform::gtk {

// How long one call to the notification service may take.
inline constexpr std::chrono::milliseconds kNotifyWait{3000};

// What goes on the bus for one notification, apart from the bus itself.
struct NotifyCall {
  std::string summary;
  std::string body;  // escaped when the service reads markup
  std::string icon;
  std::vector<std::pair<std::string, std::string>> hints;  // string hints, in order
};

// `markup`: the service announced "body-markup", so "<" and "&" in the body would be read as
// tags; the body is escaped to show as written.
[[nodiscard]] NotifyCall notify_call(const Notification& notification, const std::string& icon,
                                     bool markup);

class Notifier {
 public:
  // `icon` is an icon name or an absolute file path.
  Notifier(std::string icon, std::chrono::milliseconds wait = kNotifyWait);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  [[nodiscard]] std::expected<void, std::string> show(const Notification& notification);

 private:
  [[nodiscard]] std::expected<GDBusConnection*, std::string> bus();
  [[nodiscard]] std::expected<bool, std::string> body_markup(GDBusConnection* bus);

  const std::string icon_;
  const std::chrono::milliseconds wait_;
  GMutex mutex_;
  GDBusConnection* bus_ = nullptr;
  std::optional<bool> markup_;  // asked once per service owner
  std::string owner_;
};

}  // namespace orvane::platform::gtk
