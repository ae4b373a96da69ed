/*
 * Reads calendars and task lists through libecal and reports changes to them. The store has a GLib
 * main context of its own, and signals are handled when that context is iterated: while idling,
 * before a read and at the end. The registry opens on first use, and clients are kept per source
 * and kind between reads. Signal handlers only mark a client as dead; it is closed later, outside
 * the handler. A lost bus makes a read drop everything and start again once.
 */
#include "features/radar/eds/eds_store.hpp"

#include <libecal/libecal.h>
#include <libical/icalmemory.h>

#include <atomic>
#include <map>
#include <string>
#include <utility>

#include "features/radar/eds/occurrences.hpp"
#include "features/radar/eds/task_items.hpp"
#include "features/radar/eds/times.hpp"
#include "features/radar/eds/zone.hpp"

namespace orvane::features::radar::eds {

// Strips the D-Bus prefix from the message in place and copies the text; the error stays the
// caller's to free.
std::string error_text(GError* error) {
  if (error == nullptr) return "Unknown error";
  g_dbus_error_strip_remote_error(error);
  return error->message != nullptr ? error->message : "Unknown error";
}

namespace {

using native::Cancel;
using native::Item;
using native::Query;
using native::Source;

// A GCancellable that follows a Cancel for one call. The hook holds its own reference, so a
// hook that runs while the call ends never touches a freed object.
class CallCancel {
 public:
  // When the Cancel has already been cancelled, the hook runs right here, so the call starts with
  // a cancelled cancellable and not with one that misses the news.
  explicit CallCancel(const Cancel& cancel)
      : cancellable_(g_cancellable_new(), g_object_unref),
        hook_(cancel.on_cancel(
            [c = cancellable_] { g_cancellable_cancel(c.get()); })) {}

  [[nodiscard]] GCancellable* get() const { return cancellable_.get(); }

 private:
  // Must stay declared before the hook: members are initialised in this order, and the hook's
  // initialiser copies this pointer.
  std::shared_ptr<GCancellable> cancellable_;
  Cancel::Hook hook_;  // goes before the cancellable's last reference here
};

// libical hands out scratch strings from a ring that keeps each thread's last 2,500 until
// newer ones push them out. A read makes far more than that, so the survivors would sit all
// over the heap it used and keep most of its pages; nothing of a read holds one past its end.
class ScratchRelease {
 public:
  ScratchRelease() = default;
  ~ScratchRelease() { icalmemory_free_ring(); }
  ScratchRelease(const ScratchRelease&) = delete;
  ScratchRelease& operator=(const ScratchRelease&) = delete;
};

const char* extension_of(Kind kind) {
  return kind == Kind::event ? E_SOURCE_EXTENSION_CALENDAR : E_SOURCE_EXTENSION_TASK_LIST;
}

bool is_list(ESource* source) {
  return e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR) ||
         e_source_has_extension(source, E_SOURCE_EXTENSION_TASK_LIST);
}

// GLib getters may answer null, from which a std::string must not be built.
std::string text_or_empty(const gchar* text) { return text != nullptr ? text : ""; }

class EdsStore;

// One open client and its view.
struct Client {
  // The signal handlers get this object's address as their data, so it lives behind a unique_ptr,
  // never moves, and is disconnected by close before it is destroyed.
  EdsStore* store = nullptr;
  // This and the view are references the store owns; close gives them back.
  ECalClient* client = nullptr;
  ECalClientView* view = nullptr;
  bool complete = false;  // the view has reported what existed when it started
  // Set when the backend dies, the source is removed or a read fails. The object stays in place
  // until drop_dead_clients runs.
  std::atomic<bool> dead = false;
  std::map<std::string, ICalTimezone*, std::less<>> zones;  // the client owns them
};

// Construction, reads, idling and destruction belong on one thread, because the constructor makes
// the context that thread's default and the destructor takes it back.
class EdsStore final : public native::CalendarStore {
 public:
  explicit EdsStore(std::function<void()> changed)
      : changed_(std::move(changed)), context_(g_main_context_new()) {
    // Pushed before any registry or client exists, so that the objects made later deliver their
    // signals to this context.
    g_main_context_push_thread_default(context_);
  }

