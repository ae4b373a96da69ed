#pragma once
// A private connection to the user's session bus through GIO, with every wait bounded by a
// deadline: the file manager's reveal and the folder chooser call desktop services from a
// worker thread that must answer the page in time, whatever the service does.
//
// Orvane never starts a bus: without an address, or with only an "autolaunch:" one, there is
// no bus. Each connection runs its callbacks on a main context of its own, iterated only while
// one of its calls waits, so it never touches the desktop back end's GTK loop.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.hpp"

namespace orvane::platform {

using BusClock = std::chrono::steady_clock;

// The desktop portal: its bus name and the one object its interfaces live on.
inline constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";

// DBUS_SESSION_BUS_ADDRESS when set and not empty, else "unix:path=$XDG_RUNTIME_DIR/bus" when
// that is a socket; none otherwise. "autolaunch:" entries of a list are dropped.
[[nodiscard]] std::optional<std::string> session_bus_address(const EnvLookup& env);

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// How a method call came out.
struct BusAnswer {
  enum class Kind {
    reply,       // `reply` holds the method's answer
    error,       // the bus or the service answered an error before the deadline (`error`)
    unanswered,  // nothing came before the deadline; the call was given up, not the service
  };
  Kind kind = Kind::unanswered;
  Variant reply;
  std::string error;  // the D-Bus error's name and message
};

class SessionBus {
 public:
  // Connects and greets the bus before the deadline; none when there is no address, the bus
  // refuses, or the deadline passes first.
  [[nodiscard]] static std::unique_ptr<SessionBus> connect(const EnvLookup& env,
                                                           BusClock::time_point deadline);
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Calls a method (a floating `parameters` is consumed) and waits for its answer until the
  // deadline. A service that is not running may be started by the bus, as desktops expect.
  [[nodiscard]] BusAnswer call(const char* bus_name, const char* object_path,
                               const char* interface_name, const char* method,
                               GVariant* parameters, BusClock::time_point deadline);

  // For callers that need more than a call (signals, e.g. a portal's Response): the connection
  // and the context its callbacks run on. Subscribe with this context pushed as the thread's
  // default, then wait with run_until.
  GDBusConnection* connection() const { return connection_; }
  GMainContext* context() const { return context_; }

  // Subscribes to a signal (null arguments match any), its callback run on this connection's
  // context, so only while a call or run_until waits. The match reaches the bus before any
  // later call, so an answer by signal to that call is never missed. Answers the id for
  // g_dbus_connection_signal_unsubscribe.
  guint subscribe(const char* sender, const char* interface_name, const char* member,
                  const char* object_path, const char* arg0, GDBusSignalCallback callback,
                  gpointer data);

  // Iterates the context until `done` answers true or the deadline passes; answers `done()`.
  bool run_until(const std::function<bool()>& done, BusClock::time_point deadline);

 private:
  SessionBus(GMainContext* context, GDBusConnection* connection)
      : context_(context), connection_(connection) {}

  GMainContext* context_;
  GDBusConnection* connection_;
};

}  // namespace orvane::platform
