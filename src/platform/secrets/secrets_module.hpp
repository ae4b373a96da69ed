#pragma once
// What the keyring module (orvane-secrets.so) offers the program, and how the program finds
// it: GLib, GIO and libsecret are mapped only once a secret-store call finds a session bus.

#include <chrono>
#include <functional>
#include <memory>

#include "platform/platform.hpp"
#include "platform/secret_store.hpp"

namespace orvane::platform::secrets {

// A call still open after this long (an unlock prompt left waiting) is cancelled.
inline constexpr std::chrono::milliseconds kKeyringLimit{120'000};
// Reaching the bus and asking whether a keyring service is there: a bus that does not answer
// means no keyring, soon; only the keyring's own calls (which may prompt) get the long limit.
inline constexpr std::chrono::milliseconds kBusLimit{2'000};

inline constexpr char kNoKeyring[] =
    "No keyring service (Secret Service) is running in this session.";
inline constexpr char kLocked[] = "the keyring is locked";
inline constexpr char kNoAnswer[] = "the keyring did not answer in time";

struct SecretsModule {
  // The Secret Service on the session bus `env` names; every call bounded by `limit`.
  std::function<std::unique_ptr<SecretStore>(EnvLookup env, std::chrono::milliseconds limit)>
      open;
};

// The module's entry point, looked up by name after loading: fills `out` when `build_id` is
// the build it was made with.
using SecretsEntry = bool (*)(const char* build_id, SecretsModule* out);
inline constexpr char kSecretsEntry[] = "orvane_secret_store_entry";
inline constexpr char kSecretsModule[] = "orvane-secrets.so";

}  // namespace orvane::platform::secrets
