/*
 * Gives a lookup that yields the store module or null. Each call checks the session bus first, and
 * the first call that finds one runs the load under a once flag, so concurrent callers wait for
 * the same result.
 */
#include "app/calendar_module.hpp"

#include <dlfcn.h>

#include <memory>
#include <mutex>

#include "app/desktop_module.hpp"
#include "orvane/build_id.hpp"
#include "platform/linux/session_bus.hpp"

namespace orvane::app {
namespace {

namespace native = features::radar::native;

struct Loaded {
  std::once_flag once;
  bool ok = false;
  native::StoreModule module;
};

void load(Loaded& loaded, const std::string& executable) {
  if (executable.empty() || executable.front() != '/') return;
  const std::string path = first_readable(module_candidates(executable, native::kStoreModule));
  if (path.empty()) return;
  // Never unloaded: its threads and GLib's live until the process ends.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return;
  auto entry = reinterpret_cast<native::StoreEntry>(::dlsym(handle, native::kStoreEntry));
  // A null module pointer later means either a failed load or an entry that refused this build id.
  loaded.ok = entry != nullptr && entry(kBuildId, &loaded.module);
}

}  // namespace

native::ModuleLookup calendar_module_lookup(platform::EnvLookup env, std::string executable) {
  // Shared, because a once flag cannot be copied and copies of the lambda must agree on one load.
  auto loaded = std::make_shared<Loaded>();
  return [loaded, env = std::move(env),
          executable = std::move(executable)]() -> const native::StoreModule* {
    if (!platform::session_bus_address(env)) return nullptr;
    // load() returns normally on failure too, so a failed load is final and is not tried again.
    std::call_once(loaded->once, [&] { load(*loaded, executable); });
    return loaded->ok ? &loaded->module : nullptr;
  };
}

}  // namespace orvane::app
