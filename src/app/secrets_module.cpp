/*
 * Puts a secret store in front of the keyring module. Each call first looks up the session bus
 * address, then asks loaded() for the module's own store and passes the call on to it. The bus
 * address is looked up anew each time, but the load is done once: its outcome stays in `store_`
 * or, as a reason, in `why_` for later calls.
 */
#include "app/secrets_module.hpp"

#include <dlfcn.h>

#include <mutex>

#include "app/desktop_module.hpp"
#include "orvane/build_id.hpp"
#include "platform/linux/session_bus.hpp"

namespace orvane::app {
namespace {

namespace secrets = platform::secrets;

class ModuleSecretStore final : public platform::SecretStore {
 public:
  ModuleSecretStore(platform::EnvLookup env, std::string executable,
                    std::chrono::milliseconds limit)
      : env_(std::move(env)), executable_(std::move(executable)), limit_(limit) {}

  std::expected<std::optional<std::string>, std::string> read() override {
    if (!bus()) return std::nullopt;
    if (platform::SecretStore* store = loaded()) return store->read();
    // `why_` may be read only after loaded() has run, since load() is what fills it.
    return std::unexpected(kModuleUnloadable + why_);
  }

  std::expected<void, std::string> write(const std::string& secret) override {
    if (!bus()) return std::unexpected(secrets::kNoKeyring);
    if (platform::SecretStore* store = loaded()) return store->write(secret);
    return std::unexpected(kModuleUnloadable + why_);
  }

  std::expected<void, std::string> remove() override {
    if (!bus()) return {};
    if (platform::SecretStore* store = loaded()) return store->remove();
    return std::unexpected(kModuleUnloadable + why_);
  }

  bool available() override {
    if (!bus()) return false;
    if (platform::SecretStore* store = loaded()) return store->available();
    return false;
  }

 private:
  bool bus() const { return platform::session_bus_address(env_).has_value(); }

  platform::SecretStore* loaded() {
    // Threads that call at the same time wait here for the one load, so they see its result
    // complete. A failed load returns normally and counts as done, so it is not tried again.
    std::call_once(once_, [&] { load(); });
    return store_.get();
  }

  void load() {
    // Start-up falls back to the bare name "orvane" when its own link cannot be read; a module
    // path built from that would depend on the working directory.
    if (executable_.empty() || executable_.front() != '/') {
      why_ = "the program's own path is unknown";
      return;
    }
    const std::string path =
        first_readable(module_candidates(executable_, secrets::kSecretsModule));
    if (path.empty()) {
      why_ = std::string(secrets::kSecretsModule) + " was not found";
      return;
    }
    // Never unloaded: GLib's threads live until the process ends.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      // dlerror clears its message as it returns it, so the one result is kept for both uses.
      const char* reason = ::dlerror();
      why_ = reason != nullptr ? reason : path + " could not be opened";
      return;
    }
    auto entry = reinterpret_cast<secrets::SecretsEntry>(::dlsym(handle, secrets::kSecretsEntry));
    secrets::SecretsModule module;
    if (entry == nullptr) {
      why_ = path + " has no entry point";
      return;
    }
    // The entry point gets this program's build id; `open` is called only if that id was accepted
    // and the function is set.
    if (!entry(kBuildId, &module) || !module.open) {
      why_ = path + " is of another build";
      return;
    }
    store_ = module.open(env_, limit_);
  }

  platform::EnvLookup env_;
  std::string executable_;
  std::chrono::milliseconds limit_;
  std::once_flag once_;
  std::unique_ptr<platform::SecretStore> store_;
  std::string why_;
};

}  // namespace

std::unique_ptr<platform::SecretStore> keyring_secret_store(platform::EnvLookup env,
                                                           std::string executable,
                                                           std::chrono::milliseconds limit) {
  return std::make_unique<ModuleSecretStore>(std::move(env), std::move(executable), limit);
}

}  // namespace orvane::app
