// The module's one exported symbol: the program looks it up by name after loading.

#include <cstring>

#include "features/radar/calendar_store.hpp"
#include "features/radar/eds/eds_store.hpp"
#include "features/radar/eds/probe.hpp"
#include "orvane/build_id.hpp"

extern "C" __attribute__((visibility("default"))) bool orvane_calendar_store_entry(
    const char* build_id, orvane::features::radar::native::StoreModule* out) {
  if (build_id == nullptr || out == nullptr || std::strcmp(build_id, orvane::kBuildId) != 0) {
    return false;
  }
  out->available = [] { return orvane::features::radar::eds::available(); };
  out->open = [](std::function<void()> changed) {
    return orvane::features::radar::eds::open_store(std::move(changed));
  };
  return true;
}

// The entry's type is the one the program calls through.
static_assert(std::is_same_v<decltype(&orvane_calendar_store_entry),
                             orvane::features::radar::native::StoreEntry>);
