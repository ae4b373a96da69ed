/*
 * Sends a desktop notification over the session bus and reports failure as text to show the user.
 * show() first takes a connection from bus(), then has body_markup() find out whether the running
 * service reads markup, and uses that answer to build the strings in notify_call() before the
 * final Notify call. The connection and the markup answer are kept between calls and belong to
 * mutex_, which is held while they are looked up but not during Notify itself.
 */
#include "platform/gtk/notifier.hpp"

namespace orvane::platform::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kAppId = "app.orvane.desktop";
constexpr const char* kSilent =
    "Could not show the notification: the desktop's notification service did not answer in "
    "time.";

// Consumes the error: the message is copied before the free, so the caller's pointer must not be
// used afterwards. A null error gives "unknown error".
std::string take_error(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

std::string escape_markup(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = escaped;
  g_free(escaped);
  return out;
}

}  // namespace

NotifyCall notify_call(const Notification& notification, const std::string& icon, bool markup) {
  NotifyCall call;
  call.summary = notification.title;
  call.body = markup ? escape_markup(notification.body) : notification.body;
  call.icon = icon;
  call.hints.emplace_back("desktop-entry", kAppId);
  // The one sound the shell asks for ("Glass") is the desktop's bell.
  if (notification.sound) call.hints.emplace_back("sound-name", "bell");
  return call;
}

// wait_ limits each bus call separately, so one show() that makes three calls can take up to three
// times as long.
Notifier::Notifier(std::string icon, std::chrono::milliseconds wait)
    : icon_(std::move(icon)), wait_(wait) {
  g_mutex_init(&mutex_);
}

Notifier::~Notifier() {
  if (bus_ != nullptr) g_object_unref(bus_);
  g_mutex_clear(&mutex_);
}

// The caller holds mutex_. Failure leaves bus_ null, so the next notification tries to connect
// again. The returned pointer is borrowed; the destructor drops the reference.
std::expected<GDBusConnection*, std::string> Notifier::bus() {
  if (bus_ != nullptr) return bus_;
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus_ == nullptr) {
    return std::unexpected("Could not show the notification: no session bus (" +
                           take_error(error) + ").");
  }
  return bus_;
}

// Whether the current owner of the service reads markup; asked again when the owner changes.
std::expected<bool, std::string> Notifier::body_markup(GDBusConnection* bus) {
  const int timeout = static_cast<int>(wait_.count());
  GVariant* owner = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetNameOwner", g_variant_new("(s)", kService), G_VARIANT_TYPE("(s)"),
      G_DBUS_CALL_FLAGS_NONE, timeout, nullptr, nullptr);
  if (owner == nullptr) {
    return std::unexpected(
        "Could not show the notification: no notification service is running on the session "
        "bus.");
  }
  const gchar* name = nullptr;
  g_variant_get(owner, "(&s)", &name);
  // The "&s" pointer points into owner, so the name must be copied before the unref below.
  std::string current = name;
  g_variant_unref(owner);
  // A service that restarts gets a new unique name, for example :1.52 after :1.40, so the
  // comparison fails and the capabilities are read again.
  if (markup_ && current == owner_) return *markup_;

  GVariant* caps = g_dbus_connection_call_sync(
      bus, kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, timeout, nullptr, nullptr);
  if (caps == nullptr) return std::unexpected(std::string(kSilent));
  GVariantIter* iter = nullptr;
  g_variant_get(caps, "(as)", &iter);
  bool markup = false;
  const gchar* cap = nullptr;
  while (g_variant_iter_next(iter, "&s", &cap)) {
    if (g_strcmp0(cap, "body-markup") == 0) markup = true;
  }
  g_variant_iter_free(iter);
  g_variant_unref(caps);
  // Stored together and after a successful answer, so a failed query leaves the earlier pair
  // intact and the next call asks again.
  owner_ = current;
  markup_ = markup;
  return markup;
}

std::expected<void, std::string> Notifier::show(const Notification& notification) {
  g_mutex_lock(&mutex_);
  auto connection = bus();
  if (!connection) {
    g_mutex_unlock(&mutex_);
    return std::unexpected(connection.error());
  }
  GDBusConnection* bus = *connection;
  auto markup = body_markup(bus);
  // Unlocked before Notify so that a slow service does not hold up other threads here. The
  // connection stays valid, since bus_ is not replaced once set.
  g_mutex_unlock(&mutex_);
  if (!markup) return std::unexpected(markup.error());

  const NotifyCall call = notify_call(notification, icon_, *markup);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [key, value] : call.hints) {
    g_variant_builder_add(&hints, "{sv}", key.c_str(), g_variant_new_string(value.c_str()));
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kService, kPath, kService, "Notify",
      g_variant_new("(susssasa{sv}i)", "Orvane", 0u, call.icon.c_str(), call.summary.c_str(),
                    call.body.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(wait_.count()), nullptr,
      &error);
  if (reply == nullptr) {
    // The error kind must be tested before take_error frees the error.
    const bool timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    std::string text = take_error(error);
    if (timed_out) return std::unexpected(std::string(kSilent));
    return std::unexpected("Could not show the notification: " + text);
  }
  g_variant_unref(reply);
  return {};
}

}  // namespace orvane::platform::gtk
