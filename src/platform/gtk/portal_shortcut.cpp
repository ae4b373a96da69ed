/*
 * Binds one global shortcut through the desktop portal and forwards its presses to a callback.
 * bind() closes any earlier session, creates a new one, subscribes to its press signals and then
 * asks for the shortcut; both portal calls go through request(), which turns an asynchronous
 * answer into a blocking one. mutex_ covers the whole of bind, unbind and destruction, while
 * session_mutex_ covers just the session name that the signal handler compares. Failures on the
 * way, whatever their cause, end in the same kShortcutsUnavailable text.
 */
#include "platform/gtk/portal_shortcut.hpp"

#include <glib.h>

#include "platform/gtk/key_grab.hpp"
#include "text/expected.hpp"

namespace orvane::platform::gtk {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kShortcutId = "toggle-focus";

// Lives on the stack of request() and is filled by on_response. The starting response is nonzero,
// and request() accepts nothing but 0.
struct Waiting {
  GMainContext* context = nullptr;
  bool answered = false;
  guint32 response = 2;
  GVariant* results = nullptr;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  // A second answer would overwrite results and lose the reference taken for the first, so it is
  // ignored.
  if (waiting->answered) return;
  waiting->answered = true;
  // "@a{sv}" hands over a new reference; request() either returns it to its caller or drops it.
  g_variant_get(parameters, "(u@a{sv})", &waiting->response, &waiting->results);
}

// The request object the portal will answer on: /.../request/SENDER/TOKEN.
std::string request_path(GDBusConnection* bus, const std::string& token) {
  // For the unique name ":1.42" and the token "orvane_create1" the path ends in
  // "/request/1_42/orvane_create1". It has to be known before the call so that the subscription
  // can be made first.
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without ":"
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPath) + "/request/" + sender + "/" + token;
}

}  // namespace

// The modifiers come out in a fixed order, whatever order the user typed: Ctrl, Alt and Super give
// "CTRL+ALT+LOGO+" followed by the key's name.
std::string portal_trigger(const Accelerator& accelerator) {
  std::string out;
  if (accelerator.ctrl) out += "CTRL+";
  if (accelerator.alt) out += "ALT+";
  if (accelerator.shift) out += "SHIFT+";
  if (accelerator.super) out += "LOGO+";
  return out + keysym_name(accelerator.key);
}

PortalShortcut::PortalShortcut(std::function<void(bool)> on_key, std::chrono::milliseconds wait)
    : on_key_(std::move(on_key)), wait_(wait) {}

PortalShortcut::~PortalShortcut() {
  std::lock_guard lock(mutex_);
  close_locked();
  if (bus_ != nullptr) g_object_unref(bus_);
}

// Calls a portal method that answers through a Request object, and waits for the answer on a
// private main context, so it works on any thread whether or not a main loop runs.
std::expected<GVariant*, std::string> PortalShortcut::request(const char* method,
                                                              GVariant* parameters,
                                                              const std::string& token) {
  // The caller holds mutex_ and has set bus_. On success the caller owns the returned dictionary
  // and must unref it.
  Waiting waiting;
  waiting.context = g_main_context_new();
  // GDBus delivers a signal to the context that was the thread's default when it was subscribed,
  // so this push has to come before the subscribe and be undone before returning.
  g_main_context_push_thread_default(waiting.context);
  const std::string path = request_path(bus_, token);
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus_, kPortal, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, on_response, &waiting, nullptr);
  // The match rule is added by hand so it is in place before the call.
  const std::string rule = "type='signal',interface='org.freedesktop.portal.Request',path='" +
                           path + "'";
  GVariant* added = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "AddMatch", g_variant_new("(s)", rule.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr);
  if (added != nullptr) g_variant_unref(added);

  GVariant* reply = g_dbus_connection_call_sync(bus_, kPortal, kPath, kInterface, method,
                                                parameters, G_VARIANT_TYPE("(o)"),
                                                G_DBUS_CALL_FLAGS_NONE,
                                                static_cast<int>(wait_.count()), nullptr, nullptr);
  // The method's own reply only says that the request was accepted. Without it there is nothing to
  // wait for, and the code goes straight to the cleanup.
  if (reply != nullptr) {
    g_variant_unref(reply);
    // The time starts after the method's reply, so the call above and this wait can each take up
    // to wait_.
    const gint64 deadline =
        g_get_monotonic_time() + std::chrono::microseconds(wait_).count();
    while (!waiting.answered && g_get_monotonic_time() < deadline) {
      // The iteration does not block, so the deadline is checked again about every 10 ms while
      // nothing arrives.
      if (!g_main_context_iteration(waiting.context, FALSE)) g_usleep(10000);
    }
  }
  g_dbus_connection_signal_unsubscribe(bus_, subscription);
  GVariant* removed = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RemoveMatch", g_variant_new("(s)", rule.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr);
  if (removed != nullptr) g_variant_unref(removed);
  // Runs what is still queued on the private context while waiting is still alive and before the
  // context is released.
  while (g_main_context_iteration(waiting.context, FALSE)) {
  }
  g_main_context_pop_thread_default(waiting.context);
  g_main_context_unref(waiting.context);
  // A timeout and a nonzero response are treated alike; a refused request may still carry results,
  // which must be released.
  if (!waiting.answered || waiting.response != 0) {
    if (waiting.results != nullptr) g_variant_unref(waiting.results);
    return std::unexpected(std::string(kShortcutsUnavailable));
  }
  return waiting.results;
}

