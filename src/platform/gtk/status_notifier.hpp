#pragma once
// The status item as an org.kde.StatusNotifierItem on the session bus, registered with the
// desktop's org.kde.StatusNotifierWatcher. The watcher's name is watched for the whole run: a
// new owner (the panel restarted) gets the item again, and whether a host shows items is told
// to the caller, which puts up the XEmbed fallback meanwhile. Main thread only, like GTK.
//
// Signals go out only when a value really changed, so a panel repaints only for a change.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>

namespace orvane::platform::gtk {

inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
// How long the watcher may take to answer one call; a watcher that does not answer counts as
// no host.
inline constexpr std::chrono::milliseconds kWatcherWait{2000};

// "org.kde.StatusNotifierItem-PID-1", the item's bus name for this process.
[[nodiscard]] std::string item_bus_name();

// The tooltip's description is read as markup: "&", "<" and ">" escaped show as written.
[[nodiscard]] std::string tooltip_markup(const std::string& text);

class StatusNotifierItem {
 public:
  enum class Host {
    unknown,  // the watcher's answer is pending
    present,  // a host shows the item
    absent,   // no watcher, or one without a host
  };

  struct Setup {
    std::string id;          // "Id"
    std::string title;       // "Title", and the tooltip's title
    std::string icon_name;   // the application icon, also the tooltip's icon
    std::string icon_theme;  // "IconThemePath": our own theme folder, or empty when installed
    std::string menu_path;   // "Menu"
  };

  struct Callbacks {
    std::function<void()> activate;          // a click on the item itself
    std::function<void(Host)> host_changed;  // after every change of `host()`
  };

  // Serves the item on `bus` and starts watching for the watcher; the answer arrives through
  // `host_changed`. Starts with the application icon, no label and `title` as the tooltip.
  StatusNotifierItem(GDBusConnection* bus, Setup setup, Callbacks callbacks);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  [[nodiscard]] Host host() const { return host_; }

  // "IconName" and "IconPixmap" (an `a(iiay)` held by reference, null for none): NewIcon when
  // the name or the pixmap changed. A pixmap changes by being another value: the caller
  // renders once per figure and hands the same value while the figure stays.
  void set_icon(const std::string& name, GVariant* pixmap);
  // "XAyatanaLabel": XAyatanaNewLabel when it changed.
  void set_label(const std::string& label);
  // The tooltip's description, as plain text: NewToolTip when it changed.
  void set_tooltip(const std::string& text);

  // Gives the bus name back at once, so that a new image of this process can take it. Any
  // thread.
  void release_name();

 private:
  void set_host(Host host);
  void register_with_watcher();
  void ask_for_host();
  void emit(const char* signal, GVariant* parameters);
  GVariant* property(const char* name) const;

  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                               const char* name, GError** error, gpointer self);
  static void on_name_acquired(GDBusConnection*, const char*, gpointer self);
  static void on_name_lost(GDBusConnection*, const char*, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char*, const char* owner, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const char*, gpointer self);
  static void on_watcher_signal(GDBusConnection*, const char* sender, const char*, const char*,
                                const char* signal, GVariant*, gpointer self);
  static void on_registered(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_host_answer(GObject* bus, GAsyncResult* result, gpointer self);

  GDBusConnection* bus_ = nullptr;
  Setup setup_;
  Callbacks callbacks_;
  std::string bus_name_;
  guint registration_ = 0;
  guint owner_id_ = 0;
  guint watch_id_ = 0;
  guint subscription_ = 0;
  GCancellable* pending_ = nullptr;  // the calls to the current watcher

  bool name_owned_ = false;
  bool registered_ = false;    // with the current watcher
  std::string watcher_owner_;  // its unique name, empty while there is none
  Host host_ = Host::unknown;

  std::string icon_name_;
  GVariant* icon_pixmap_ = nullptr;  // a(iiay), null for none
  std::string label_;
  std::string tooltip_;
};

}  // namespace orvane::platform::gtk
