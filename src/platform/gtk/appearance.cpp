/*
 * Sets GTK's dark-theme preference from the desktop portal's color scheme. The constructor notes
 * the theme's own preference, connects to the session bus, subscribes to changes and starts an
 * asynchronous read; on_read and on_changed unwrap the number they receive and pass it to apply().
 * The callbacks run on the thread of GTK's loop, and the cancellable tells a late reply that the
 * Appearance is gone.
 */
#include "platform/gtk/appearance.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string_view>

namespace orvane::platform::gtk {
namespace {

constexpr char kSettings[] = "org.freedesktop.portal.Settings";
constexpr char kNamespace[] = "org.freedesktop.appearance";
constexpr char kKey[] = "color-scheme";
constexpr char kDarkSetting[] = "gtk-application-prefer-dark-theme";

constexpr auto kConnectBound = std::chrono::seconds(2);
// A portal the bus starts on the first call may take a while; the answer is applied whenever
// it comes within this.
constexpr int kReadTimeoutMs = 25000;

// The setting's number, through the variants the older Read wraps it in.
std::optional<std::uint32_t> scheme_of(GVariant* value) {
  // A reference of its own lets the loop drop each wrapper without touching the caller's. A
  // variant around uint32 1 takes one turn and gives 1; a value of another type inside gives
  // nullopt.
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  std::optional<std::uint32_t> scheme;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) scheme = g_variant_get_uint32(inner);
  g_variant_unref(inner);
  return scheme;
}

void on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // The two strings are borrowed from parameters, while value is a new reference, released below.
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (std::string_view(name_space) == kNamespace && std::string_view(key) == kKey) {
    if (const auto scheme = scheme_of(value)) static_cast<Appearance*>(data)->apply(*scheme);
  }
  g_variant_unref(value);
}

// The first reading: ReadOne, or the older Read where the portal lacks it.
struct Reading {
  // Not owned; to be used only while cancellable is not cancelled.
  Appearance* appearance;
  GCancellable* cancellable;  // cancelled once the Appearance is gone
  bool read_one;

  Reading(Appearance* a, GCancellable* c, bool one)
      : appearance(a), cancellable(G_CANCELLABLE(g_object_ref(c))), read_one(one) {}
  ~Reading() { g_object_unref(cancellable); }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;
};

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // Tested before the Appearance is touched, even if a reply did arrive: the call may have
  // finished just before the destructor cancelled it.
  if (g_cancellable_is_cancelled(reading->cancellable)) {
    if (error != nullptr) g_error_free(error);
    if (reply != nullptr) g_variant_unref(reply);
    return;
  }
  if (reply == nullptr) {
    // No portal, or no such setting: the theme decides.
    if (reading->read_one && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
      // Only a failed ReadOne leads here, so a portal without Read does not cause call after call.
      reading->appearance->read("Read");
    }
    g_error_free(error);
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  if (const auto scheme = scheme_of(value)) reading->appearance->apply(*scheme);
  g_variant_unref(value);
  g_variant_unref(reply);
}

}  // namespace

bool prefers_dark(std::uint32_t color_scheme, bool theme_dark) {
  if (color_scheme == 1) return true;
  if (color_scheme == 2) return false;
  return theme_dark;
}

Appearance::Appearance(const EnvLookup& env) {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), kDarkSetting, &dark, nullptr);
  // Taken before the first apply(), which overwrites the same GTK setting.
  theme_dark_ = dark != FALSE;
  bus_ = SessionBus::connect(env, BusClock::now() + kConnectBound);
  if (!bus_) return;
  cancellable_ = g_cancellable_new();
  // Subscribed on the main thread's context, not the connection's own: changes arrive while
  // GTK's loop runs.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_->connection(), kPortal, kSettings, "SettingChanged", kPortalPath, kNamespace,
      G_DBUS_SIGNAL_FLAGS_NONE, on_changed, this, nullptr);
  // After the subscription, so that a change made while the read is under way is not missed.
  read("ReadOne");
}

Appearance::~Appearance() {
  if (!bus_) return;
  // A pending on_read still runs later and sees the cancellation; its Reading holds its own
  // reference, so the unref below does not pull the cancellable away.
  g_cancellable_cancel(cancellable_);
  g_dbus_connection_signal_unsubscribe(bus_->connection(), subscription_);
  g_object_unref(cancellable_);
}

void Appearance::read(const char* method) {
  // With (v) as the expected type GDBus turns any other reply into an error, so on_read can unpack
  // it unchecked. on_read also frees the Reading.
  g_dbus_connection_call(bus_->connection(), kPortal, kPortalPath, kSettings, method,
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, kReadTimeoutMs, cancellable_, on_read,
                         new Reading(this, cancellable_, std::string_view(method) == "ReadOne"));
}

void Appearance::apply(std::uint32_t color_scheme) {
  // Working from the stored theme value, not the current setting, lets a change from 1 back to 0
  // restore the theme's choice.
  g_object_set(gtk_settings_get_default(), kDarkSetting,
               prefers_dark(color_scheme, theme_dark_) ? TRUE : FALSE, nullptr);
}

}  // namespace orvane::platform::gtk
