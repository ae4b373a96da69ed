#include "platform/gtk/idle.hpp"

#include <X11/extensions/scrnsaver.h>
#include <gio/gio.h>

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
    seconds = static_cast<std::int64_t>(info->idle / 1000);
  }
  XFree(info);
  return seconds;
}

std::int64_t idle_monitor_seconds() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return -1;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
      "org.gnome.Mutter.IdleMonitor", "GetIdletime", nullptr, G_VARIANT_TYPE("(t)"),
      G_DBUS_CALL_FLAGS_NONE, static_cast<int>(kIdleMonitorWait.count()), nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return -1;
  guint64 ms = 0;
  g_variant_get(reply, "(t)", &ms);
  g_variant_unref(reply);
  return static_cast<std::int64_t>(ms / 1000);
}

}  // namespace orvane::platform::gtk