  // Handlers are disconnected first, then the context is drained of what is still queued, and only
  // then is it popped and released. Draining earlier could still call into clients about to go.
  ~EdsStore() override {
    for (auto& [key, client] : clients_) close(*client);
    clients_.clear();
    if (registry_ != nullptr) {
      g_signal_handlers_disconnect_by_data(registry_, this);
      g_object_unref(registry_);
    }
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  EdsStore(const EdsStore&) = delete;
  EdsStore& operator=(const EdsStore&) = delete;

  std::expected<std::vector<Source>, std::string> sources(Kind kind,
                                                          const Cancel& cancel) override {
    if (auto ready = ensure_registry(cancel); !ready) return std::unexpected(ready.error());
    std::vector<Source> out;
    // The list and a reference to each source in it belong to this function; both are freed after
    // the loop.
    GList* list = e_source_registry_list_enabled(registry_, extension_of(kind));
    for (GList* at = list; at != nullptr; at = at->next) {
      ESource* source = E_SOURCE(at->data);
      Source entry;
      entry.uid = text_or_empty(e_source_get_uid(source));
      entry.title = text_or_empty(e_source_get_display_name(source));
      if (const gchar* parent_uid = e_source_get_parent(source);
          parent_uid != nullptr && *parent_uid != '\0') {
        // Gives a new reference, or null when the parent is not registered; the account then stays
        // empty.
        if (ESource* parent = e_source_registry_ref_source(registry_, parent_uid)) {
          entry.account = text_or_empty(e_source_get_display_name(parent));
          g_object_unref(parent);
        }
      }
      out.push_back(std::move(entry));
    }
    g_list_free_full(list, g_object_unref);
    return out;
  }

  std::expected<std::vector<Item>, std::string> read(const Source& source, Kind kind,
                                                     const Query& query,
                                                     const Cancel& cancel) override {
    // Declared first so that it is destroyed last, after the zones and other locals that may still
    // use libical.
    const ScratchRelease scratch;
    if (auto ready = ensure_registry(cancel); !ready) return std::unexpected(ready.error());
    // One cancellable covers the whole read, so a cancel while the client opens also stops the
    // calls after it.
    const CallCancel call(cancel);
    // Signals already queued (a backend that died) count before a kept client is trusted.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    auto opened = client_for(source.uid, kind, call.get());
    if (!opened && bus_lost_) {
      // The bus went and came back: start again on the new one, once.
      reset();
      if (auto again = ensure_registry(cancel); !again) return std::unexpected(again.error());
      opened = client_for(source.uid, kind, call.get());
    }
    if (!opened) return std::unexpected(opened.error());

    // Every object, not those in range: an occurrence moved out of the window is known only by
    // its own component, which a range query leaves out, and without it the series would show
    // the occurrence at its old time. The window's edges are applied after expansion.
    const std::string sexp = "#t";
    GSList* comps = nullptr;
    GError* error = nullptr;
    if (!e_cal_client_get_object_list_as_comps_sync((*opened)->client, sexp.c_str(), &comps,
                                                    call.get(), &error)) {
      // A kept client whose backend has just gone answers for a name without an owner before
      // its death is signalled: open it afresh, once.
      g_clear_error(&error);
      // A cancelled call fails as well, but says nothing about the backend, so the client is kept
      // and no retry is made.
      if (g_cancellable_is_cancelled(call.get())) return std::unexpected("Cancelled");
      (*opened)->dead = true;
      // The dead mark makes client_for close the old client and open a new one. The old pointer
      // dangles from then on, which is why it is replaced here.
      opened = client_for(source.uid, kind, call.get());
      if (!opened) return std::unexpected(opened.error());
      if (!e_cal_client_get_object_list_as_comps_sync((*opened)->client, sexp.c_str(), &comps,
                                                      call.get(), &error)) {
        // The text is copied before the error that owns it is freed.
        std::string text = error_text(error);
        g_clear_error(&error);
        return std::unexpected(text);
      }
    }
    Client& client = **opened;
    std::vector<ICalComponent*> components;
    for (GSList* at = comps; at != nullptr; at = at->next) {
      // Borrowed from the component in the list, so the list may be freed only once the items have
      // been built.
      components.push_back(e_cal_component_get_icalcomponent(E_CAL_COMPONENT(at->data)));
    }

    // Overdue tasks can lie before today, so the earlier of the two starts counts. The local zone
    // then spans a week more on either side of the range.
    const std::int64_t from = std::min(query.today_start, query.overdue_start);
    const LocalZone local(from - 7 * time::kDayMs, query.window_end + 7 * time::kDayMs);
    // Looks up a zone by its id, first among those this client already gave and then by a call to
    // the backend. The answer is kept with the client, so a zone shared by many items, or by later
    // reads, need not be fetched again.
    Zones zones(local.get(), [&client, &call](const char* tzid) -> ICalTimezone* {
      if (const auto it = client.zones.find(tzid); it != client.zones.end()) return it->second;
      ICalTimezone* zone = nullptr;
      GError* failure = nullptr;
      if (!e_cal_client_get_timezone_sync(client.client, tzid, &zone, call.get(), &failure)) {
        zone = nullptr;
      }
      g_clear_error(&failure);
      client.zones.emplace(tzid, zone);
      return zone;
    });
    std::expected<std::vector<Item>, std::string> items;
    if (kind == Kind::event) {
      items = event_items(components, source, query, zones, call.get());
    } else {
      items = task_items(components, source, query, zones);
    }
    g_slist_free_full(comps, g_object_unref);
    // Checked after the expansion too, so that a list built while the read was being cancelled is
    // not passed on as a whole one.
    if (g_cancellable_is_cancelled(call.get())) return std::unexpected("Cancelled");
    return items;
  }

  void idle(std::chrono::steady_clock::time_point until) override {
    // The exchange uses up the wake, so one that came before this call ends it at once and does
    // not end the next one too.
    while (!woken_.exchange(false)) {
      // Done here and not in the handlers that set the mark, since closing destroys the very
      // object a handler may be working on.
      drop_dead_clients();
      const auto left = until - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return;
      // Rounded up: 0.4 ms left becomes 1 ms. Rounded down it would be a timer of 0, and the loop
      // would spin until the deadline.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      GSource* timer = g_timeout_source_new(static_cast<guint>(std::min<long long>(ms, G_MAXUINT)));
      g_source_set_callback(timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; },
                            nullptr, nullptr);
      g_source_attach(timer, context_);
      // Blocks until the timer, a signal or a wakeup; the loop then looks at the flag and the
      // deadline again.
      g_main_context_iteration(context_, TRUE);
      // Something other than the timer may have ended the wait, so it is taken out of the context
      // before the next round adds a new one.
      g_source_destroy(timer);
      g_source_unref(timer);
    }
  }

