/*
 * Runs the desktop side on GTK: one WebKit window, a tray item, a global shortcut, notifications
 * and a folder dialog. `open` first settles whether a display can be reached and whether another
 * instance owns the session, and only then builds the window; `show_page` fills and shows it, and
 * `run` gives the thread to GTK until the process ends. Calls that touch widgets from elsewhere go
 * through `on_main`, which waits for the main thread's result. Tray state is kept in `Impl` and
 * pushed to whichever of the bus item, its menu and the XEmbed fallback exist, while clicks come
 * back through `menu_clicked` to the handlers. Window, menu, title and shortcut changes are also
 * recorded in `shown`, from which `state_json` answers.
 */
#include "platform/gtk/gtk_platform.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/gtk/appearance.hpp"
#include "platform/gtk/dbus_menu.hpp"
#include "platform/gtk/icon.hpp"
#include "platform/gtk/idle.hpp"
#include "platform/gtk/key_grab.hpp"
#include "platform/gtk/navigation.hpp"
#include "platform/gtk/notifier.hpp"
#include "platform/gtk/page_recovery.hpp"
#include "platform/gtk/portal_shortcut.hpp"
#include "platform/gtk/status_notifier.hpp"
#include "platform/gtk/tray_fallback.hpp"
#include "platform/gtk/tray_figure.hpp"
#include "platform/gtk/tray_mode.hpp"
#include "platform/headless/headless_platform.hpp"
#include "text/expected.hpp"

namespace orvane::platform::gtk {

// GTK signals, the X event filter, timers and the tray callbacks hold a bare pointer to this
// object, so it must stay at one address while they are connected. Moving the unique_ptr that owns
// it is fine; moving or copying the object itself is not.
struct GtkPlatform::Impl {
  EnvLookup env;
  std::string executable;
  // The thread that constructs Impl. `on_main` compares against it, so `open` has to be called on
  // the same thread that later calls `run`.
  std::thread::id main_thread;
  // What has been shown: the same record and observers as the headless back end, kept in
  // step with the real widgets, so both back ends report one state shape.
  HeadlessPlatform shown;
  GApplication* application = nullptr;
  Display* x11 = nullptr;  // null when GDK does not run on X11
  // Can be true while `x11` is set too, when GDK runs through XWayland. The shortcut and idle code
  // therefore tests this flag first.
  bool wayland_session = false;
  std::string icon;         // icon name, or a file path when the theme lacks it
  std::string icon_theme;   // our own theme folder when not installed, else empty

  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Set in `show_page` before the load starts, because `on_policy` judges navigations against it.
  std::string origin;
  std::string page_url;  // the start line's address, token included
  PageRecovery recovery;
  bool page_gone = false;  // the web process ended and the page was not loaded again
  bool dock_hidden = false;

  // The status item: our own item on the bus where a tray host reads one, else GTK's XEmbed
  // tray icon on X11. Both show the same model: the menu as last set, marks kept in step.
  TrayMode tray_mode = TrayMode::icon;
  // Set by the first `create_status_item`; later calls then refresh the title and keep the first
  // id and tooltip.
  bool item_created = false;
  std::string item_id;
  std::string title;                   // the status title
  std::string figure;                  // its figure, "" for none
  // An owned reference that no smart pointer releases: `draw_figure` drops it before drawing anew
  // and the destructor drops the last one.
  GVariant* figure_pixmaps = nullptr;  // `figure` drawn for the bus item, rendered once
  std::vector<MenuItem> menu;
  std::unique_ptr<DbusMenu> dbus_menu;
  std::unique_ptr<StatusNotifierItem> item;
  std::unique_ptr<TrayFallback> fallback;
  // The pending timer's source id, 0 when none runs.
  guint no_tray_timer = 0;
  bool no_tray_said = false;

  std::unique_ptr<Notifier> notifier;
  std::unique_ptr<Appearance> appearance;
  std::unique_ptr<KeyGrab> key_grab;
  std::unique_ptr<PortalShortcut> portal;
  bool portal_refused = false;  // the portal is missing or the user declined
  // Guards `shortcuts` and `portal_refused`, which are used directly on whichever thread makes the
  // call.
  std::mutex shortcut_mutex;
  std::map<std::string, Accelerator> shortcuts;  // by canonical form

  std::mutex handlers_mutex;
  Handlers handlers;

  Impl(EnvLookup e, std::string exe)
      : env(e), executable(exe), main_thread(std::this_thread::get_id()), shown(e, exe) {}

