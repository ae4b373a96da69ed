/*
 * Serves a tray item on the bus and tracks whether a host is there to display it. The constructor
 * exports the object, claims a bus name and watches for the watcher service; once the name is
 * owned and a watcher is known, the item registers, then asks whether a host exists, and
 * set_host() passes changes on to the owner. The setters store a value and emit a signal, and
 * on_property() serves the stored values to whoever reads them. pending_ ties the asynchronous
 * calls to the current watcher owner, so that answers meant for an earlier one, or for a destroyed
 * item, are dropped.
 */
#include "platform/gtk/status_notifier.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace orvane::platform::gtk {

namespace {

constexpr const char* kInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// The property types here must agree with the values built in property(): a property added to this
// text needs a branch there that returns the same type.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="ContextMenu">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="Activate">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="Scroll">
      <arg type="i" name="delta" direction="in"/>
      <arg type="s" name="orientation" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg type="s" name="status"/>
    </signal>
    <signal name="XAyatanaNewLabel">
      <arg type="s" name="label"/>
      <arg type="s" name="guide"/>
    </signal>
  </interface>
</node>)xml";

// Parsed on first use and kept for the life of the process, since the looked-up interface points
// into it.
GDBusNodeInfo* node_info() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

// The element type is given explicitly because an empty array has no child to take it from. The
// result is floating and is consumed by the value or reply it goes into.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Ends an asynchronous call: the reply, or null and the error. False for a call the item gave
// up on: its item may be gone, so nothing may be touched (the error is freed here).
bool finish_call(GObject* bus, GAsyncResult* result, GVariant** reply, GError** error) {
  *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error);
  // A cancelled call still completes later through its callback, so the callbacks must pass this
  // test before they use their self pointer.
  if (*error != nullptr && g_error_matches(*error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_clear_error(error);
    return false;
  }
  return true;
}

}  // namespace

// For process 4321 this gives "org.kde.StatusNotifierItem-4321-1". The ending is fixed, so a
// second item in the same process would ask for the same name.
std::string item_bus_name() {
  return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
}

// Works in one pass over the input, so the ampersand of an entity just written is not escaped
// again: "R&D" grows from 3 characters to 7. Bytes of multi-byte UTF-8 characters never equal the
// three ASCII ones and pass through unchanged.
std::string tooltip_markup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Takes its own reference to the bus. icon_name_ reads the member setup_, not the moved-from
// parameter, so setup_ has to be initialized before it.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, Setup setup, Callbacks callbacks)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      setup_(std::move(setup)),
      callbacks_(std::move(callbacks)),
      bus_name_(item_bus_name()),
      icon_name_(setup_.icon_name) {
  // The table is shared by all items; the item itself travels as the user data. There is no setter
  // because the properties are all read-only.
  static const GDBusInterfaceVTable vtable{
      &StatusNotifierItem::on_method, &StatusNotifierItem::on_property, nullptr, {}};
  GError* error = nullptr;
  registration_ = g_dbus_connection_register_object(
      bus_, kItemPath, g_dbus_node_info_lookup_interface(node_info(), kInterface), &vtable, this,
      nullptr, &error);
  // Without the exported object there is nothing for a watcher to show, so no name is claimed and
  // no watcher is followed.
  if (registration_ == 0) {
    std::fprintf(stderr, "orvane: the status item is not served: %s\n",
                 error != nullptr ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
    set_host(Host::absent);
    return;
  }
  // No sender is given, so signals from any connection on this path get through; on_watcher_signal
  // compares the sender with the known owner. A null member lets one handler receive both host
  // signals.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, nullptr, kWatcherName, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &StatusNotifierItem::on_watcher_signal, this, nullptr);
  // The object is exported before the name is claimed, so whoever finds the name can already read
  // the properties.
  owner_id_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                           &StatusNotifierItem::on_name_acquired,
                                           &StatusNotifierItem::on_name_lost, this, nullptr);
  // The name and the watcher are reported later and in either order. Both handlers therefore call
  // register_with_watcher(), which goes on once both are there.
  watch_id_ = g_bus_watch_name_on_connection(
      bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, &StatusNotifierItem::on_watcher_appeared,
      &StatusNotifierItem::on_watcher_vanished, this, nullptr);
}

StatusNotifierItem::~StatusNotifierItem() {
  // Cancelled first: replies still on their way then end in finish_call and never reach this
  // object.
  if (pending_ != nullptr) {
    g_cancellable_cancel(pending_);
    g_object_unref(pending_);
  }
  // The remaining sources of callbacks carry this as user data and are removed before the state
  // they use. The connection goes last because the removals need it.
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  if (owner_id_ != 0) g_bus_unown_name(owner_id_);
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
  if (icon_pixmap_ != nullptr) g_variant_unref(icon_pixmap_);
  g_object_unref(bus_);
}

