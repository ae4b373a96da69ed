// The module's one exported symbol: the program looks it up by name after loading.

#include <cstring>

#include "orvane/build_id.hpp"
#include "platform/secrets/keyring_store.hpp"
#include "platform/secrets/secrets_module.hpp"

extern "C" __attribute__((visibility("default"))) bool orvane_secret_store_entry(
    const char* build_id, orvane::platform::secrets::SecretsModule* out) {
  if (build_id == nullptr || out == nullptr || std::strcmp(build_id, orvane::kBuildId) != 0) {
    return false;
  }
  out->open = [](orvane::platform::EnvLookup env, std::chrono::milliseconds limit) {
    return orvane::platform::secrets::open_keyring_store(std::move(env), limit);
  };
  return true;
}

// The entry's type is the one the program calls through.
static_assert(std::is_same_v<decltype(&orvane_secret_store_entry),
                             orvane::platform::secrets::SecretsEntry>);
