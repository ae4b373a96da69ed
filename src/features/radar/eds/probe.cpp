#include "features/radar/eds/probe.hpp"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "features/radar/calendar_store.hpp"
#include "platform/linux/session_bus.hpp"

namespace orvane::features::radar::eds {

bool available() {
  using Clock = platform::BusClock;
  // Some room below the bound for what follows the last wait.
  const Clock::time_point deadline = Clock::now() + native::kProbeBound - std::chrono::milliseconds(200);
  const platform::EnvLookup env = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  const std::unique_ptr<platform::SessionBus> bus = platform::SessionBus::connect(env, deadline);
  if (!bus) return false;

  platform::BusAnswer owned =
      bus->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", g_variant_new("(s)", kSourcesService), deadline);
  if (owned.kind == platform::BusAnswer::Kind::reply) {
    gboolean has_owner = FALSE;
    g_variant_get(owned.reply.get(), "(b)", &has_owner);
    if (has_owner) return true;
  }
  platform::BusAnswer names =
      bus->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "ListActivatableNames", nullptr, deadline);
  if (names.kind != platform::BusAnswer::Kind::reply) return false;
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
