// GtkStatusIcon and its menu placement are deprecated in GTK 3 but shipped and kept working
// with it, and they are the XEmbed tray: this file alone may use them.
#define GDK_DISABLE_DEPRECATION_WARNINGS

#include "platform/gtk/tray_fallback.hpp"

#include <gtk/gtk.h>

#include <map>

#include "platform/gtk/tray_figure.hpp"

namespace orvane::platform::gtk {

namespace {

constexpr const char* kItemId = "orvane-id";

}  // namespace

// GTK's signal handlers receive this struct's address as their data, so it has to stay in one
// place for as long as the icon or a menu item is connected. The `unique_ptr` in the owner ensures
// that.
struct TrayFallback::Impl {
  std::string name;
  std::string icon_name;
  Callbacks callbacks;
  GtkStatusIcon* icon = nullptr;
  std::string figure;
  // What the icon shows ("" for the application icon) and at what size: it is drawn again
  // only when one of them changes, not for every title.
  bool drawn = false;
  std::string drawn_figure;
  int drawn_size = 0;
  std::string tooltip;
  std::vector<MenuItem> items;
  // Holds our own reference, and stays after the menu closes until `drop_menu`.
  GtkWidget* menu = nullptr;                 // the last menu opened
  // Borrowed pointers, valid only while `menu` lives.
  std::map<std::string, GtkWidget*> checks;  // its check items by id

  void draw() {
    if (icon == nullptr) return;
    // Until a tray gives the icon its size, the application icon stands in.
    const int size = gtk_status_icon_get_size(icon);
    const std::string wanted = size > 0 ? figure : "";
    // With "42" drawn at 22 pixels, another call at 22 ends here, while a change to 24 draws
    // again. Without a figure the size does not matter.
    if (drawn && wanted == drawn_figure && (wanted.empty() || size == drawn_size)) return;
    GdkPixbuf* pixbuf = wanted.empty() ? nullptr : render_figure_pixbuf(wanted, size);
    if (pixbuf != nullptr) {
      gtk_status_icon_set_from_pixbuf(icon, pixbuf);
      // The icon keeps a reference of its own, so the one from the renderer is ours to drop.
      g_object_unref(pixbuf);
    } else {
      gtk_status_icon_set_from_icon_name(icon, icon_name.c_str());
    }
    drawn = true;
    drawn_figure = pixbuf != nullptr ? wanted : "";
    drawn_size = size;
  }

  // Destroying the widget makes GTK let go of it, and the unref then drops the reference `popup`
  // took. `checks` has to be emptied too, or `set_check` would reach for destroyed widgets.
  void drop_menu() {
    if (menu == nullptr) return;
    gtk_widget_destroy(menu);  // closes it when open
    g_object_unref(menu);
    menu = nullptr;
    checks.clear();
  }

  static void on_item(GtkMenuItem* widget, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kItemId));
    if (id == nullptr) return;
    if (GTK_IS_CHECK_MENU_ITEM(widget)) {
      // GTK flipped the mark; it shows only the stored state, so it goes back at once and
      // changes when the menu is set again from the store.
      auto* check = GTK_CHECK_MENU_ITEM(widget);
      // Setting the mark emits "activate" again, so without the block this handler would call
      // itself and report further clicks.
      g_signal_handlers_block_by_func(widget, reinterpret_cast<gpointer>(&Impl::on_item), data);
      gtk_check_menu_item_set_active(check, !gtk_check_menu_item_get_active(check));
      g_signal_handlers_unblock_by_func(widget, reinterpret_cast<gpointer>(&Impl::on_item), data);
    }
    // Copied because the callback may call `set_menu`, which destroys the widget and frees the
    // string `id` points to.
    const std::string chosen = id;
    if (impl->callbacks.clicked) impl->callbacks.clicked(chosen);
  }

  // Builds the menu anew from `items` at each click, so it shows the marks stored at that moment.
  // With no items nothing opens.
  void popup(guint button, guint32 time) {
    drop_menu();
    if (items.empty()) return;
    menu = gtk_menu_new();
    g_object_ref_sink(menu);
    for (const auto& item : items) {
      GtkWidget* widget = nullptr;
      switch (item.kind) {
        case MenuItem::Kind::separator:
          widget = gtk_separator_menu_item_new();
          break;
        case MenuItem::Kind::item:
          // Labels without access keys: "_" shows as written.
          widget = gtk_menu_item_new_with_label(item.text.c_str());
          break;
        case MenuItem::Kind::check:
          widget = gtk_check_menu_item_new_with_label(item.text.c_str());
          // Set before the handler is connected below, so the initial mark is not reported as a
          // click.
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
          checks[item.id] = widget;
          break;
      }
      if (item.kind != MenuItem::Kind::separator) {
        gtk_widget_set_sensitive(widget, item.enabled);
        // The widget gets its own copy of the id, freed along with it, so it does not depend on
        // `items` staying unchanged.
        g_object_set_data_full(G_OBJECT(widget), kItemId, g_strdup(item.id.c_str()), g_free);
        g_signal_connect(widget, "activate", G_CALLBACK(&Impl::on_item), this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_widget_show_all(menu);
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, gtk_status_icon_position_menu, icon, button,
                   time);
  }

  static void on_activate(GtkStatusIcon*, gpointer data) {
    // "activate" carries neither button nor time, so the left button and the time of the event
    // being handled stand in for them.
    static_cast<Impl*>(data)->popup(1, gtk_get_current_event_time());
  }

  static void on_popup_menu(GtkStatusIcon*, guint button, guint time, gpointer data) {
    static_cast<Impl*>(data)->popup(button, time);
  }

  static gboolean on_size_changed(GtkStatusIcon*, gint, gpointer data) {
    static_cast<Impl*>(data)->draw();
    return TRUE;
  }

  static void on_embedded(GObject*, GParamSpec*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->callbacks.embedded) impl->callbacks.embedded(gtk_status_icon_is_embedded(impl->icon));
  }
};

