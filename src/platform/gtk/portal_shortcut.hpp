#pragma once
// The global shortcut in a Wayland session, where no client may grab keys: the desktop
// portal's GlobalShortcuts interface binds the shortcut "toggle-focus" and signals its
// presses. Each bind opens a new portal session (the old one is closed), because a session
// binds its shortcuts once. Callable from any thread; the presses arrive on the thread of the
// default main context (GTK's main thread).

#include <gio/gio.h>

#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <string>

#include "platform/accelerator.hpp"

namespace orvane::platform::gtk {

// How long the portal may take to answer, the user's choice in its dialog included.
inline constexpr std::chrono::milliseconds kPortalWait{30000};

inline constexpr const char* kShortcutsUnavailable =
    "Global shortcuts are not available in this desktop session; clear the shortcut or use an "
    "X11 session.";

// The portal's trigger text for an accelerator: "CTRL+SHIFT+f".
[[nodiscard]] std::string portal_trigger(const Accelerator& accelerator);

class PortalShortcut {
 public:
  // `on_key`: true on the shortcut's activation, false on its deactivation.
  explicit PortalShortcut(std::function<void(bool pressed)> on_key,
                          std::chrono::milliseconds wait = kPortalWait);
  ~PortalShortcut();
  PortalShortcut(const PortalShortcut&) = delete;
  PortalShortcut& operator=(const PortalShortcut&) = delete;

  // Fails with kShortcutsUnavailable when there is no portal offering the interface or the
  // user declines.
  [[nodiscard]] std::expected<void, std::string> bind(const Accelerator& accelerator);
  // Closes the session: the shortcut no longer fires.
  void unbind();

 private:
  [[nodiscard]] std::expected<GVariant*, std::string> request(const char* method,
                                                              GVariant* parameters,
                                                              const std::string& token);
  void close_locked();

  std::function<void(bool)> on_key_;
  const std::chrono::milliseconds wait_;
  std::mutex mutex_;
  GDBusConnection* bus_ = nullptr;
  std::string session_;
  std::mutex session_mutex_;    // guards active_session_, read on the main thread
  std::string active_session_;  // the session whose presses count
  guint activated_ = 0;
  guint deactivated_ = 0;
  unsigned counter_ = 0;
};

}  // namespace orvane::platform::gtk