  // Answers a copy, so the lock is already free when a handler runs. A handler may then call
  // `set_handlers` without a deadlock, and the function being run is not destroyed by its
  // replacement.
  Handlers current_handlers() {
    std::lock_guard lock(handlers_mutex);
    return handlers;
  }

  // Runs `work` on the main thread and answers its result; at once when already there.
  template <class F>
  std::invoke_result_t<F> on_main(F work) {
    using Result = std::invoke_result_t<F>;
    // Queuing from the main thread and then waiting would block the very loop that has to run the
    // job.
    if (std::this_thread::get_id() == main_thread) return work();
    std::packaged_task<Result()> task(std::move(work));
    auto answer = task.get_future();
    // The job refers to `task` instead of owning it: a std::function needs a copyable callable and
    // a packaged_task can only be moved. The reference holds because this frame waits below until
    // the result is set.
    auto* job = new std::function<void()>([&task] { task(); });
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    // Also rethrows here, on the calling thread, an exception that `work` threw on the main
    // thread.
    return answer.get();
  }

  // A set handler takes over the whole decision: nothing is hidden here unless that handler asks
  // for it. Hiding is the default without one.
  void close_request() {
    auto handlers_now = current_handlers();
    if (handlers_now.close_requested) {
      handlers_now.close_requested();
    } else {
      hide();
    }
  }

  void hide() {
    if (window != nullptr) gtk_widget_hide(window);
    shown.hide_window();
  }

  // Shows the window and gives it the focus with a timestamp the window manager accepts: the
  // triggering event's, or the server's current time.
  // Loads the page again after its web process ended, unless it ended too often this minute;
  // then the next showing of the window tries again.
  void recover_page(const char* why) {
    // The monotonic clock counts microseconds and the recovery takes milliseconds, so 5,000,000
    // becomes 5000. Unlike the wall clock it does not jump when the time is set, which would upset
    // a count of recent failures.
    page_gone = !recovery.reload_at(g_get_monotonic_time() / 1000);
    if (page_gone) {
      std::fprintf(stderr,
                   "orvane: the page's web process %s again; the page loads when the window is "
                   "next shown.\n",
                   why);
      return;
    }
    std::fprintf(stderr, "orvane: the page's web process %s; loading the page again.\n", why);
    // Goes back to the start address, not to wherever the page had navigated since.
    webkit_web_view_load_uri(view, page_url.c_str());
  }

  void present() {
    if (window == nullptr) return;
    // A page given up on earlier gets its next chance here. If the recovery refuses again,
    // `page_gone` stays true and the window is still shown.
    if (page_gone) recover_page("had ended");
    guint32 time = gtk_get_current_event_time();
    // Showing comes before asking for the GdkWindow: a window that was never realized has none,
    // and the timestamp step below would be skipped on the first showing.
    gtk_widget_show_all(window);
    GdkWindow* gdk = gtk_widget_get_window(window);
    // Outside an event, as in a job sent by `on_main`, GTK has no event time and answers
    // GDK_CURRENT_TIME. Window managers may refuse focus for such a request, so the X server is
    // asked for its time; on Wayland the value is passed on as it is.
    if (time == GDK_CURRENT_TIME && gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) {
      time = gdk_x11_get_server_time(gdk);
    }
    gtk_window_present_with_time(GTK_WINDOW(window), time);
    shown.show_window();
  }

