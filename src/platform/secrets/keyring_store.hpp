#pragma once
// The Google sign-in in the Secret Service, through libsecret, on a connection of our own to
// the session bus (libsecret's own lookup would autolaunch a bus where a display is set).
// Every libsecret call runs on a main context of the store's own, one call at a time.

#include <chrono>
#include <memory>

#include "platform/platform.hpp"
#include "platform/secret_store.hpp"
#include "platform/secrets/secrets_module.hpp"

namespace orvane::platform::secrets {

[[nodiscard]] std::unique_ptr<SecretStore> open_keyring_store(EnvLookup env,
                                                              std::chrono::milliseconds limit);

}  // namespace orvane::platform::secrets
