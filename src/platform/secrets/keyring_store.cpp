/*
 * Keeps one secret text in the Secret Service, turning libsecret's asynchronous calls into
 * blocking ones. A store method takes the mutex, and read, write and remove go through
 * `with_service`, which checks the bus and the service's name, then opens a `Call` and a libsecret
 * service object for that one method call. Each operation is started with a `Pending` handle,
 * `Call::wait` turns the main context until the callback or the deadline comes, and the matching
 * finish function fetches the outcome. Errors travel as `Failure`, whose kind lets read and remove
 * treat a missing service as nothing stored, while write reports it.
 */
#include "platform/secrets/keyring_store.hpp"

#include <libsecret/secret.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/session_bus.hpp"

namespace orvane::platform::secrets {
namespace {

using Clock = BusClock;

// Both presence checks in `service_present` compare against this name, the running owner and the
// startable one.
constexpr char kServiceName[] = "org.freedesktop.secrets";
// Serves twice: as the label of a new item and as the value of its "service" attribute. Since
// searches match on the attribute, a changed text would no longer find items stored under the old
// one.
constexpr char kLabel[] = "Orvane · Google Calendar";

// Flags none: the schema's name is stored as xdg:schema and matched.
const SecretSchema kSchema = {
    "app.orvane.desktop.Secret",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// The same two pairs are used for searching and for storing, which is what makes a stored item
// findable later. The table has no destroy functions because its keys and values are static
// strings; the casts only satisfy the signature and nothing may write through them. The caller
// owns the table.
GHashTable* attributes() {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(kLabel));
  g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>("oauth"));
  return table;
}

// `unique_ptr` does not run its deleter for a null pointer, so the unref needs no check of its
// own.
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref>;

struct HashUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// Owns both the list nodes and one reference to each item in them. An empty search is a null list,
// which the destructor frees as a no-op. Pointers taken from the list are borrowed and valid only
// while this object lives.
struct Items {
  GList* list = nullptr;
  Items() = default;
  explicit Items(GList* l) : list(l) {}
  Items(Items&& other) noexcept : list(std::exchange(other.list, nullptr)) {}
  // The swap hands the old list to `other`, whose destructor frees it.
  Items& operator=(Items&& other) noexcept {
    std::swap(list, other.list);
    return *this;
  }
  ~Items() { g_list_free_full(list, g_object_unref); }
};

// One asynchronous libsecret call. Shared with its callback through a heap handle the callback
// frees, so a callback that comes only after the wait was given up touches no freed memory.
struct Pending {
  // Set in the same callback as `result`, so once it is true `result` is there to be passed to a
  // finish function.
  bool done = false;
  // A reference of its own, taken in `on_ready` and dropped by the destructor.
  GAsyncResult* result = nullptr;
  Pending() = default;
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() {
    if (result != nullptr) g_object_unref(result);
  }
};
using Handle = std::shared_ptr<Pending>;

// Takes over the heap handle made by `Call::start` and frees it on return. If the waiter has
// already left, this was the last owner, so `Pending` and the result go with it. The extra
// reference on the result is needed because the waiter reads it after this callback has returned.
void on_ready(GObject*, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Handle> handle(static_cast<Handle*>(data));
  (*handle)->result = G_ASYNC_RESULT(g_object_ref(result));
  (*handle)->done = true;
}

// `data` points at a local of `Call::wait`, which destroys the timer before that local goes out of
// scope.
gboolean on_deadline(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

// How one step came out: done, or the error text the whole call answers.
struct Failure {
  // Only `no_service` is treated specially: read answers none for it and remove answers success.
  // Timeouts and locked items stay `other`, so they are reported.
  enum class Kind { no_service, other } kind = Kind::other;
  std::string text;
};
template <typename T>
using Step = std::expected<T, Failure>;

// An error that did not come from a D-Bus peer has no remote name and counts as some other
// failure. The Spawn prefix covers the whole family of failed service starts, such as
// "org.freedesktop.DBus.Error.Spawn.ServiceNotFound".
bool no_service_error(const GError* error) {
  gchar* name = g_dbus_error_get_remote_error(error);
  if (name == nullptr) return false;
  const std::string_view n(name);
  const bool none = n == "org.freedesktop.DBus.Error.ServiceUnknown" ||
                    n == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
                    n.starts_with("org.freedesktop.DBus.Error.Spawn.");
  // `n` is a view into `name`, so the comparison has to be finished before this.
  g_free(name);
  return none;
}

// One call of the store: the context pushed as the thread's default (GIO delivers each
// operation's callback to the context that was the default when it started), one deadline.
class Call {
 public:
  // The context is borrowed and must outlive the call. Deadline and cancellable are shared by all
  // steps of the call: with a limit of 120 s, an unlock prompt answered after 100 s leaves 20 s
  // for the search and the load that follow.
  Call(GMainContext* context, Clock::time_point deadline)
      : context_(context), deadline_(deadline), cancellable_(g_cancellable_new()) {
    g_main_context_push_thread_default(context_);
  }
  ~Call() {
    // What the call left ready (a proxy's last signals) runs now, not in the next call.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  }
  // Not copyable, since a second destructor would pop the thread's default context twice.
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  GCancellable* cancellable() const { return cancellable_.get(); }
  Clock::time_point deadline() const { return deadline_; }
  // Gives the waiter one shared handle and the callback another, on the heap. The returned pointer
  // must go to an operation that ends in `on_ready`, as nothing else frees it.
  gpointer start(Handle& pending) {
    pending = std::make_shared<Pending>();
    return new Handle(pending);
  }

  // Waits for the operation until the deadline; one still open then is cancelled, and its
  // result (a cancellation) is collected when it comes at once.
  bool wait(const Pending& pending) {
    // The outer loop looks at the clock again after each timer, so a timer that was cut short by
    // the clamp below just leads to another round.
    while (!pending.done) {
      // Rounded up so that a rest of 0.4 ms still waits 1 ms instead of counting as expired.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) break;
      bool expired = false;
      // The blocking iteration below would sleep until some event arrives; this timer on the same
      // context guarantees one at the deadline. The clamp keeps a long rest within the `guint` the
      // timer takes.
      GSource* timer =
          g_timeout_source_new(static_cast<guint>(std::min<long long>(left.count(), G_MAXUINT)));
      g_source_set_callback(timer, on_deadline, &expired, nullptr);
      g_source_attach(timer, context_);
      while (!pending.done && !expired) g_main_context_iteration(context_, TRUE);
      g_source_destroy(timer);
      g_source_unref(timer);
    }
    // Checked before cancelling, so a result that came in the last round still counts.
    if (pending.done) return true;
    g_cancellable_cancel(cancellable_.get());
    // Does not block: it only runs what is ready now. If the cancellation comes later, the
    // callback's own handle keeps `Pending` alive for it.
    while (!pending.done && g_main_context_iteration(context_, FALSE)) {
    }
    // False even when the cancelled result was just collected, so callers answer `timed_out()`
    // without looking at the result.
    return false;
  }

  // The error of a finished step, as the call answers it.
  Failure failure(GError* error) const {
    Failure failure;
    // Asked first, so that an error arriving after the cancellation is still answered as a
    // timeout, whatever its own domain and code.
    if (g_cancellable_is_cancelled(cancellable_.get()) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      failure.text = kNoAnswer;
    } else if (no_service_error(error)) {
      failure.kind = Failure::Kind::no_service;
      failure.text = kNoKeyring;
    } else if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
      failure.text = kLocked;
    } else {
      failure.text = error != nullptr ? error->message : "unknown error";
    }
    // The error is consumed here, after its message was copied into the text; callers must not
    // touch it afterwards.
    if (error != nullptr) g_error_free(error);
    return failure;
  }

  Failure timed_out() const { return Failure{Failure::Kind::other, kNoAnswer}; }

 private:
  GMainContext* context_;
  Clock::time_point deadline_;
  Ref<GCancellable> cancellable_;
};

// libsecret's service names the session bus for GIO to find (and to autolaunch where a display
// is set); this subclass keeps to the connection it is given instead. Items, collections and
// prompts follow the service's connection.
GObjectClass* service_parent = nullptr;

// The parent's constructor runs first, so the bus type set here replaces whatever it left.
GObject* construct_service(GType type, guint count, GObjectConstructParam* properties) {
  GObject* object = service_parent->constructor(type, count, properties);
  g_object_set(object, "g-bus-type", G_BUS_TYPE_NONE, nullptr);
  return object;
}

// Runs once, before the first instance is constructed, so `construct_service` finds the parent
// class already stored.
void init_service_class(gpointer klass, gpointer) {
  service_parent = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->constructor = construct_service;
}

// The function-local static registers the type once per process, even with several threads;
// GObject refuses a second registration of the same name.
GType own_connection_service() {
  static const GType type = g_type_register_static_simple(
      SECRET_TYPE_SERVICE, "OrvaneOwnConnectionSecretService", sizeof(SecretServiceClass),
      init_service_class, sizeof(SecretService), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

Step<Ref<SecretService>> open_service(Call& call, GDBusConnection* connection) {
  Handle pending;
  // The connection is passed as a construct property, and the open-session flag makes the session
  // that carries secrets part of this same step.
  g_async_initable_new_async(own_connection_service(), G_PRIORITY_DEFAULT, call.cancellable(),
                             on_ready, call.start(pending), "g-connection", connection, "flags",
                             SECRET_SERVICE_OPEN_SESSION, nullptr);
  if (!call.wait(*pending)) return std::unexpected(call.timed_out());
  GError* error = nullptr;
  // Getting the source object returns a new reference, which `Ref` releases after the finish call.
  Ref<GObject> source(g_async_result_get_source_object(pending->result));
  GObject* service =
      g_async_initable_new_finish(G_ASYNC_INITABLE(source.get()), pending->result, &error);
  if (service == nullptr) return std::unexpected(call.failure(error));
  return Ref<SecretService>(SECRET_SERVICE(service));
}

// Every matching item of every collection, locked ones included.
Step<Items> search(Call& call, SecretService* service, SecretSearchFlags flags) {
  const std::unique_ptr<GHashTable, HashUnref> table(attributes());
  Handle pending;
  // The ALL flag is added whatever the caller passes; without it libsecret stops at the first
  // match, and write and remove would miss the others.
  secret_service_search(service, &kSchema, table.get(),
                        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags),
                        call.cancellable(), on_ready, call.start(pending));
  if (!call.wait(*pending)) return std::unexpected(call.timed_out());
  GError* error = nullptr;
  GList* found = secret_service_search_finish(service, pending->result, &error);
  // A null list is also the normal answer for no match, so only the error tells failure from
  // emptiness.
  if (error != nullptr) return std::unexpected(call.failure(error));
  return Items(found);
}

// False for an empty list, which lets remove pass through with nothing to delete.
bool any_locked(const Items& items) {
  for (GList* i = items.list; i != nullptr; i = i->next) {
    if (secret_item_get_locked(SECRET_ITEM(i->data))) return true;
  }
  return false;
}

// The matches with every locked one offered to the service to unlock (it may prompt); a
// search afterwards tells which stayed locked. A refused or failed unlock is not an error of
// its own: the items it left locked answer for it.
Step<Items> search_unlocked(Call& call, SecretService* service) {
  Step<Items> items = search(call, service, SECRET_SEARCH_NONE);
  // With nothing locked the unlock step is skipped, so no prompt can appear for it.
  if (!items || !any_locked(*items)) return items;
  GList* locked = nullptr;
  for (GList* i = items->list; i != nullptr; i = i->next) {
    // The list borrows its items from `items`, which holds the references; that is why only the
    // nodes are freed below.
    if (secret_item_get_locked(SECRET_ITEM(i->data))) locked = g_list_prepend(locked, i->data);
  }
  Handle pending;
  secret_service_unlock(service, locked, call.cancellable(), on_ready, call.start(pending));
  g_list_free(locked);
  if (!call.wait(*pending)) return std::unexpected(call.timed_out());
  GError* error = nullptr;
  GList* unlocked = nullptr;
  secret_service_unlock_finish(service, pending->result, &unlocked, &error);
  g_list_free_full(unlocked, g_object_unref);
  // Two failures end the call here: a timeout, after which the shared cancellable would stop the
  // next search as well, and a service that is gone. A dismissed prompt, for example, goes on to
  // the second search, and the items still locked there decide the answer.
  if (error != nullptr) {
    Failure failure = call.failure(error);
    if (failure.text == kNoAnswer || failure.kind == Failure::Kind::no_service) {
      return std::unexpected(std::move(failure));
    }
  }
  return search(call, service, SECRET_SEARCH_NONE);
}

// The common second half of an operation that returns only success or an error. `self` is the
// object the operation was started on and must be alive until this returns.
Step<void> finish_void(Call& call, Handle& pending,
                       gboolean (*finish)(gpointer, GAsyncResult*, GError**), gpointer self) {
  if (!call.wait(*pending)) return std::unexpected(call.timed_out());
  GError* error = nullptr;
  if (!finish(self, pending->result, &error)) return std::unexpected(call.failure(error));
  return {};
}

// These small adapters have exactly the signature `finish_void` calls through; calling libsecret's
// functions through a cast pointer type would be undefined behaviour.
gboolean finish_set_secret(gpointer self, GAsyncResult* result, GError** error) {
  return secret_item_set_secret_finish(SECRET_ITEM(self), result, error);
}
gboolean finish_delete(gpointer self, GAsyncResult* result, GError** error) {
  return secret_item_delete_finish(SECRET_ITEM(self), result, error);
}
gboolean finish_store(gpointer self, GAsyncResult* result, GError** error) {
  return secret_service_store_finish(SECRET_SERVICE(self), result, error);
}
gboolean finish_load(gpointer self, GAsyncResult* result, GError** error) {
  return secret_item_load_secret_finish(SECRET_ITEM(self), result, error);
}

class KeyringStore final : public SecretStore {
 public:
  KeyringStore(EnvLookup env, std::chrono::milliseconds limit)
      : env_(std::move(env)), limit_(limit) {}

  std::expected<std::optional<std::string>, std::string> read() override {
    const std::lock_guard lock(mutex_);
    auto answer = with_service([&](Call& call,
                                   SecretService* service) -> Step<std::optional<std::string>> {
      Step<Items> items = search_unlocked(call, service);
      if (!items) return std::unexpected(std::move(items.error()));
      if (items->list == nullptr) return std::nullopt;
      SecretItem* chosen = nullptr;
      // The first unlocked match wins. With a locked item followed by an unlocked one, the second
      // is read; only when all matches are locked is the answer `kLocked`.
      for (GList* i = items->list; i != nullptr && chosen == nullptr; i = i->next) {
        if (!secret_item_get_locked(SECRET_ITEM(i->data))) chosen = SECRET_ITEM(i->data);
      }
      if (chosen == nullptr) return std::unexpected(Failure{Failure::Kind::other, kLocked});
      Handle pending;
      secret_item_load_secret(chosen, call.cancellable(), on_ready, call.start(pending));
      if (auto loaded = finish_void(call, pending, finish_load, chosen); !loaded) {
        return std::unexpected(std::move(loaded.error()));
      }
      // Returns a reference that has to be dropped, or null when the item holds no loaded secret,
      // which is answered as locked.
      SecretValue* value = secret_item_get_secret(chosen);
      if (value == nullptr) return std::unexpected(Failure{Failure::Kind::other, kLocked});
      gsize length = 0;
      const gchar* bytes = secret_value_get(value, &length);
      // Built with the explicit length, so zero bytes inside the secret survive, and copied before
      // the value is released.
      std::string text(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
      secret_value_unref(value);
      return text;
    });
    if (!answer) {
      if (answer.error().kind == Failure::Kind::no_service) return std::nullopt;
      return std::unexpected(std::move(answer.error().text));
    }
    return std::move(*answer);
  }

  std::expected<void, std::string> write(const std::string& secret) override {
    const std::lock_guard lock(mutex_);
    auto answer = with_service([&](Call& call, SecretService* service) -> Step<void> {
      Step<Items> items = search_unlocked(call, service);
      if (!items) return std::unexpected(std::move(items.error()));
      SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()),
                                            "text/plain");
      // Releases the value on each of the returns below.
      const std::unique_ptr<SecretValue, decltype(&secret_value_unref)> owned(
          value, secret_value_unref);
      // A new item is created only when no match exists; otherwise the existing ones are updated
      // in place, so repeated writes do not pile up items.
      if (items->list == nullptr) {
        const std::unique_ptr<GHashTable, HashUnref> table(attributes());
        Handle pending;
        secret_service_store(service, &kSchema, table.get(), SECRET_COLLECTION_DEFAULT, kLabel,
                             value, call.cancellable(), on_ready, call.start(pending));
        return finish_void(call, pending, finish_store, service);
      }
      // Checked before the loop, so one locked match refuses the write while all items still hold
      // their old text.
      if (any_locked(*items)) return std::unexpected(Failure{Failure::Kind::other, kLocked});
      // Every match gets it, so no copy elsewhere is read back stale.
      for (GList* i = items->list; i != nullptr; i = i->next) {
        Handle pending;
        secret_item_set_secret(SECRET_ITEM(i->data), value, call.cancellable(), on_ready,
                               call.start(pending));
        if (auto set = finish_void(call, pending, finish_set_secret, i->data); !set) return set;
      }
      return {};
    });
    // Unlike in read and remove, a missing service is an error here, because the secret was not
    // stored.
    if (!answer) return std::unexpected(std::move(answer.error().text));
    return {};
  }

  std::expected<void, std::string> remove() override {
    const std::lock_guard lock(mutex_);
    auto answer = with_service([&](Call& call, SecretService* service) -> Step<void> {
      Step<Items> items = search_unlocked(call, service);
      if (!items) return std::unexpected(std::move(items.error()));
      if (any_locked(*items)) return std::unexpected(Failure{Failure::Kind::other, kLocked});
      for (GList* i = items->list; i != nullptr; i = i->next) {
        Handle pending;
        secret_item_delete(SECRET_ITEM(i->data), call.cancellable(), on_ready,
                           call.start(pending));
        if (auto gone = finish_void(call, pending, finish_delete, i->data); !gone) return gone;
      }
      return {};
    });
    // Without a keyring service nothing can be stored, which counts as removed.
    if (!answer && answer.error().kind != Failure::Kind::no_service) {
      return std::unexpected(std::move(answer.error().text));
    }
    return {};
  }

  // Talks to the bus only and opens no libsecret service, so it does not unlock or prompt. Both
  // checks share one deadline.
  bool available() override {
    const std::lock_guard lock(mutex_);
    const auto deadline = bus_deadline();
    return connected(deadline) && service_present(deadline);
  }

 private:
  // The connection, opened again when the bus closed it; none without a bus.
  bool connected(Clock::time_point deadline) {
    if (bus_ && !g_dbus_connection_is_closed(bus_->connection())) return true;
    // The closed connection is dropped before a new one is made. If connecting fails, `bus_` stays
    // null and the next call tries again.
    bus_.reset();
    bus_ = SessionBus::connect(env_, deadline);
    return bus_ != nullptr;
  }

  // Someone owns the service's name, or the bus can start it.
  bool service_present(Clock::time_point deadline) {
    BusAnswer owner = bus_->call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "NameHasOwner",
                                 g_variant_new("(s)", kServiceName), deadline);
    if (owner.kind == BusAnswer::Kind::reply) {
      gboolean owned = FALSE;
      g_variant_get(owner.reply.get(), "(b)", &owned);
      // No owner, or a failed question, falls through to the startable names: a keyring that is
      // not running yet still counts as present when the bus can start it.
      if (owned) return true;
    }
    BusAnswer names = bus_->call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                 deadline);
    if (names.kind != BusAnswer::Kind::reply) return false;
    GVariant* list = g_variant_get_child_value(names.reply.get(), 0);
    bool found = false;
    const gsize count = g_variant_n_children(list);
    for (gsize i = 0; i < count && !found; ++i) {
      const gchar* name = nullptr;
      // "&s" lends a pointer into `list`, so the name is compared before the list is released.
      g_variant_get_child(list, i, "&s", &name);
      found = name != nullptr && std::string_view(name) == kServiceName;
    }
    g_variant_unref(list);
    return found;
  }

