#pragma once
// The desktop back end: the page in a WebKitGTK window, the status item with its menu (our own
// StatusNotifierItem and dbusmenu on the session bus, GTK's XEmbed tray icon where no host
// reads those), the desktop's notification service, the global shortcut (an X11 key grab, or the
// desktop portal in a Wayland session), skip-taskbar for the Dock setting, the display's idle
// time, the XDG autostart login item, the inotify folder watch, GTK's folder dialog where the
// desktop portal has no chooser, and "Auto" appearance from the portal's color-scheme.
//
// GTK work runs on the main thread, the one that opened the back end and then runs `run`.
// Calls from other threads are handed to it and wait for the answer; a call made on the main
// thread runs at once. This header shows no GTK type, so start-up needs none.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"
#include "platform/linux/linux_platform.hpp"

namespace orvane::platform::gtk {

inline constexpr const char* kApplicationId = "app.orvane.desktop";

// How long the status item may go without a tray showing it (a host on the bus, or an XEmbed
// tray holding the fallback icon) before the user is told, once per run.
inline constexpr std::chrono::milliseconds kTrayBound{4000};
inline constexpr const char* kNoTrayLine =
    "orvane: no tray found on this desktop; launch Orvane again to show its window.";

class GtkPlatform : public LinuxPlatform<DesktopPlatform> {
 public:
  // On the main thread, once. `executable` is what the login item starts.
  [[nodiscard]] static DesktopOpened open(EnvLookup env, std::string executable);
  ~GtkPlatform() override;

  void show_page(const std::string& url, const std::string& data_home) override;
  [[noreturn]] void run() override;

  // Platform
  void set_handlers(Handlers handlers) override;
  std::expected<void, std::string> create_status_item(const std::string& id,
                                                      const std::string& title,
                                                      const std::string& tooltip) override;
  std::expected<void, std::string> set_status_menu(std::vector<MenuItem> menu) override;
  std::expected<void, std::string> set_status_title(const std::string& title) override;
  std::expected<void, std::string> set_status_figure(std::string_view figure) override;
  void set_menu_check(const std::string& id, bool checked) override;
  std::expected<void, std::string> notify(const Notification& notification) override;
  std::expected<void, std::string> register_shortcut(const std::string& accelerator) override;
  std::expected<void, std::string> unregister_shortcut(const std::string& accelerator) override;
  bool shortcut_registered(const std::string& accelerator) override;
  bool global_shortcuts_available() override;
  std::expected<void, std::string> set_login_item(bool enabled) override;
  std::expected<void, std::string> set_dock_hidden(bool hidden) override;
  void show_window() override;
  void hide_window() override;
  std::int64_t idle_seconds() override;
  void prepare_relaunch() override;
  std::string folder_dialog_parent() override;
  std::expected<std::optional<std::string>, std::string> choose_folder_dialog(
      const std::string& title) override;

  // Surface: what this back end has really shown, and clicks on its real widgets.
  std::string state_json() override;
  bool click(const std::string& id) override;
  bool press_shortcut() override;
  bool set_idle_seconds(std::int64_t seconds) override;  // always false: the display measures
  void request_close() override;
  void on_status_change(std::function<void(const std::string&)> observer) override;
  void on_notification(std::function<void(const std::string&)> observer) override;

  struct Impl;

 private:
  explicit GtkPlatform(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::platform::gtk
