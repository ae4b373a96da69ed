#pragma once
// Seconds since the user's last input. On X11 the XScreenSaver extension answers; in a
// Wayland session the X server (XWayland) sees only X clients' input, so the desktop answers
// on the session bus instead: GNOME's idle monitor, else the freedesktop screen saver that
// other desktops offer, or there is no reading.

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>

namespace orvane::platform::gtk {

// How long each service on the session bus may take to answer. The background loop waits for
// the reading, so a desktop that hangs costs it at most twice this.
inline constexpr std::chrono::milliseconds kIdleMonitorWait{250};

// Whole seconds, or -1 when there is no reading. `display` may be null (no X display).
// On X11 it must be called on the thread that owns `display`.
[[nodiscard]] std::int64_t x11_idle_seconds(Display* display);
// From org.gnome.Mutter.IdleMonitor, else org.freedesktop.ScreenSaver, on the session bus;
// -1 when neither answers.
[[nodiscard]] std::int64_t idle_monitor_seconds();

}  // namespace orvane::platform::gtk
