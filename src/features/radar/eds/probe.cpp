#include "features/radar/eds/probe.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "features/radar/calendar_store.hpp"
#include "platform/linux/session_bus.hpp"

namespace orvane::features::radar::eds {

namespace {

// One connection, kept while it stays open and its bus is the one the environment names, so a
// status read asks two questions rather than opening a connection first.
struct Probe {
  std::mutex mutex;
  std::optional<std::string> address;
  std::unique_ptr<platform::SessionBus> bus;
};

Probe& probe() {
  static Probe* one = new Probe;  // used by any thread until the process ends
  return *one;
}

}  // namespace

bool available() {
  using Clock = platform::BusClock;
  // Some room below the bound for what follows the last wait.
  const Clock::time_point deadline = Clock::now() + native::kProbeBound - std::chrono::milliseconds(200);
  const platform::EnvLookup env = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  Probe& state = probe();
  const std::lock_guard lock(state.mutex);
  const auto address = platform::session_bus_address(env);
  if (!state.bus || g_dbus_connection_is_closed(state.bus->connection()) ||
      state.address != address) {
    state.bus.reset();
    state.address = address;
    if (!address) return false;
    state.bus = platform::SessionBus::connect(env, deadline);
    if (!state.bus) return false;
  }
  platform::SessionBus& bus = *state.bus;
  // A bus that did not answer may be gone: the next read connects afresh.
  const auto give_up = [&state] {
    state.bus.reset();
    return false;
  };

  platform::BusAnswer owned =
      bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
               "NameHasOwner", g_variant_new("(s)", kSourcesService), deadline);
  if (owned.kind == platform::BusAnswer::Kind::reply) {
    gboolean has_owner = FALSE;
    g_variant_get(owned.reply.get(), "(b)", &has_owner);
    if (has_owner) return true;
  }
  platform::BusAnswer names =
      bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
               "ListActivatableNames", nullptr, deadline);
  if (names.kind != platform::BusAnswer::Kind::reply) return give_up();
  GVariantIter* iter = nullptr;
  g_variant_get(names.reply.get(), "(as)", &iter);
  bool found = false;
  const gchar* name = nullptr;
  while (g_variant_iter_loop(iter, "&s", &name)) {
    if (std::strcmp(name, kSourcesService) == 0) found = true;
  }
  g_variant_iter_free(iter);
  return found;
}

}  // namespace orvane::features::radar::eds