  // The shorter of the two limits: 120 s gives 2 s for the bus, while a store made with 500 ms
  // keeps 500 ms.
  Clock::time_point bus_deadline() const { return Clock::now() + std::min(limit_, kBusLimit); }

  template <typename Body>
  auto with_service(Body body) -> decltype(body(std::declval<Call&>(), nullptr)) {
    const auto checked = bus_deadline();
    if (!connected(checked) || !service_present(checked)) {
      return std::unexpected(Failure{Failure::Kind::no_service, kNoKeyring});
    }
    // The long limit starts only now, after the bus checks. With 120 s and 2 s a call can
    // therefore take about 122 s in all.
    Call call(bus_->context(), Clock::now() + limit_);
    // Declared after `call` so that it is destroyed first; what its release leaves ready on the
    // context is then run by the destructor of `call`.
    Step<Ref<SecretService>> service = open_service(call, bus_->connection());
    if (!service) return std::unexpected(std::move(service.error()));
    return body(call, service->get());
  }

  EnvLookup env_;
  std::chrono::milliseconds limit_;
  std::mutex mutex_;  // one call at a time on the one context
  std::unique_ptr<SessionBus> bus_;
};

}  // namespace

// Does not touch the bus; the first method call connects.
std::unique_ptr<SecretStore> open_keyring_store(EnvLookup env, std::chrono::milliseconds limit) {
  return std::make_unique<KeyringStore>(std::move(env), limit);
}

}  // namespace orvane::platform::secrets
