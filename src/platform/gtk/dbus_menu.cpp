/*
 * Serves a flat tray menu on D-Bus under the com.canonical.dbusmenu interface. set_items replaces
 * the entries, numbers them and raises the revision; clients then fetch layout and properties
 * through call(), which GDBus reaches by way of on_method. Id 0 is the root, represented by a null
 * Entry pointer, and only the root has children. Clicks arrive as Event or EventGroup and end in
 * event(), which hands the item's own id to the clicked_ callback. The building helpers return
 * floating GVariants, which the enclosing builder or call takes over.
 */
#include "platform/gtk/dbus_menu.hpp"

#include <cstdio>
#include <cstring>

namespace orvane::platform::gtk {

namespace {

constexpr const char* kInterface = "com.canonical.dbusmenu";

// GDBus checks incoming calls against these signatures before on_method runs, so the format
// strings in call() have to match the in arguments here, and its replies the out arguments.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// Whether `name` is asked for: an empty list asks for every property.
bool wanted(GVariant* names, const char* name) {
  // A null list counts as empty; GetProperty relies on that to get the full set.
  if (names == nullptr || g_variant_n_children(names) == 0) return true;
  GVariantIter iter;
  g_variant_iter_init(&iter, names);
  const char* each = nullptr;
  while (g_variant_iter_next(&iter, "&s", &each)) {
    if (std::strcmp(each, name) == 0) return true;
  }
  return false;
}

// A property's value where the item leaves it at the protocol's default.
GVariant* default_property(const char* name) {
  if (std::strcmp(name, "type") == 0) return g_variant_new_string("standard");
  if (std::strcmp(name, "label") == 0) return g_variant_new_string("");
  if (std::strcmp(name, "enabled") == 0 || std::strcmp(name, "visible") == 0) {
    return g_variant_new_boolean(TRUE);
  }
  // GetProperty turns this into an error for the caller.
  return nullptr;
}

GDBusNodeInfo* node_info() {
  // Parsed on the first call and then shared by later ones; it is not freed.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

}  // namespace

// An underscore marks the access key in a dbusmenu label, so a literal one is doubled: my_file
// becomes my__file.
std::string dbusmenu_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

DbusMenu::DbusMenu(GDBusConnection* bus, Clicked clicked)
    : bus_(bus), clicked_(std::move(clicked)) {
  // A null bus is accepted and leaves the menu unserved.
  if (bus_ == nullptr) return;
  g_object_ref(bus_);
  static const GDBusInterfaceVTable vtable{
      &DbusMenu::on_method, &DbusMenu::on_property, nullptr, {}};
  GError* error = nullptr;
  // GDBus gets this object as a raw pointer, so it must stay at one address until the destructor
  // unregisters it.
  registration_ = g_dbus_connection_register_object(
      bus_, kMenuPath, g_dbus_node_info_lookup_interface(node_info(), kInterface), &vtable, this,
      nullptr, &error);
  // Not fatal: entries are still kept, and emit() drops its signals while registration_ is 0.
  if (registration_ == 0) {
    std::fprintf(stderr, "orvane: the tray menu is not served: %s\n",
                 error != nullptr ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
  }
}

DbusMenu::~DbusMenu() {
  if (bus_ == nullptr) return;
  // Unregistered while the reference to the bus is still held.
  if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
  g_object_unref(bus_);
}

void DbusMenu::set_items(const std::vector<MenuItem>& items) {
  entries_.clear();
  entries_.reserve(items.size());
  // The counter runs on across layouts, so a late click on an entry of the old menu finds no match
  // instead of hitting a new item.
  for (const auto& item : items) entries_.push_back(Entry{next_id_++, item});
  // Raised before the signal, which has to carry the number that the next GetLayout reports.
  ++revision_;
  // Parent 0 tells clients that everything below the root may have changed.
  emit("LayoutUpdated", g_variant_new("(ui)", revision_, 0));
}

// Changes one check item in place: its id and the revision stay, and only its toggle-state is
// sent. An unknown id or an unchanged state sends nothing.
void DbusMenu::set_check(const std::string& id, bool checked) {
  for (auto& entry : entries_) {
    if (entry.item.kind != MenuItem::Kind::check || entry.item.id != id) continue;
    if (entry.item.checked == checked) return;
    entry.item.checked = checked;
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "toggle-state", g_variant_new_int32(checked ? 1 : 0));
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    g_variant_builder_add(&updated, "(ia{sv})", entry.id, &props);
    // The null makes an empty array: no property was removed.
    emit("ItemsPropertiesUpdated", g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr));
    return;
  }
}

// The pointer goes into entries_ and is invalid after the next set_items.
const DbusMenu::Entry* DbusMenu::find(std::int32_t id) const {
  for (const auto& entry : entries_) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// Builds the dictionary for the root (null entry), a separator or an ordinary item. An ordinary
// item leaves out type and visible, so clients assume the protocol's defaults for them.
GVariant* DbusMenu::properties(const Entry* entry, GVariant* names) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  const auto add = [&](const char* name, GVariant* value) {
    if (wanted(names, name)) {
      g_variant_builder_add(&props, "{sv}", name, value);
    } else {
      // A value made but not asked for is still floating, so it is sunk and released here or it
      // would leak.
      g_variant_unref(g_variant_ref_sink(value));
    }
  };
  if (entry == nullptr) {
    add("children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&props);
  }
  const MenuItem& item = entry->item;
  if (item.kind == MenuItem::Kind::separator) {
    add("type", g_variant_new_string("separator"));
    return g_variant_builder_end(&props);
  }
  add("label", g_variant_new_string(dbusmenu_label(item.text).c_str()));
  add("enabled", g_variant_new_boolean(item.enabled));
  if (item.kind == MenuItem::Kind::check) {
    add("toggle-type", g_variant_new_string("checkmark"));
    add("toggle-state", g_variant_new_int32(item.checked ? 1 : 0));
  }
  return g_variant_builder_end(&props);
}

GVariant* DbusMenu::layout_of(const Entry* entry, std::int32_t depth, GVariant* names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // A depth of -1 sets no limit and 0 leaves the children out. With depth 1 the root lists its
  // entries, each built with depth 0, which changes nothing for them as they have no children.
  if (entry == nullptr && depth != 0) {
    for (const auto& child : entries_) {
      g_variant_builder_add(&children, "v", layout_of(&child, depth - 1, names));
    }
  }
  return g_variant_new("(i@a{sv}av)", entry == nullptr ? 0 : entry->id, properties(entry, names),
                       &children);
}

// False only for an id that no entry has. Events other than a click, and clicks on a separator or
// a disabled item, count as handled but do nothing; a client whose menu is out of date can still
// send such a click.
bool DbusMenu::event(std::int32_t id, const char* name) {
  const Entry* entry = id == 0 ? nullptr : find(id);
  if (id != 0 && entry == nullptr) return false;
  if (entry == nullptr || std::strcmp(name, "clicked") != 0) return true;
  const MenuItem& item = entry->item;
  if (item.kind == MenuItem::Kind::separator || !item.enabled) return true;
  const std::string chosen = item.id;  // the handler may set a new layout
  if (clicked_) clicked_(chosen);
  return true;
}

// Each branch answers the invocation exactly once, since answering also gives up the reference to
// it. Variants fetched with @ or as a child are owned here, while &s strings only point into their
// container.
void DbusMenu::call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
  const auto unknown = [&](std::int32_t id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "No menu item has the id %d.", id);
  };
  if (std::strcmp(method, "GetLayout") == 0) {
    std::int32_t parent = 0;
    std::int32_t depth = -1;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    // An entry is accepted as parent too and gives a node without children.
    const Entry* entry = parent == 0 ? nullptr : find(parent);
    if (parent != 0 && entry == nullptr) {
      unknown(parent);
    } else {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u@(ia{sv}av))", revision_, layout_of(entry, depth, names)));
    }
    g_variant_unref(names);
  } else if (std::strcmp(method, "GetGroupProperties") == 0) {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    GVariantBuilder found;
    g_variant_builder_init(&found, G_VARIANT_TYPE("a(ia{sv})"));
    const auto add = [&](const Entry* entry) {
      g_variant_builder_add(&found, "(i@a{sv})", entry == nullptr ? 0 : entry->id,
                            properties(entry, names));
    };
    if (g_variant_n_children(ids) == 0) {
      // An empty id list means every entry; the root is not among them and has to be asked for as
      // 0.
      for (const auto& entry : entries_) add(&entry);
    } else {
      GVariantIter iter;
      g_variant_iter_init(&iter, ids);
      std::int32_t id = 0;
      // Ids that are not found are skipped without an error: 0 and 99, with no entry 99, give the
      // root alone.
      while (g_variant_iter_next(&iter, "i", &id)) {
        if (id == 0) {
          add(nullptr);
        } else if (const Entry* entry = find(id)) {
          add(entry);
        }
      }
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &found));
    g_variant_unref(ids);
    g_variant_unref(names);
  } else if (std::strcmp(method, "GetProperty") == 0) {
    std::int32_t id = 0;
    const char* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    const Entry* entry = id == 0 ? nullptr : find(id);
    if (id != 0 && entry == nullptr) {
      unknown(id);
      return;
    }
    GVariant* all = properties(entry, nullptr);
    GVariant* value = g_variant_lookup_value(all, name, nullptr);
    g_variant_unref(g_variant_ref_sink(all));
    // Covers what properties() leaves out: asking an ordinary item for type finds nothing in its
    // dictionary and gets standard from here.
    if (value == nullptr) value = default_property(name);
    if (value == nullptr) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "The menu item %d has no property %s.", id, name);
      return;
    }
    g_variant_ref_sink(value);  // a default is floating, a looked-up value a reference
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (std::strcmp(method, "Event") == 0) {
    std::int32_t id = 0;
    const char* name = nullptr;
    GVariant* data = nullptr;
    guint32 timestamp = 0;
    g_variant_get(parameters, "(i&s@vu)", &id, &name, &data, &timestamp);
    g_variant_unref(data);
    // Copied because name points into parameters, which may be gone once the invocation is
    // answered.
    const std::string event_name = name;
    // Tested here because event() runs after the reply, too late to report an error.
    if (id != 0 && find(id) == nullptr) {
      unknown(id);
      return;
    }
    // Answered first: "Quit Orvane" ends the process in the handler.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    event(id, event_name.c_str());
  } else if (std::strcmp(method, "EventGroup") == 0) {
    GVariant* events = g_variant_get_child_value(parameters, 0);
    // Collected now and run after the reply, because a handler may end the process. The names are
    // copied, as events is released before they are used.
    std::vector<std::pair<std::int32_t, std::string>> todo;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    GVariantIter iter;
    g_variant_iter_init(&iter, events);
    std::int32_t id = 0;
    const char* name = nullptr;
    GVariant* data = nullptr;
    guint32 timestamp = 0;
    while (g_variant_iter_next(&iter, "(i&s@vu)", &id, &name, &data, &timestamp)) {
      g_variant_unref(data);
      if (id != 0 && find(id) == nullptr) {
        // An unknown id is reported in the reply and does not hold up the other events.
        g_variant_builder_add(&errors, "i", id);
      } else {
        todo.emplace_back(id, name);
      }
    }
    g_variant_unref(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    // event() looks each id up again: if an earlier click made the handler replace the menu, the
    // remaining ones find no entry and are dropped.
    for (const auto& [each, event_name] : todo) event(each, event_name.c_str());
  } else if (std::strcmp(method, "AboutToShow") == 0) {
    // Changes are signalled as they happen, so there is nothing to refresh before showing.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (std::strcmp(method, "AboutToShowGroup") == 0) {
    GVariant* ids = g_variant_get_child_value(parameters, 0);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    GVariantIter iter;
    g_variant_iter_init(&iter, ids);
    std::int32_t id = 0;
    while (g_variant_iter_next(&iter, "i", &id)) {
      if (id != 0 && find(id) == nullptr) g_variant_builder_add(&errors, "i", id);
    }
    g_variant_unref(ids);
    // The null gives an empty updatesNeeded, in line with AboutToShow; only the unknown ids are
    // listed.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ai@ai)", nullptr, g_variant_builder_end(&errors)));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "No method %s.", method);
  }
}

void DbusMenu::emit(const char* signal, GVariant* parameters) {
  if (registration_ == 0) {
    // Sending would have taken over the floating parameters; without it they have to be freed
    // here.
    g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  g_dbus_connection_emit_signal(bus_, nullptr, kMenuPath, kInterface, signal, parameters, nullptr);
}

void DbusMenu::on_method(GDBusConnection*, const char*, const char*, const char*,
                         const char* method, GVariant* parameters,
                         GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<DbusMenu*>(self)->call(method, parameters, invocation);
}

GVariant* DbusMenu::on_property(GDBusConnection*, const char*, const char*, const char*,
                                const char* name, GError** error, gpointer) {
  if (std::strcmp(name, "Version") == 0) return g_variant_new_uint32(3);
  if (std::strcmp(name, "TextDirection") == 0) return g_variant_new_string("ltr");
  if (std::strcmp(name, "Status") == 0) return g_variant_new_string("normal");
  if (std::strcmp(name, "IconThemePath") == 0) return g_variant_new_strv(nullptr, 0);
  // GDBus expects error to be set when null is returned, and sends it to the caller.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s.", name);
  return nullptr;
}

}  // namespace orvane::platform::gtk