// A null pixmap drops the stored picture; IconPixmap then reads as an empty array and the icon is
// known by its name alone.
void StatusNotifierItem::set_icon(const std::string& name, GVariant* pixmap) {
  // The same picture is the same value: comparing the bytes would cost a print of them.
  if (name == icon_name_ && pixmap == icon_pixmap_) return;
  icon_name_ = name;
  if (icon_pixmap_ != nullptr) g_variant_unref(icon_pixmap_);
  icon_pixmap_ = pixmap != nullptr ? g_variant_ref_sink(pixmap) : nullptr;
  // The signal carries no data, so the fields must be up to date before it goes out: a host that
  // reads back at once gets them through property().
  emit("NewIcon", nullptr);
}

void StatusNotifierItem::set_label(const std::string& label) {
  if (label == label_) return;
  label_ = label;
  // Unlike NewIcon and NewToolTip, this signal carries the new text itself, followed by an empty
  // guide.
  emit("XAyatanaNewLabel", g_variant_new("(ss)", label_.c_str(), ""));
}

void StatusNotifierItem::set_tooltip(const std::string& text) {
  if (text == tooltip_) return;
  tooltip_ = text;
  emit("NewToolTip", nullptr);
}

// Blocks until the bus answers, at most kWatcherWait. It leaves name_owned_ and owner_id_
// untouched, and the destructor still gives up the ownership.
void StatusNotifierItem::release_name() {
  GVariant* released = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", bus_name_.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<int>(kWatcherWait.count()), nullptr, nullptr);
  if (released != nullptr) g_variant_unref(released);
}

// Reports changes only. The callback runs before this returns, so callers update their other
// fields first.
void StatusNotifierItem::set_host(Host host) {
  if (host == host_) return;
  host_ = host;
  if (callbacks_.host_changed) callbacks_.host_changed(host_);
}

void StatusNotifierItem::register_with_watcher() {
  // pending_ exists as long as a watcher is known; without it the call could not be cancelled, and
  // its callback might outlive the item.
  if (!name_owned_ || watcher_owner_.empty() || pending_ == nullptr) return;
  // To the watcher's unique name: a reply then always belongs to this owner.
  g_dbus_connection_call(
      bus_, watcher_owner_.c_str(), kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      static_cast<int>(kWatcherWait.count()), pending_, &StatusNotifierItem::on_registered, this);
}

// Asks the watcher's property rather than counting hosts from signals, so the item needs no list
// of its own.
void StatusNotifierItem::ask_for_host() {
  if (!registered_ || pending_ == nullptr) return;
  g_dbus_connection_call(
      bus_, watcher_owner_.c_str(), kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(kWatcherWait.count()), pending_,
      &StatusNotifierItem::on_host_answer, this);
}

void StatusNotifierItem::emit(const char* signal, GVariant* parameters) {
  if (registration_ == 0) {
    // The parameters arrive floating. Emitting would consume them, so when nothing is exported
    // they are sunk and released here instead.
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kInterface, signal, parameters, nullptr);
}

// The caller takes over one reference to the returned value. Null stands for an unknown name and
// becomes an error in on_property().
GVariant* StatusNotifierItem::property(const char* name) const {
  const auto is = [name](const char* which) { return std::strcmp(name, which) == 0; };
  if (is("Category")) return g_variant_new_string("ApplicationStatus");
  if (is("Id")) return g_variant_new_string(setup_.id.c_str());
  if (is("Title")) return g_variant_new_string(setup_.title.c_str());
  if (is("Status")) return g_variant_new_string("Active");
  if (is("WindowId")) return g_variant_new_int32(0);
  if (is("ItemIsMenu")) return g_variant_new_boolean(TRUE);
  if (is("Menu")) return g_variant_new_object_path(setup_.menu_path.c_str());
  if (is("IconThemePath")) return g_variant_new_string(setup_.icon_theme.c_str());
  if (is("IconName")) return g_variant_new_string(icon_name_.c_str());
  // The extra reference is the one the caller consumes; without it, the first read would use up
  // the item's own.
  if (is("IconPixmap")) return icon_pixmap_ != nullptr ? g_variant_ref(icon_pixmap_) : no_pixmaps();
  if (is("OverlayIconName") || is("AttentionIconName") || is("AttentionMovieName")) {
    return g_variant_new_string("");
  }
  if (is("OverlayIconPixmap") || is("AttentionIconPixmap")) return no_pixmaps();
  if (is("ToolTip")) {
    // The text is escaped on each read, so tooltip_ stays as the caller gave it and set_tooltip()
    // can compare the two directly.
    return g_variant_new("(s@a(iiay)ss)", setup_.icon_name.c_str(), no_pixmaps(),
                         setup_.title.c_str(), tooltip_markup(tooltip_).c_str());
  }
  if (is("XAyatanaLabel")) return g_variant_new_string(label_.c_str());
  if (is("XAyatanaLabelGuide")) return g_variant_new_string("");
  return nullptr;
}