  // Hiding from the dock means leaving the taskbar and the pager here. `dock_hidden` keeps the
  // wish, and `show_page` applies it once more before the window is first shown.
  void apply_dock() {
    if (window == nullptr) return;
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), dock_hidden);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), dock_hidden);
  }

  // The X11 key grab, the portal and `press_shortcut` all end here, with true for the press and
  // false for the release.
  void key(bool pressed) {
    auto handlers_now = current_handlers();
    if (handlers_now.shortcut) handlers_now.shortcut(pressed);
  }

  ~Impl() {
    if (figure_pixmaps != nullptr) g_variant_unref(figure_pixmaps);
  }

  // ---- The status item (main thread) ----

  const MenuItem* menu_item(const std::string& id) const {
    // Separators are passed over, so an id given to one can't be clicked. With a duplicate id the
    // first item wins. The pointer leads into `menu` and is good only until the next
    // `set_status_menu`.
    for (const auto& item : menu) {
      if (item.kind != MenuItem::Kind::separator && item.id == id) return &item;
    }
    return nullptr;
  }

  // A click in the tray: only an enabled item of the menu as now set counts.
  void menu_clicked(const std::string& id) {
    const MenuItem* item = menu_item(id);
    if (item == nullptr || !item->enabled) return;
    auto handlers_now = current_handlers();
    // `item` must not be used after this call: the handler may set a new menu, which replaces the
    // vector it points into.
    if (handlers_now.menu) handlers_now.menu(id);
  }

  // The figure drawn once per change, for the bus item in icon mode.
  void draw_figure() {
    // The old drawing goes first, so each early return below leaves null, which `show_item` reads
    // as "use the application icon".
    if (figure_pixmaps != nullptr) g_variant_unref(figure_pixmaps);
    figure_pixmaps = nullptr;
    if (tray_mode != TrayMode::icon || figure.empty()) return;
    const auto pictures = render_figure_sizes(figure);
    if (pictures.empty()) return;
    GVariantBuilder pixmaps;
    // The pixmap list of the status item protocol: width, height and ARGB bytes for each size,
    // from which the tray host picks.
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    for (const auto& picture : pictures) {
      // Pictures are square, hence the size given twice. "@ay" takes a ready-made byte array
      // variant, and the builder takes over its floating reference.
      g_variant_builder_add(&pixmaps, "(ii@ay)", picture.size, picture.size,
                            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, picture.argb.data(),
                                                      picture.argb.size(), 1));
    }
    // A finished builder gives a floating reference, which the first taker would consume. Sinking
    // it makes it ours, so the same drawing can be handed to the item on later title changes.
    figure_pixmaps = g_variant_ref_sink(g_variant_builder_end(&pixmaps));
  }

  // Label mode: the application icon and the title as its label. Icon mode: the figure drawn
  // as the icon and no label, or the application icon while the title has no figure. Never
  // the figure twice.
  void show_item() {
    if (item) {
      const bool drawn = tray_mode == TrayMode::icon && figure_pixmaps != nullptr;
      // The icon name is emptied when pixmaps are given, because hosts are encouraged to prefer a
      // name over pixmaps when an item offers both.
      item->set_icon(drawn ? "" : kIconName, drawn ? figure_pixmaps : nullptr);
      item->set_label(tray_mode == TrayMode::label ? title : "");
      item->set_tooltip(title);
    }
    if (fallback) {
      // The fallback gets the figure's text and not the pixmaps, which exist for the bus item in
      // icon mode only.
      fallback->set_figure(figure);
      fallback->set_tooltip(title);
    }
  }

  // A host that is still unknown counts as not found; an embedded fallback is enough on its own.
  bool tray_found() const {
    return (item && item->host() == StatusNotifierItem::Host::present) ||
           (fallback && fallback->embedded());
  }

  // Once per run, when neither a host nor an XEmbed tray shows the item within the bound: the
  // window's close button only hides it, so the user must learn how to get it back.
  void watch_for_no_tray() {
    // One wait at a time. If a tray turns up before the timer fires, `no_tray_said` stays false,
    // so losing that tray later can start a new wait.
    if (no_tray_said || no_tray_timer != 0) return;
    no_tray_timer = g_timeout_add(
        static_cast<guint>(kTrayBound.count()),
        [](gpointer data) -> gboolean {
          auto* impl = static_cast<Impl*>(data);
          // Cleared before anything else, since the source ends with this call and a stale id
          // would block later waits.
          impl->no_tray_timer = 0;
          if (!impl->tray_found() && !impl->no_tray_said) {
            impl->no_tray_said = true;
            std::fprintf(stderr, "%s\n", kNoTrayLine);
          }
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // Built on first need and then kept, shown or hidden, so that it can come back without being set
  // up again.
  void show_fallback() {
    if (x11 == nullptr) return;  // XEmbed trays exist on X11 only
    if (!fallback) {
      fallback = std::make_unique<TrayFallback>(
          item_id, kIconName,
          TrayFallback::Callbacks{
              [this](const std::string& id) { menu_clicked(id); },
              [this](bool embedded) {
                if (!embedded) watch_for_no_tray();
              }});
      // Earlier setters found no fallback to update, so a new one is filled from the stored state.
      // From here on the setters reach it themselves.
      fallback->set_menu(menu);
      fallback->set_figure(figure);
      fallback->set_tooltip(title);
    }
    fallback->show();
  }

  // Keeps the item from showing twice: a present host hides the fallback, an absent one brings it
  // up. While the host is unknown nothing changes, and the timer started in `create_status_item`
  // covers the case that no answer comes.
  void host_changed(StatusNotifierItem::Host host) {
    switch (host) {
      case StatusNotifierItem::Host::present:
        if (fallback) fallback->hide();
        break;
      case StatusNotifierItem::Host::absent:
        show_fallback();
        watch_for_no_tray();
        break;
      case StatusNotifierItem::Host::unknown:
        break;
    }
  }
};

namespace {

using Impl = GtkPlatform::Impl;

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Impl*>(data)->close_request();
  // TRUE stops GTK's default handler, which would destroy the window that `Impl::window` still
  // points at.
  return TRUE;  // closing only hides
}

gboolean on_window_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // The mask drops Caps Lock, Num Lock and the mouse buttons, which would otherwise defeat the
  // comparison below. That comparison is exact, so Ctrl+Shift+W goes on to the page.
  const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (mods != GDK_CONTROL_MASK) return FALSE;
  // With Caps Lock on, Ctrl+W arrives as the keyval for "W"; lowering it lets one test serve both.
  const guint key = gdk_keyval_to_lower(event->keyval);
  if (key == GDK_KEY_w) {
    impl->close_request();
    return TRUE;
  }
  if (key == GDK_KEY_q) {
    // `_exit` does not flush stdio buffers, so pending output would be lost without this.
    std::fflush(stdout);
    ::_exit(0);
  }
  return FALSE;
}

// A failure is only reported on stderr. The caller drops the navigation either way, so the page
// stays where it was.
void open_in_browser(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    std::fprintf(stderr, "orvane: could not open %s: %s\n", uri,
                 error != nullptr ? error->message : "no browser");
    if (error != nullptr) g_error_free(error);
  }
}

gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                   WebKitPolicyDecisionType type, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // FALSE leaves responses to WebKit's default handling. It also protects the cast below, which
  // holds for navigation and new window decisions but not for response ones.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  switch (navigation_choice(uri != nullptr ? uri : "", impl->origin, new_window)) {
    case Navigation::stay:
      // Returning TRUE tells WebKit that the decision was made here, so each such branch must
      // first call use or ignore.
      webkit_policy_decision_use(decision);
      return TRUE;
    case Navigation::browser:
      open_in_browser(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case Navigation::ignore:
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no second window; the policy above sent web links to the browser
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  // This process ended the web process itself, so it is no failure to recover from.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  static_cast<Impl*>(data)->recover_page(
      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "went over its memory limit"
                                                         : "crashed");
}

// Sees X events before GDK handles them. Removing one that the key grab claims keeps GDK from
// treating it as an ordinary key press as well.
GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->key_grab && impl->key_grab->filter(*static_cast<XEvent*>(xevent))) {
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

// The folder dialog's answer, given once: the dialog is destroyed as it answers.
struct FolderAnswer {
  std::promise<std::optional<std::string>> promise;
  bool given = false;
};

void on_folder_response(GtkDialog* dialog, gint response, gpointer data) {
  auto& answer = **static_cast<std::shared_ptr<FolderAnswer>*>(data);
  // Setting a promise twice throws, so a second response from the same dialog is dropped here.
  if (answer.given) return;
  answer.given = true;
  // Stays empty for Cancel and for a closed dialog: choosing nothing is an answer, not an error.
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The file name's own bytes, whatever their encoding.
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      // Copied, because GTK hands over a string that has to be freed with g_free.
      folder = name;
      g_free(name);
    }
  }
  answer.promise.set_value(std::move(folder));
  // Comes last: destroying the dialog drops its signal handler and with it the shared_ptr copy
  // behind `data`, so `answer` must not be used afterwards.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_activate(GApplication*, gpointer data) {
  static_cast<Impl*>(data)->present();  // a second launch asked us to show the window
}

// A variable set to an empty string counts as not set, so `DISPLAY=""` alone does not pass for a
// display.
bool named(const EnvLookup& env, const char* name) {
  auto value = env(name);
  return value && !value->empty();
}

}  // namespace

