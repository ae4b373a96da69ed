#include "platform/linux/session_bus.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace orvane::platform {
namespace {

// The context as the thread's default while an operation starts and waits: GIO delivers an
// operation's callback to the context that was the default when it started.
class ContextScope {
 public:
  explicit ContextScope(GMainContext* context) : context_(context) {
    g_main_context_push_thread_default(context_);
  }
  ~ContextScope() { g_main_context_pop_thread_default(context_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  GMainContext* context_;
};

// What one asynchronous operation brought. Shared with its callback through a heap handle the
// callback frees, so a callback that comes only after the wait was given up touches no freed
// memory.
struct Pending {
  bool done = false;
  GObject* object = nullptr;  // the new connection
  GVariant* reply = nullptr;
  GError* error = nullptr;

  Pending() = default;
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() {
    if (object != nullptr) g_object_unref(object);
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) g_error_free(error);
  }
};

using Handle = std::shared_ptr<Pending>;

void on_connected(GObject*, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Handle> handle(static_cast<Handle*>(data));
  Pending& p = **handle;
  p.object = G_OBJECT(g_dbus_connection_new_for_address_finish(result, &p.error));
  p.done = true;
}

void on_called(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Handle> handle(static_cast<Handle*>(data));
  Pending& p = **handle;
  p.reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &p.error);
  p.done = true;
}

gboolean on_deadline(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

bool iterate_until(GMainContext* context, const std::function<bool()>& done,
                   BusClock::time_point deadline) {
  while (!done()) {
    const auto left = deadline - BusClock::now();
    if (left <= BusClock::duration::zero()) return done();
    // Rounded up, so the wake-up is never before the deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    bool expired = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(std::min<long long>(ms, G_MAXUINT)));
    g_source_set_callback(timer, on_deadline, &expired, nullptr);
    g_source_attach(timer, context);
    while (!done() && !expired) g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  return true;
}

// Waits for the operation until the deadline; one still running then is cancelled, and what
// the cancellation makes ready at once is run, so its callback normally ends here.
void wait_or_cancel(GMainContext* context, const Pending& pending, GCancellable* cancellable,
                    BusClock::time_point deadline) {
  if (iterate_until(context, [&] { return pending.done; }, deadline)) return;
  g_cancellable_cancel(cancellable);
  while (!pending.done && g_main_context_iteration(context, FALSE)) {
  }
}

// A connection attempt given up at its deadline ends on a thread of its own: the thread that
// greets the bus notices the cancellation only when its read returns, and what the attempt
// holds (the socket among it) is freed once its callback has run.
void finish_later(GMainContext* context, Handle pending) {
  g_main_context_ref(context);
  try {
    std::thread([context, pending] {
      iterate_until(context, [&] { return pending->done; },
                    BusClock::now() + std::chrono::seconds(30));
      g_main_context_unref(context);
    }).detach();
  } catch (const std::system_error&) {
    g_main_context_unref(context);  // no thread to spare: the attempt's memory stays
  }
}

struct CancellableUnref {
  void operator()(GCancellable* c) const { g_object_unref(c); }
};

std::string error_text(const GError* error) {
  if (error == nullptr) return "unknown error";
  std::string text;
  if (gchar* name = g_dbus_error_get_remote_error(error)) {
    text = name;
    text += ": ";
    g_free(name);
  }
  return text + error->message;
}

}  // namespace

std::optional<std::string> session_bus_address(const EnvLookup& env) {
  if (const std::optional<std::string> named = env("DBUS_SESSION_BUS_ADDRESS");
      named && !named->empty()) {
    std::string kept;
    std::string_view rest = *named;
    while (!rest.empty()) {
      const std::size_t cut = rest.find(';');
      const std::string_view entry = rest.substr(0, cut);
      rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
      if (entry.empty() || entry.starts_with("autolaunch:")) continue;
      if (!kept.empty()) kept += ';';
      kept += entry;
    }
    if (kept.empty()) return std::nullopt;
    return kept;
  }
  const std::optional<std::string> runtime = env("XDG_RUNTIME_DIR");
  if (!runtime || runtime->empty()) return std::nullopt;
  const std::string socket = *runtime + "/bus";
  struct stat status {};
  if (::stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return std::nullopt;
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

std::unique_ptr<SessionBus> SessionBus::connect(const EnvLookup& env,
                                                BusClock::time_point deadline) {
  const std::optional<std::string> address = session_bus_address(env);
  if (!address) return nullptr;

  GMainContext* context = g_main_context_new();
  GDBusConnection* connection = nullptr;
  {
    const ContextScope scope(context);
    const std::unique_ptr<GCancellable, CancellableUnref> cancellable(g_cancellable_new());
    auto pending = std::make_shared<Pending>();
    g_dbus_connection_new_for_address(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable.get(), on_connected, new Handle(pending));
    wait_or_cancel(context, *pending, cancellable.get(), deadline);
    if (pending->done && pending->object != nullptr) {
      connection = G_DBUS_CONNECTION(std::exchange(pending->object, nullptr));
    }
    if (!pending->done) finish_later(context, pending);
  }
  if (connection == nullptr) {
    g_main_context_unref(context);
    return nullptr;
  }
  return std::unique_ptr<SessionBus>(new SessionBus(context, connection));
}

SessionBus::~SessionBus() {
  {
    const ContextScope scope(context_);
    // Dropping the last reference closes the connection; what that leaves ready runs here.
    g_object_unref(connection_);
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }
  g_main_context_unref(context_);
}

BusAnswer SessionBus::call(const char* bus_name, const char* object_path,
                           const char* interface_name, const char* method, GVariant* parameters,
                           BusClock::time_point deadline) {
  const ContextScope scope(context_);
  const std::unique_ptr<GCancellable, CancellableUnref> cancellable(g_cancellable_new());
  auto pending = std::make_shared<Pending>();
  // No timeout of GIO's own: the deadline is ours, and a call given up is cancelled.
  g_dbus_connection_call(connection_, bus_name, object_path, interface_name, method, parameters,
                         nullptr, G_DBUS_CALL_FLAGS_NONE, G_MAXINT, cancellable.get(), on_called,
                         new Handle(pending));
  const bool in_time = iterate_until(context_, [&] { return pending->done; }, deadline);
  BusAnswer answer;
  if (!in_time) {
    g_cancellable_cancel(cancellable.get());
    while (!pending->done && g_main_context_iteration(context_, FALSE)) {
    }
    return answer;
  }
  if (pending->reply != nullptr) {
    answer.kind = BusAnswer::Kind::reply;
    answer.reply.reset(std::exchange(pending->reply, nullptr));
  } else {
    answer.kind = BusAnswer::Kind::error;
    answer.error = error_text(pending->error);
  }
  return answer;
}

guint SessionBus::subscribe(const char* sender, const char* interface_name, const char* member,
                            const char* object_path, const char* arg0,
                            GDBusSignalCallback callback, gpointer data) {
  const ContextScope scope(context_);
  return g_dbus_connection_signal_subscribe(connection_, sender, interface_name, member,
                                            object_path, arg0, G_DBUS_SIGNAL_FLAGS_NONE,
                                            callback, data, nullptr);
}

bool SessionBus::run_until(const std::function<bool()>& done, BusClock::time_point deadline) {
  const ContextScope scope(context_);
  return iterate_until(context_, done, deadline);
}

}  // namespace orvane::platform
