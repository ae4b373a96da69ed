#pragma once
// "Auto" appearance in a desktop session: the Settings portal's color-scheme, followed while
// the program runs, set as GTK's prefer-dark-theme, which the page's view reports to the page
// as prefers-color-scheme. Without a session bus or a portal the GTK theme decides alone.

#include <gio/gio.h>

#include <cstdint>
#include <memory>

#include "platform/linux/session_bus.hpp"

namespace orvane::platform::gtk {

// The prefer-dark value for a portal color-scheme: 1 prefers dark, 2 prefers light, anything
// else (0, no preference) keeps what the GTK theme set.
[[nodiscard]] bool prefers_dark(std::uint32_t color_scheme, bool theme_dark);

class Appearance {
 public:
  // On the main thread once GTK is up; the portal's answers arrive on GTK's main context. The
  // first answer comes later, without holding up start-up.
  explicit Appearance(const EnvLookup& env);
  ~Appearance();
  Appearance(const Appearance&) = delete;
  Appearance& operator=(const Appearance&) = delete;

  void apply(std::uint32_t color_scheme);
  void read(const char* method);

 private:
  std::unique_ptr<SessionBus> bus_;
  GCancellable* cancellable_ = nullptr;
  guint subscription_ = 0;
  bool theme_dark_ = false;  // GTK's own setting at start
};

}  // namespace orvane::platform::gtk
