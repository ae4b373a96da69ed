// A keyring module of another build: its entry refuses the program's build id.

#include "platform/secrets/secrets_module.hpp"

extern "C" __attribute__((visibility("default"))) bool orvane_secret_store_entry(
    const char*, orvane::platform::secrets::SecretsModule*) {
  return false;
}
