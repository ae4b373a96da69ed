#pragma once
// The status item's menu as a com.canonical.dbusmenu server (version 3): one flat layout under
// the root 0, served on the main thread. Trays read it and send clicks back by numeric id.
//
// Every menu set gets ids never used before in this process, so a click that a tray sends for
// an item of an earlier menu (it raced a rebuild) matches nothing and does nothing, instead of
// running whatever item now holds that number.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace orvane::platform::gtk {

inline constexpr const char* kMenuPath = "/StatusNotifierItem/Menu";

// A label as the protocol reads it: "_" marks an access key, so each one is doubled to show as
// written.
[[nodiscard]] std::string dbusmenu_label(std::string_view text);

class DbusMenu {
 public:
  // Gets a menu item's string id after a click on an enabled item of the current layout.
  using Clicked = std::function<void(const std::string& id)>;

  // Serves the menu at kMenuPath on `bus`; an empty menu until the first `set_items`. Main
  // thread. Without a bus, or when the path is taken, nothing is served and `served` is false.
  DbusMenu(GDBusConnection* bus, Clicked clicked);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  [[nodiscard]] bool served() const { return registration_ != 0; }

  // A new layout: new ids, the revision raised, LayoutUpdated sent.
  void set_items(const std::vector<MenuItem>& items);
  // A check item's mark from the stored state; ItemsPropertiesUpdated when it changed.
  void set_check(const std::string& id, bool checked);

  struct Entry {
    std::int32_t id = 0;
    MenuItem item;
  };

 private:
  const Entry* find(std::int32_t id) const;
  GVariant* properties(const Entry* entry, GVariant* names) const;  // root when null
  GVariant* layout_of(const Entry* entry, std::int32_t depth, GVariant* names) const;
  void call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);
  bool event(std::int32_t id, const char* name);  // false for an id not in the layout
  void emit(const char* signal, GVariant* parameters);

  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                               const char* name, GError** error, gpointer self);

  GDBusConnection* bus_ = nullptr;
  Clicked clicked_;
  guint registration_ = 0;
  std::uint32_t revision_ = 1;
  std::int32_t next_id_ = 1;  // 0 is the root
  std::vector<Entry> entries_;
};

}  // namespace orvane::platform::gtk