  void wake() override {
    // The flag is set before the wakeup. The other way round, idle could wake, find the flag still
    // clear and go back to sleep.
    woken_ = true;
    g_main_context_wakeup(context_);
  }

  void notify() {
    if (changed_) changed_();
  }

 private:
  // What was last seen of a source, kept to tell a change the radar shows from one it does not.
  struct SourceState {
    std::string name;
    std::string parent;
    bool list = false;
  };

  std::expected<void, std::string> ensure_registry(const Cancel& cancel) {
    // Calling this again costs nothing once the registry is open. After a failure the pointer is
    // still null, so the next call tries again.
    if (registry_ != nullptr) return {};
    const CallCancel call(cancel);
    GError* error = nullptr;
    registry_ = e_source_registry_new_sync(call.get(), &error);
    if (registry_ == nullptr) {
      std::string text = error_text(error);
      g_clear_error(&error);
      return std::unexpected(text);
    }
    GList* all = e_source_registry_list_sources(registry_, nullptr);
    // Every source is recorded before the signals are connected; otherwise the first change to a
    // source would have nothing to compare with and would count as news whatever it was.
    for (GList* at = all; at != nullptr; at = at->next) remember(E_SOURCE(at->data));
    g_list_free_full(all, g_object_unref);
    g_signal_connect(registry_, "source-added", G_CALLBACK(on_source_listed), this);
    g_signal_connect(registry_, "source-removed", G_CALLBACK(on_source_removed), this);
    g_signal_connect(registry_, "source-enabled", G_CALLBACK(on_source_listed), this);
    g_signal_connect(registry_, "source-disabled", G_CALLBACK(on_source_listed), this);
    g_signal_connect(registry_, "source-changed", G_CALLBACK(on_source_changed), this);
    return {};
  }