DesktopOpened GtkPlatform::open(EnvLookup env, std::string executable) {
  const bool x11 = named(env, "DISPLAY");
  const bool wayland = named(env, "WAYLAND_DISPLAY");
  // An empty NoDisplay means that no display was named at all; the one further down carries a text
  // because a named display could not be opened.
  if (!x11 && !wayland) return NoDisplay{};

  // Set before GTK starts: windows take their class or application id from these names, and
  // desktops use it to match a window with its launcher.
  g_set_prgname(kApplicationId);
  g_set_application_name("Orvane");
  gdk_set_program_class(kApplicationId);
  if (!gtk_init_check(nullptr, nullptr)) {
    // With both variables set the text ends like "(WAYLAND_DISPLAY=wayland-0, DISPLAY=:0)"; with
    // one set, only that one is listed.
    std::string which = wayland ? "WAYLAND_DISPLAY=" + env("WAYLAND_DISPLAY").value_or("") : "";
    if (x11) which += (which.empty() ? "" : ", ") + ("DISPLAY=" + env("DISPLAY").value_or(""));
    return NoDisplay{"Cannot open the display (" + which + ")"};
  }

  auto impl = std::make_unique<Impl>(env, executable);
  impl->wayland_session = wayland || env("XDG_SESSION_TYPE").value_or("") == "wayland";

  // One Orvane per session: a second launch shows the first one's window and ends.
  impl->application = g_application_new(kApplicationId, G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  // Failing to register is not fatal. Without a session bus the program still runs, but a second
  // launch can't find it.
  if (!g_application_register(impl->application, nullptr, &error)) {
    std::fprintf(stderr, "orvane: running without the single-instance check: %s\n",
                 error != nullptr ? error->message : "no session bus");
    if (error != nullptr) g_error_free(error);
  } else if (g_application_get_is_remote(impl->application)) {
    g_application_activate(impl->application);
    GDBusConnection* bus = g_application_get_dbus_connection(impl->application);
    // The activation is only queued at this point. Without the flush this process could end before
    // the first instance is asked to show its window.
    if (bus != nullptr) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return OtherInstance{};
  }

  GdkDisplay* display = gdk_display_get_default();
  // The display GDK really opened decides, not the variables: with both set it may have chosen
  // Wayland, and `x11` then stays null.
  if (GDK_IS_X11_DISPLAY(display)) impl->x11 = GDK_DISPLAY_XDISPLAY(display);

  // The icon: the installed theme's, else a copy drawn into the cache folder.
  impl->icon = kIconName;
  if (!gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kIconName)) {
    const std::string base = std::string(g_get_user_cache_dir()) + "/" + kApplicationId;
    if (auto theme = write_icon_theme(base)) {
      impl->icon_theme = *theme;
      gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), theme->c_str());
      // The search path added above holds for this process only, so the notifier is given the
      // picture's full path instead of a name.
      impl->icon = *theme + "/hicolor/128x128/apps/" + kIconName + ".png";
    }
  }
  impl->notifier = std::make_unique<Notifier>(impl->icon);
  const TrayModeChoice tray = tray_mode(env);
  if (!tray.warning.empty()) std::fprintf(stderr, "%s\n", tray.warning.c_str());
  impl->tray_mode = tray.mode;
  impl->appearance = std::make_unique<Appearance>(env);

  Impl* raw = impl.get();
  // The session type is tested before `x11`, because under XWayland an X11 grab does not see keys
  // typed into native Wayland windows.
  if (impl->wayland_session) {
    impl->portal = std::make_unique<PortalShortcut>([raw](bool pressed) { raw->key(pressed); });
  } else if (impl->x11 != nullptr) {
    impl->key_grab =
        std::make_unique<KeyGrab>(impl->x11, [raw](bool pressed) { raw->key(pressed); });
    // A null window makes this a filter for all X events GDK receives, which is needed because
    // grabbed keys are not addressed to our own window.
    gdk_window_add_filter(nullptr, on_x_event, raw);
  }

  // The window "main": shown once the page is given.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  impl->window = window;
  gtk_window_set_title(GTK_WINDOW(window), "Orvane");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 840);
  GdkGeometry geometry{};
  geometry.min_width = 760;
  geometry.min_height = 560;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_icon_name(GTK_WINDOW(window), kIconName);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_window_key), raw);
  g_signal_connect(impl->application, "activate", G_CALLBACK(on_activate), raw);

  return std::unique_ptr<DesktopPlatform>(new GtkPlatform(std::move(impl)));
}

