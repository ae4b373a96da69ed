#pragma once
// Seconds since the user's last input. On X11 the XScreenSaver extension answers; in a
// Wayland session the X server (XWayland) sees only X clients' input, so the desktop's idle
// monitor on the session bus answers instead, or there is no reading.

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>

namespace orvane::platform::gtk {

// How long the idle monitor may take to answer.
inline constexpr std::chrono::milliseconds kIdleMonitorWait{1000};

// Whole seconds, or -1 when there is no reading. `display` may be null (no X display).
// On X11 it must be called on the thread that owns `display`.
[[nodiscard]] std::int64_t x11_idle_seconds(Display* display);
// From org.gnome.Mutter.IdleMonitor on the session bus; -1 when none answers.
[[nodiscard]] std::int64_t idle_monitor_seconds();

}  // namespace orvane::platform::gtk