  // Remembers what a source shows; answers whether that changed.
  bool remember(ESource* source) {
    SourceState now{text_or_empty(e_source_get_display_name(source)),
                    text_or_empty(e_source_get_parent(source)), is_list(source)};
    // A source not seen before gets an empty entry here, so it counts as changed as soon as it has
    // a name or a parent.
    SourceState& known = known_[text_or_empty(e_source_get_uid(source))];
    const bool differs = known.name != now.name || known.parent != now.parent;
    known = std::move(now);
    return differs;
  }

  // Whether a calendar or task list names this source as its parent (its account).
  bool is_account(const std::string& uid) const {
    for (const auto& [key, state] : known_) {
      if (state.list && state.parent == uid) return true;
    }
    return false;
  }

  static void on_source_listed(ESourceRegistry*, ESource* source, gpointer data) {
    auto* self = static_cast<EdsStore*>(data);
    // The answer is ignored because a list that comes, goes or is switched on or off is news even
    // under the same name.
    self->remember(source);
    if (is_list(source)) self->notify();
  }

  static void on_source_removed(ESourceRegistry*, ESource* source, gpointer data) {
    auto* self = static_cast<EdsStore*>(data);
    const std::string uid = text_or_empty(e_source_get_uid(source));
    self->known_.erase(uid);
    // One source can be open both as a calendar and as a task list, so both keys are tried.
    for (const Kind kind : {Kind::event, Kind::reminder}) {
      if (const auto it = self->clients_.find({uid, kind}); it != self->clients_.end()) {
        it->second->dead = true;
      }
    }
    if (is_list(source)) self->notify();
  }

  static void on_source_changed(ESourceRegistry*, ESource* source, gpointer data) {
    auto* self = static_cast<EdsStore*>(data);
    const std::string uid = text_or_empty(e_source_get_uid(source));
    // Changes to neither the name nor the parent end here and cause no new fetch.
    if (!self->remember(source)) return;
    // An account need not be a list itself, but its name is shown with the lists below it, so
    // renaming it counts.
    if (is_list(source) || self->is_account(uid)) self->notify();
  }

  static void on_objects(ECalClientView*, gpointer, gpointer data) {
    auto* client = static_cast<Client*>(data);
    // Until the view is complete it reports objects that were there already, which are not
    // changes.
    if (client->complete) client->store->notify();
  }

  static void on_complete(ECalClientView*, const GError*, gpointer data) {
    static_cast<Client*>(data)->complete = true;
  }

  static void on_backend_died(EClient*, gpointer data) { static_cast<Client*>(data)->dead = true; }

  // Disconnects before stopping and releasing, so that no handler is called with a client that is
  // going. The pointers are cleared, so a second call does nothing.
  void close(Client& client) {
    if (client.view != nullptr) {
      g_signal_handlers_disconnect_by_data(client.view, &client);
      e_cal_client_view_stop(client.view, nullptr);
      g_object_unref(client.view);
      client.view = nullptr;
    }
    if (client.client != nullptr) {
      g_signal_handlers_disconnect_by_data(client.client, &client);
      g_object_unref(client.client);
      client.client = nullptr;
    }
  }