GtkPlatform::GtkPlatform(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GtkPlatform::~GtkPlatform() = default;

// Works on GTK directly without `on_main`, so it belongs on the main thread, after `open` and
// before `run`.
void GtkPlatform::show_page(const std::string& url, const std::string& data_home) {
  Impl& impl = *impl_;
  impl.origin = origin_of(url);
  impl.page_url = url;
  const std::string data = data_home + "/webkit/data";
  const std::string cache = data_home + "/webkit/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager, as the view does to the context below, so
  // ours are given back at once.
  g_object_unref(manager);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_object_unref(context);
  impl.view = WEBKIT_WEB_VIEW(view);
  // Connected before the load, so that the first navigation already passes through `on_policy`.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_policy), &impl);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &impl);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &impl);
  gtk_container_add(GTK_CONTAINER(impl.window), view);
  webkit_web_view_load_uri(impl.view, url.c_str());
  impl.apply_dock();
  impl.present();
}

// Does not return. `_exit` skips destructors and atexit handlers, so Impl is not torn down on this
// path and stdout has to be flushed by hand.
void GtkPlatform::run() {
  gtk_main();
  std::fflush(stdout);
  ::_exit(0);
}

void GtkPlatform::set_handlers(Handlers handlers) {
  std::lock_guard lock(impl_->handlers_mutex);
  impl_->handlers = std::move(handlers);
}

std::expected<void, std::string> GtkPlatform::create_status_item(const std::string& id,
                                                                 const std::string& title,
                                                                 const std::string& tooltip) {
  Impl& impl = *impl_;
  impl.on_main([&] {
    impl.title = title;
    if (impl.item_created) {
      impl.show_item();
      return;
    }
    impl.item_created = true;
    impl.item_id = id;
    Impl* raw = &impl;
    GDBusConnection* bus = impl.application != nullptr
                               ? g_application_get_dbus_connection(impl.application)
                               : nullptr;
    if (bus != nullptr) {
      // The menu comes before the item because the item's setup names the menu's path, and
      // `served` tells whether that path has anything behind it; "/" stands in when it has not.
      impl.dbus_menu =
          std::make_unique<DbusMenu>(bus, [raw](const std::string& chosen) {
            raw->menu_clicked(chosen);
          });
      impl.item = std::make_unique<StatusNotifierItem>(
          bus,
          StatusNotifierItem::Setup{id, tooltip, kIconName, impl.icon_theme,
                                    impl.dbus_menu->served() ? kMenuPath : "/"},
          StatusNotifierItem::Callbacks{
              [raw] { raw->present(); },
              [raw](StatusNotifierItem::Host host) { raw->host_changed(host); }});
    } else {
      impl.host_changed(StatusNotifierItem::Host::absent);  // no bus: no host either
    }
    impl.show_item();
    // The host may still be unknown at this point, so the wait starts regardless. If
    // `host_changed` has already started it, this does nothing.
    impl.watch_for_no_tray();
  });
  return impl.shown.create_status_item(id, title, tooltip);
}

std::expected<void, std::string> GtkPlatform::set_status_menu(std::vector<MenuItem> menu) {
  Impl& impl = *impl_;
  impl.on_main([&] {
    // A copy, since `menu` is moved into the record at the end.
    impl.menu = menu;
    if (impl.dbus_menu) impl.dbus_menu->set_items(impl.menu);
    if (impl.fallback) impl.fallback->set_menu(impl.menu);
  });
  return impl.shown.set_status_menu(std::move(menu));
}

std::expected<void, std::string> GtkPlatform::set_status_title(const std::string& title) {
  Impl& impl = *impl_;
  impl.on_main([&] {
    impl.title = title;
    impl.show_item();
  });
  return impl.shown.set_status_title(title);
}

std::expected<void, std::string> GtkPlatform::set_status_figure(std::string_view figure) {
  Impl& impl = *impl_;
  impl.on_main([&] {
    // An unchanged figure returns early, which saves rendering all its sizes again.
    if (impl.figure == figure) return;
    impl.figure = figure;
    impl.draw_figure();
    impl.show_item();
  });
  return {};
}

void GtkPlatform::set_menu_check(const std::string& id, bool checked) {
  Impl& impl = *impl_;
  impl.on_main([&] {
    // The stored marks change as well, so a fallback built later starts with the right ones.
    for (auto& item : impl.menu) {
      if (item.kind == MenuItem::Kind::check && item.id == id) item.checked = checked;
    }
    if (impl.dbus_menu) impl.dbus_menu->set_check(id, checked);
    if (impl.fallback) impl.fallback->set_check(id, checked);
  });
  impl.shown.set_menu_check(id, checked);
}

std::expected<void, std::string> GtkPlatform::notify(const Notification& notification) {
  auto shown = impl_->notifier->show(notification);
  // A notification that could not be shown is not recorded.
  if (!shown) return shown;
  return impl_->shown.notify(notification);
}

std::expected<void, std::string> GtkPlatform::register_shortcut(const std::string& accelerator) {
  ORVANE_TRY(shortcut, parse_shortcut(accelerator));
  Impl& impl = *impl_;
  // Held to the end, so two threads can't both pass the "already registered" test for the same
  // shortcut.
  std::lock_guard lock(impl.shortcut_mutex);
  // The canonical form is the key, so two spellings of one shortcut count as the same.
  const std::string& canonical = shortcut->canonical;
  if (impl.shortcuts.contains(canonical)) {
    return std::unexpected("The shortcut " + canonical + " is already registered.");
  }
  std::expected<void, std::string> done;
  if (impl.portal) {
    // The portal binds one shortcut per session; binding this one replaces the old.
    done = impl.portal->bind(shortcut->keys);
    // Follows the latest attempt: a later successful bind makes global shortcuts available again.
    impl.portal_refused = !done;
  } else if (impl.key_grab) {
    done = impl.on_main([&] { return impl.key_grab->grab(shortcut->keys); });
  } else {
    done = std::unexpected(std::string(kShortcutsUnavailable));
  }
  // Nothing has been recorded yet, so after a failure the earlier registrations stay listed.
  if (!done) return done;
  if (impl.portal) {
    // After A and then B are registered through the portal, the map and the record hold B alone.
    // Key grabs skip this step and add up.
    for (const auto& [old, _] : impl.shortcuts) (void)impl.shown.unregister_shortcut(old);
    impl.shortcuts.clear();
  }
  impl.shortcuts[canonical] = shortcut->keys;
  (void)impl.shown.unregister_shortcut(canonical);
  return impl.shown.register_shortcut(canonical);
}

// The new image registers the application id again; with the name still ours it would find
// "another Orvane", ask it to show its window and end. ReleaseName answers once the bus has
// dropped the name.
void GtkPlatform::prepare_relaunch() {
  Impl& impl = *impl_;
  if (impl.item) impl.item->release_name();
  if (impl.application == nullptr) return;
  GDBusConnection* bus = g_application_get_dbus_connection(impl.application);
  if (bus == nullptr) return;
  // Waits for the bus's reply, for at most 2000 ms, so the name is normally free on return. An
  // error is ignored and the relaunch goes ahead.
  GVariant* released = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ReleaseName", g_variant_new("(s)", kApplicationId), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (released != nullptr) g_variant_unref(released);
}

std::expected<void, std::string> GtkPlatform::unregister_shortcut(const std::string& accelerator) {
  ORVANE_TRY(shortcut, parse_shortcut(accelerator));
  Impl& impl = *impl_;
  std::lock_guard lock(impl.shortcut_mutex);
  const std::string& canonical = shortcut->canonical;
  if (!impl.shortcuts.contains(canonical)) {
    return std::unexpected("The shortcut " + canonical + " is not registered.");
  }
  impl.shortcuts.erase(canonical);
  if (impl.portal) {
    // Needs no key, because the portal holds one shortcut at most.
    impl.portal->unbind();
  } else if (impl.key_grab) {
    impl.on_main([&] { impl.key_grab->release(shortcut->keys); });
  }
  return impl.shown.unregister_shortcut(canonical);
}

bool GtkPlatform::shortcut_registered(const std::string& accelerator) {
  auto shortcut = parse_shortcut(accelerator);
  // Text that does not parse can't have been registered, so the answer is a plain false.
  if (!shortcut) return false;
  std::lock_guard lock(impl_->shortcut_mutex);
  return impl_->shortcuts.contains(shortcut->canonical);
}

bool GtkPlatform::global_shortcuts_available() {
  std::lock_guard lock(impl_->shortcut_mutex);
  // The portal counts as available until a bind fails, as nothing is known before the first try.
  if (impl_->portal) return !impl_->portal_refused;
  return impl_->key_grab != nullptr;
}

std::expected<void, std::string> GtkPlatform::set_login_item(bool enabled) {
  // The qualifier is needed: a bare `set_login_item` would find this member function and not the
  // free one.
  return platform::set_login_item(enabled, impl_->executable, impl_->env);
}

std::expected<void, std::string> GtkPlatform::set_dock_hidden(bool hidden) {
  Impl& impl = *impl_;
  impl.on_main([&] {
    impl.dock_hidden = hidden;
    impl.apply_dock();
  });
  return impl.shown.set_dock_hidden(hidden);
}

void GtkPlatform::show_window() {
  impl_->on_main([this] { impl_->present(); });
}

void GtkPlatform::hide_window() {
  impl_->on_main([this] { impl_->hide(); });
}

std::int64_t GtkPlatform::idle_seconds() {
  Impl& impl = *impl_;
  if (impl.wayland_session) return idle_monitor_seconds();
  // Uses GDK's own X connection, so it runs on the main thread like the other Xlib work.
  return impl.on_main([&] { return x11_idle_seconds(impl.x11); });
}

// The form desktop portals take for a parent window: "x11:" and the window id in hex, so id
// 0x3a00007 gives "x11:3a00007". An empty string means no parent, as on Wayland or before the
// window is realized.
std::string GtkPlatform::folder_dialog_parent() {
  Impl& impl = *impl_;
  return impl.on_main([&]() -> std::string {
    if (impl.window == nullptr) return "";
    GdkWindow* gdk = gtk_widget_get_window(impl.window);
    if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return "";
    char handle[32];
    std::snprintf(handle, sizeof handle, "x11:%lx",
                  static_cast<unsigned long>(gdk_x11_window_get_xid(gdk)));
    return handle;
  });
}

std::expected<std::optional<std::string>, std::string> GtkPlatform::choose_folder_dialog(
    const std::string& title) {
  Impl& impl = *impl_;
  // The answer waits for the user, which the main thread must stay free for.
  if (std::this_thread::get_id() == impl.main_thread) {
    return std::unexpected(std::string(kNoFolderChooser));
  }
  // Shared between this frame and the dialog's signal handler, so neither has to outlive the
  // other.
  auto answer = std::make_shared<FolderAnswer>();
  auto chosen = answer->promise.get_future();
  impl.on_main([&] {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), impl.window != nullptr ? GTK_WINDOW(impl.window) : nullptr,
        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL, "_Select",
        GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    // From the home folder: the recent files' view that GTK opens on offers no folder.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // The long form of connect is used for its destroy callback, which deletes the heap-held
    // shared_ptr when the handler goes away.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_folder_response),
        new std::shared_ptr<FolderAnswer>(answer),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<FolderAnswer>*>(data); },
        GConnectFlags{});
    gtk_window_present(GTK_WINDOW(dialog));
  });
  // `on_main` has returned with the dialog open, so only the calling thread waits here while the
  // main loop serves the user.
  return chosen.get();
}

