#pragma once
// The outside surface of a back end, served under /platform: what it has shown, and the user's
// hand on it (a menu click, the shortcut, the window's close button). The headless back end
// keeps all of it in memory; the desktop one reports its real window, tray and registrations.

#include <cstdint>
#include <functional>
#include <string>

namespace orvane::platform {

class Surface {
 public:
  virtual ~Surface() = default;

  // The whole state as compact JSON: statusItem, notifications, shortcuts, loginItem,
  // dockHidden, window, idleSeconds.
  [[nodiscard]] virtual std::string state_json() = 0;
  // Clicks a menu item as the desktop would; a disabled item of the current menu answers
  // false and runs nothing.
  virtual bool click(const std::string& id) = 0;
  // Presses and releases the registered shortcut; false when none is registered.
  virtual bool press_shortcut() = 0;
  // Sets the idle time reported until the next call; false when the back end measures it.
  virtual bool set_idle_seconds(std::int64_t seconds) = 0;
  // A close request for the window "main", as its title-bar button sends.
  virtual void request_close() = 0;
  virtual void show_window() = 0;

  // Observers of changes, called after the change with the new value as compact JSON: the
  // statusItem object, or one notification {"title","body","sound"}.
  virtual void on_status_change(std::function<void(const std::string&)> observer) = 0;
  virtual void on_notification(std::function<void(const std::string&)> observer) = 0;
};

}  // namespace orvane::platform
