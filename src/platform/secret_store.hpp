#pragma once
// The one secret Orvane keeps: the Google sign-in, in the desktop's keyring. Implemented by
// the module orvane-secrets.so (the Secret Service through libsecret), loaded on first use;
// tests give their own. Every call may wait on the user (an unlock prompt) for a bounded time.

#include <expected>
#include <optional>
#include <string>

namespace orvane::platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The stored text, none when there is none (or no keyring service runs), or the error
  // ("the keyring is locked", the service's own message, ...).
  [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string> read() = 0;
  // Replaces the stored text or creates it.
  [[nodiscard]] virtual std::expected<void, std::string> write(const std::string& secret) = 0;
  // Removes it; none stored is success.
  [[nodiscard]] virtual std::expected<void, std::string> remove() = 0;
  // Whether a keyring service runs (or can be started) in this session.
  [[nodiscard]] virtual bool available() = 0;
};

}  // namespace orvane::platform