std::string GtkPlatform::state_json() {
  // Measured first and put into the record, so the JSON carries the present idle time and not an
  // old one.
  const std::int64_t idle = idle_seconds();
  (void)impl_->shown.set_idle_seconds(idle);
  return impl_->shown.state_json();
}

bool GtkPlatform::click(const std::string& id) {
  Impl& impl = *impl_;
  enum class Outcome { clicked, disabled, absent };
  // The lookup and the click are one main-thread job, so the menu can't change between them. Only
  // the outcome leaves it, not the pointer into the menu.
  const Outcome outcome = impl.on_main([&] {
    const MenuItem* item = impl.menu_item(id);
    if (item == nullptr) return Outcome::absent;
    if (!item->enabled) return Outcome::disabled;
    impl.menu_clicked(id);
    return Outcome::clicked;
  });
  if (outcome == Outcome::disabled) return false;
  if (outcome == Outcome::absent) {
    // Not in the menu: straight to the handler, as the headless back end does.
    auto handlers_now = impl.current_handlers();
    // Runs on the calling thread, unlike a click on a listed item, whose handler runs on the main
    // thread.
    if (handlers_now.menu) handlers_now.menu(id);
  }
  return true;
}

bool GtkPlatform::press_shortcut() {
  Impl& impl = *impl_;
  {
    // The lock ends with this block, before the handlers run: one that asks about or changes a
    // shortcut takes the same mutex, which is not recursive.
    std::lock_guard lock(impl.shortcut_mutex);
    if (impl.shortcuts.empty()) return false;
  }
  impl.on_main([&] {
    impl.key(true);
    impl.key(false);
  });
  return true;
}

// Idle time is measured from the real session here, so a value from outside is turned down.
bool GtkPlatform::set_idle_seconds(std::int64_t) { return false; }

// Asks GTK to close the window as its close button would, so it passes through `on_delete` and
// `close_request` and the same handler decides.
void GtkPlatform::request_close() {
  impl_->on_main([this] {
    if (impl_->window != nullptr) gtk_window_close(GTK_WINDOW(impl_->window));
  });
}

void GtkPlatform::on_status_change(std::function<void(const std::string&)> observer) {
  impl_->shown.on_status_change(std::move(observer));
}

void GtkPlatform::on_notification(std::function<void(const std::string&)> observer) {
  impl_->shown.on_notification(std::move(observer));
}

}  // namespace orvane::platform::gtk
