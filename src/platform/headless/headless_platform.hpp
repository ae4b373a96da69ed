#pragma once
// The headless back end: the status item, notifications, shortcut registry, window and idle
// time live in memory and are driven from outside over the bridge's /platform routes. The
// login item is the real XDG autostart entry and the folder watch the real inotify one, so a
// headless run changes the system exactly as the desktop one does.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/autostart.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/platform.hpp"
#include "platform/surface.hpp"

namespace orvane::platform {

class HeadlessPlatform : public LinuxPlatform<Platform>, public Surface {
 public:
  // `executable` is what the login item starts.
  HeadlessPlatform(EnvLookup env, std::string executable);

  void set_handlers(Handlers handlers) override;
  std::expected<void, std::string> create_status_item(const std::string& id,
                                                      const std::string& title,
                                                      const std::string& tooltip) override;
  std::expected<void, std::string> set_status_menu(std::vector<MenuItem> menu) override;
  std::expected<void, std::string> set_status_title(const std::string& title) override;
  void set_menu_check(const std::string& id, bool checked) override;
  std::expected<void, std::string> notify(const Notification& notification) override;
  std::expected<void, std::string> register_shortcut(const std::string& accelerator) override;
  std::expected<void, std::string> unregister_shortcut(const std::string& accelerator) override;
  bool shortcut_registered(const std::string& accelerator) override;
  std::expected<void, std::string> set_login_item(bool enabled) override;
  std::expected<void, std::string> set_dock_hidden(bool hidden) override;
  void show_window() override;
  void hide_window() override;
  std::int64_t idle_seconds() override;

  // The outside surface.
  std::string state_json() override;
  // A check item flips its mark before the handler runs, as the desktop toolkit does.
  bool click(const std::string& id) override;
  bool press_shortcut() override;
  bool set_idle_seconds(std::int64_t seconds) override;
  void request_close() override;
  void on_status_change(std::function<void(const std::string&)> observer) override;
  void on_notification(std::function<void(const std::string&)> observer) override;

 private:
  std::string status_json_locked() const;
  void status_changed(std::unique_lock<std::mutex>& lock);

  const EnvLookup env_;
  const std::string executable_;

  std::mutex mutex_;
  Handlers handlers_;
  std::function<void(const std::string&)> status_observer_;
  std::function<void(const std::string&)> notification_observer_;
  std::string status_id_;
  std::string title_;
  std::string tooltip_;
  std::vector<MenuItem> menu_;
  std::deque<Notification> notifications_;  // the latest 200, oldest first
  std::vector<std::string> shortcuts_;      // canonical forms, in registration order
  bool dock_hidden_ = false;
  bool window_visible_ = true;
  std::int64_t idle_seconds_ = 0;
};

}  // namespace orvane::platform