  // Lets go of everything tied to a bus that has gone.
  void reset() {
    // The known sources go as well, since ensure_registry fills them again from the new bus.
    for (auto& [key, client] : clients_) close(*client);
    clients_.clear();
    if (registry_ != nullptr) {
      g_signal_handlers_disconnect_by_data(registry_, this);
      g_object_unref(registry_);
      registry_ = nullptr;
    }
    known_.clear();
    bus_lost_ = false;
  }

  void drop_dead_clients() {
    for (auto it = clients_.begin(); it != clients_.end();) {
      if (it->second->dead) {
        close(*it->second);
        // Pointers to this client taken earlier are invalid from here on; erase gives the next
        // position.
        it = clients_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Returns the kept client for this source and kind, or opens one. The pointer belongs to the map
  // and holds until the client is dropped or the store is reset.
  std::expected<Client*, std::string> client_for(const std::string& uid, Kind kind,
                                                 GCancellable* cancellable) {
    // Comes first so that the lookup cannot find a dead client and its key is free for the new
    // one.
    drop_dead_clients();
    if (const auto it = clients_.find({uid, kind}); it != clients_.end()) return it->second.get();

    ESource* source = e_source_registry_ref_source(registry_, uid.c_str());
    if (source == nullptr) return std::unexpected("It is no longer in the calendar store");
    GError* error = nullptr;
    EClient* opened = e_cal_client_connect_sync(
        source, kind == Kind::event ? E_CAL_CLIENT_SOURCE_TYPE_EVENTS : E_CAL_CLIENT_SOURCE_TYPE_TASKS,
        static_cast<guint32>(-1), cancellable, &error);
    g_object_unref(source);
    if (opened == nullptr) {
      // Noted before the error is freed: a closed connection tells read to reset the store and try
      // once more.
      bus_lost_ = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED);
      std::string text = error_text(error);
      g_clear_error(&error);
      return std::unexpected(text);
    }
    auto client = std::make_unique<Client>();
    client->store = this;
    client->client = E_CAL_CLIENT(opened);
    // The address stays the same when the unique_ptr moves into the map below, so it can be handed
    // to the handlers now.
    g_signal_connect(opened, "backend-died", G_CALLBACK(on_backend_died), client.get());

    ECalClientView* view = nullptr;
    // The view takes in every object, as the read does, so a change outside the radar's window is
    // reported too.
    if (e_cal_client_get_view_sync(client->client, "#t", &view, cancellable, &error)) {
      client->view = view;
      g_signal_connect(view, "objects-added", G_CALLBACK(on_objects), client.get());
      g_signal_connect(view, "objects-modified", G_CALLBACK(on_objects), client.get());
      g_signal_connect(view, "objects-removed", G_CALLBACK(on_objects), client.get());
      g_signal_connect(view, "complete", G_CALLBACK(on_complete), client.get());
      // Started only after the handlers are connected, so that the complete signal cannot be
      // missed.
      e_cal_client_view_start(view, &error);
    }
    // A client without a view still reads; its changes go unnoticed.
    g_clear_error(&error);
    Client* raw = client.get();
    clients_.emplace(std::make_pair(uid, kind), std::move(client));
    return raw;
  }

  std::function<void()> changed_;
  GMainContext* context_;
  ESourceRegistry* registry_ = nullptr;
  // Keyed by kind as well as uid, because each kind needs a client of its own.
  std::map<std::pair<std::string, Kind>, std::unique_ptr<Client>> clients_;
  // Holds accounts too, not only lists, so that a renamed account is noticed.
  std::map<std::string, SourceState> known_;
  // Atomic because wake sets it from other threads.
  std::atomic<bool> woken_ = false;
  bool bus_lost_ = false;  // a call found the store's bus connection closed
};

}  // namespace

// Call it on the thread that will use the store, since construction already ties the store's
// context to the calling thread.
std::unique_ptr<native::CalendarStore> open_store(std::function<void()> changed) {
  return std::make_unique<EdsStore>(std::move(changed));
}

}  // namespace orvane::features::radar::eds
