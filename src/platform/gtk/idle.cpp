/*
 * Reads how long the user has been idle, either from the X server or from a service on the session
 * bus. Both ways turn milliseconds into whole seconds and use -1 for no reading, so 0 stays a real
 * answer. The bus reading tries a second service only when the first gives nothing.
 */
#include "platform/gtk/idle.hpp"

#include <X11/extensions/scrnsaver.h>
#include <gio/gio.h>

#include <cstdint>

namespace orvane::platform::gtk {

std::int64_t x11_idle_seconds(Display* display) {
  if (display == nullptr) return -1;
  int event_base = 0;
  int error_base = 0;
  if (!XScreenSaverQueryExtension(display, &event_base, &error_base)) return -1;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (info == nullptr) return -1;
  std::int64_t seconds = -1;
  if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) {
    // The extension reports milliseconds; the division drops the remainder, so 1999 gives 1.
    seconds = static_cast<std::int64_t>(info->idle / 1000);
  }
  XFree(info);
  return seconds;
}

namespace {

// One call without arguments answering a single unsigned number of milliseconds; -1 when the
// service is absent, fails or answers anything else.
std::int64_t bus_milliseconds(GDBusConnection* bus, const char* name, const char* path,
                              const char* interface, const char* method, const char* type) {
  // Blocks the calling thread until the reply or the time limit. A reply of another type than
  // `type` is an error here and gives null.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, name, path, interface, method, nullptr, G_VARIANT_TYPE(type), G_DBUS_CALL_FLAGS_NONE,
      static_cast<int>(kIdleMonitorWait.count()), nullptr, nullptr);
  if (reply == nullptr) return -1;
  std::int64_t ms = -1;
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(t)"))) {
    guint64 value = 0;
    g_variant_get(reply, "(t)", &value);
    // Capped because a value above INT64_MAX would turn negative in the cast and pass for a
    // missing reading.
    ms = value > static_cast<guint64>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value);
  } else if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(u)"))) {
    guint32 value = 0;
    g_variant_get(reply, "(u)", &value);
    ms = value;
  }
  g_variant_unref(reply);
  return ms;
}

}  // namespace

std::int64_t idle_monitor_seconds() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return -1;
  std::int64_t ms =
      bus_milliseconds(bus, "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                       "org.gnome.Mutter.IdleMonitor", "GetIdletime", "(t)");
  // Desktops that implement it count in milliseconds, whatever its introspection data says.
  if (ms < 0) {
    ms = bus_milliseconds(bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                          "org.freedesktop.ScreenSaver", "GetSessionIdleTime", "(u)");
  }
  g_object_unref(bus);
  // The sign is tested before dividing: -1 / 1000 is 0 in C++, which would say the user is active
  // right now.
  return ms < 0 ? -1 : ms / 1000;
}

}  // namespace orvane::platform::gtk
