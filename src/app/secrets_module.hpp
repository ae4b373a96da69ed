#pragma once
// The program's secret store: the keyring module (orvane-secrets.so) loaded at the first call
// that finds a session bus address, so a run without a bus, or that never touches the sign-in,
// maps no GLib or libsecret library. Without a bus address there is no keyring: a read finds
// nothing, a removal has nothing to do, a write fails. A module missing, unloadable or of
// another build fails every call, saying why.

#include <chrono>
#include <memory>
#include <string>

#include "platform/platform.hpp"
#include "platform/secret_store.hpp"
#include "platform/secrets/secrets_module.hpp"

namespace orvane::app {

inline constexpr char kModuleUnloadable[] = "the keyring module could not be loaded: ";

// `executable` is the program's absolute path: the module is looked for beside it, then in
// the installed lib/orvane folder, like the other modules.
[[nodiscard]] std::unique_ptr<platform::SecretStore> keyring_secret_store(
    platform::EnvLookup env, std::string executable,
    std::chrono::milliseconds limit = platform::secrets::kKeyringLimit);

}  // namespace orvane::app