void StatusNotifierItem::on_method(GDBusConnection*, const char*, const char*, const char*,
                                   const char* method, GVariant*, GDBusMethodInvocation* invocation,
                                   gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  // Answered before the callback, so the caller does not wait while the window is shown.
  // ContextMenu and Scroll get the same empty answer and do nothing else.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // The menu is the item's right click; its own click and the middle click show the window.
  if ((std::strcmp(method, "Activate") == 0 || std::strcmp(method, "SecondaryActivate") == 0) &&
      item->callbacks_.activate) {
    item->callbacks_.activate();
  }
}

GVariant* StatusNotifierItem::on_property(GDBusConnection*, const char*, const char*, const char*,
                                          const char* name, GError** error, gpointer self) {
  GVariant* value = static_cast<StatusNotifierItem*>(self)->property(name);
  if (value == nullptr) {
    // GDBus expects the error to be set whenever a getter returns null.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s.", name);
  }
  return value;
}

void StatusNotifierItem::on_name_acquired(GDBusConnection*, const char*, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  item->name_owned_ = true;
  item->register_with_watcher();
}

// watcher_owner_ and pending_ are kept, so if the name is acquired again the item can register
// with the same watcher.
void StatusNotifierItem::on_name_lost(GDBusConnection*, const char*, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  item->name_owned_ = false;
  item->registered_ = false;
  item->set_host(Host::absent);
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const char*, const char* owner,
                                             gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  // Calls made to the previous owner are given up, and the new owner gets a fresh cancellable,
  // since a cancelled one would stop the next calls as well.
  if (item->pending_ != nullptr) {
    g_cancellable_cancel(item->pending_);
    g_object_unref(item->pending_);
  }
  item->pending_ = g_cancellable_new();
  item->watcher_owner_ = owner;
  item->registered_ = false;
  item->register_with_watcher();
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  if (item->pending_ != nullptr) {
    g_cancellable_cancel(item->pending_);
    g_object_unref(item->pending_);
    item->pending_ = nullptr;
  }
  // Cleared before set_host(), so the callback already sees an item without a watcher, and later
  // signals fail the registered_ test.
  item->watcher_owner_.clear();
  item->registered_ = false;
  item->set_host(Host::absent);
}

void StatusNotifierItem::on_watcher_signal(GDBusConnection*, const char* sender, const char*,
                                           const char*, const char* signal, GVariant*,
                                           gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  // The owner is stored as a unique name, the same form as the sender of a signal, so a plain
  // comparison is enough.
  if (!item->registered_ || sender == nullptr || item->watcher_owner_ != sender) return;
  if (std::strcmp(signal, "StatusNotifierHostRegistered") == 0) {
    item->set_host(Host::present);
  } else if (std::strcmp(signal, "StatusNotifierHostUnregistered") == 0) {
    // Another host may remain. If one of two leaves, the watcher still answers true, set_host()
    // sees no change and the owner hears nothing.
    item->ask_for_host();
  }
}

void StatusNotifierItem::on_registered(GObject* bus, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = nullptr;
  // Must come before self is used: after a cancellation the item may already be destroyed.
  if (!finish_call(bus, result, &reply, &error)) return;
  auto* item = static_cast<StatusNotifierItem*>(self);
  if (reply == nullptr) {
    std::fprintf(stderr, "orvane: the status item watcher refused the item: %s\n", error->message);
    g_error_free(error);
    item->set_host(Host::absent);
    return;
  }
  g_variant_unref(reply);
  // Set before the question, because ask_for_host() returns at once for an unregistered item.
  item->registered_ = true;
  item->ask_for_host();
}

void StatusNotifierItem::on_host_answer(GObject* bus, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = nullptr;
  if (!finish_call(bus, result, &reply, &error)) return;
  auto* item = static_cast<StatusNotifierItem*>(self);
  bool hosted = false;
  if (reply != nullptr) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The type is checked first because the variant can hold anything and the boolean getter
    // requires a boolean. Any other type, like a failed call, counts as no host.
    hosted = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  } else {
    g_error_free(error);
  }
  item->set_host(hosted ? Host::present : Host::absent);
}

}  // namespace orvane::platform::gtk