std::expected<void, std::string> PortalShortcut::bind(const Accelerator& accelerator) {
  std::lock_guard lock(mutex_);
  if (bus_ == nullptr) {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus_ == nullptr) return std::unexpected(std::string(kShortcutsUnavailable));
  }
  // The counter below rises on each bind, so the first uses "orvane1", "orvane_create1" and
  // "orvane_bind1" and the second the same names with 2. Request paths of different binds
  // therefore never mix.
  close_locked();

  const std::string session_token = "orvane" + std::to_string(++counter_);
  const std::string create_token = "orvane_create" + std::to_string(counter_);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token",
                        g_variant_new_string(create_token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token",
                        g_variant_new_string(session_token.c_str()));
  ORVANE_TRY(created, request("CreateSession", g_variant_new("(a{sv})", &options), create_token));
  const gchar* handle = nullptr;
  // The handle is accepted as a string or as an object path. Either way it points into the
  // results, so it is copied to session_ before they are released.
  if (!g_variant_lookup(*created, "session_handle", "&s", &handle) &&
      !g_variant_lookup(*created, "session_handle", "&o", &handle)) {
    g_variant_unref(*created);
    return std::unexpected(std::string(kShortcutsUnavailable));
  }
  session_ = handle;
  g_variant_unref(*created);

  // Presses arrive on the default main context, whatever thread binds.
  g_main_context_push_thread_default(nullptr);
  auto forward = [](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                    const gchar* signal, GVariant* parameters, gpointer data) {
    auto* self = static_cast<PortalShortcut*>(data);
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    // The signature is checked first because the two reads below rely on the types of the first
    // two children.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    g_variant_get_child(parameters, 0, "&o", &session);
    g_variant_get_child(parameters, 1, "&s", &id);
    {
      // This must not take mutex_: bind holds that one while the user's dialog is open, and the
      // main thread would hang with it. The lock ends before on_key_ runs, so the callback does
      // not hold it either.
      std::lock_guard lock(self->session_mutex_);
      if (self->active_session_ != session) return;
    }
    if (g_strcmp0(id, kShortcutId) != 0) return;
    // Both subscriptions share this handler; the signal's name tells a press (true) from a release
    // (false).
    self->on_key_(g_strcmp0(signal, "Activated") == 0);
  };
  // The session is told apart in `forward`: an object path as first argument is not matched
  // by the bus's arg0 rule.
  {
    // Set before the subscriptions, so that a signal arriving right after them already finds the
    // session it is compared with.
    std::lock_guard session_lock(session_mutex_);
    active_session_ = session_;
  }
  // Subscribed before BindShortcuts, so a press that follows the binding at once is not missed.
  activated_ = g_dbus_connection_signal_subscribe(bus_, kPortal, kInterface, "Activated", kPath,
                                                  nullptr, G_DBUS_SIGNAL_FLAGS_NONE, forward,
                                                  this, nullptr);
  deactivated_ = g_dbus_connection_signal_subscribe(bus_, kPortal, kInterface, "Deactivated",
                                                    kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                    forward, this, nullptr);
  g_main_context_pop_thread_default(nullptr);

  const std::string bind_token = "orvane_bind" + std::to_string(counter_);
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "description",
                        g_variant_new_string("Start or stop a focus session"));
  g_variant_builder_add(&props, "{sv}", "preferred_trigger",
                        g_variant_new_string(portal_trigger(accelerator).c_str()));
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  // The builders nest: props is consumed into shortcuts here, and shortcuts and bind_options into
  // the request's parameters below.
  g_variant_builder_add(&shortcuts, "(sa{sv})", kShortcutId, &props);
  GVariantBuilder bind_options;
  g_variant_builder_init(&bind_options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&bind_options, "{sv}", "handle_token",
                        g_variant_new_string(bind_token.c_str()));
  auto bound = request("BindShortcuts",
                       g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "",
                                     &bind_options),
                       bind_token);
  // From here on a portal session exists, so each failure has to close it and drop the
  // subscriptions.
  if (!bound) {
    close_locked();
    return std::unexpected(bound.error());
  }
  // The user may have left our shortcut out.
  GVariant* list = g_variant_lookup_value(*bound, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
  bool kept = false;
  if (list != nullptr) {
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    const gchar* id = nullptr;
    GVariant* shortcut_props = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &shortcut_props)) {
      if (g_strcmp0(id, kShortcutId) == 0) kept = true;
      // Each round yields a new reference to the properties, while id is merely borrowed from the
      // list.
      g_variant_unref(shortcut_props);
    }
    g_variant_unref(list);
  }
  g_variant_unref(*bound);
  if (!kept) {
    close_locked();
    return std::unexpected(std::string(kShortcutsUnavailable));
  }
  return {};
}

// Waits for mutex_, which bind holds through the portal's answers, so this can block until a bind
// on another thread has ended.
void PortalShortcut::unbind() {
  std::lock_guard lock(mutex_);
  close_locked();
}

// The caller holds mutex_. It may run at any stage, even twice: ids of 0 and an empty session_ are
// skipped, which also covers a bind that failed halfway.
void PortalShortcut::close_locked() {
  if (bus_ == nullptr) return;
  if (activated_ != 0) g_dbus_connection_signal_unsubscribe(bus_, activated_);
  if (deactivated_ != 0) g_dbus_connection_signal_unsubscribe(bus_, deactivated_);
  activated_ = deactivated_ = 0;
  {
    std::lock_guard session_lock(session_mutex_);
    // Cleared before the blocking Close call, so a press already on its way no longer matches and
    // is dropped.
    active_session_.clear();
  }
  if (!session_.empty()) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, kPortal, session_.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
        nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    session_.clear();
  }
}

}  // namespace orvane::platform::gtk