TrayFallback::TrayFallback(std::string name, std::string icon_name, Callbacks callbacks)
    : impl_(std::make_unique<Impl>()) {
  impl_->name = std::move(name);
  impl_->icon_name = std::move(icon_name);
  impl_->callbacks = std::move(callbacks);
}

// The handlers go before the icon is hidden, because hiding may change "embedded" and would call
// back into an object that is being torn down.
TrayFallback::~TrayFallback() {
  impl_->drop_menu();
  if (impl_->icon != nullptr) {
    g_signal_handlers_disconnect_by_data(impl_->icon, impl_.get());
    gtk_status_icon_set_visible(impl_->icon, FALSE);
    g_object_unref(impl_->icon);
  }
}

// The icon is made on the first call and takes up the tooltip and figure set before it. Later
// calls only make it visible again.
void TrayFallback::show() {
  Impl& impl = *impl_;
  if (impl.icon == nullptr) {
    impl.icon = gtk_status_icon_new();
    gtk_status_icon_set_name(impl.icon, impl.name.c_str());
    gtk_status_icon_set_title(impl.icon, "Orvane");
    gtk_status_icon_set_tooltip_text(impl.icon, impl.tooltip.c_str());
    g_signal_connect(impl.icon, "activate", G_CALLBACK(&Impl::on_activate), &impl);
    g_signal_connect(impl.icon, "popup-menu", G_CALLBACK(&Impl::on_popup_menu), &impl);
    g_signal_connect(impl.icon, "size-changed", G_CALLBACK(&Impl::on_size_changed), &impl);
    g_signal_connect(impl.icon, "notify::embedded", G_CALLBACK(&Impl::on_embedded), &impl);
    impl.draw();
  }
  gtk_status_icon_set_visible(impl.icon, TRUE);
}

// The icon object is kept, so `set_figure` and `set_tooltip` still reach it while hidden.
void TrayFallback::hide() {
  Impl& impl = *impl_;
  impl.drop_menu();
  if (impl.icon != nullptr) gtk_status_icon_set_visible(impl.icon, FALSE);
}

bool TrayFallback::shown() const {
  return impl_->icon != nullptr && gtk_status_icon_get_visible(impl_->icon);
}

// `shown` comes first because it rules out a null icon.
bool TrayFallback::embedded() const { return shown() && gtk_status_icon_is_embedded(impl_->icon); }

// Before the first `show` this only stores the figure, as `draw` returns without an icon.
void TrayFallback::set_figure(const std::string& figure) {
  impl_->figure = figure;
  impl_->draw();
}

void TrayFallback::set_tooltip(const std::string& text) {
  if (text == impl_->tooltip) return;
  impl_->tooltip = text;
  if (impl_->icon != nullptr) gtk_status_icon_set_tooltip_text(impl_->icon, text.c_str());
}

void TrayFallback::set_menu(const std::vector<MenuItem>& items) {
  impl_->drop_menu();
  impl_->items = items;
}

// Updates the stored items for the next click, then the widget of the last menu built, which may
// be open.
void TrayFallback::set_check(const std::string& id, bool checked) {
  for (auto& item : impl_->items) {
    if (item.kind == MenuItem::Kind::check && item.id == id) item.checked = checked;
  }
  auto it = impl_->checks.find(id);
  if (it == impl_->checks.end()) return;
  auto* check = GTK_CHECK_MENU_ITEM(it->second);
  if (gtk_check_menu_item_get_active(check) == checked) return;
  // Without the block, a mark set by the program would reach `clicked` as if the user had chosen
  // the item.
  g_signal_handlers_block_by_func(check, reinterpret_cast<gpointer>(&Impl::on_item), impl_.get());
  gtk_check_menu_item_set_active(check, checked);
  g_signal_handlers_unblock_by_func(check, reinterpret_cast<gpointer>(&Impl::on_item), impl_.get());
}

}  // namespace orvane::platform::gtk
