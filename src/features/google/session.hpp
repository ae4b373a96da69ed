#pragma once
// The process's Google sign-in: the stored credentials as last read or written (`SAVED`) and
// the current access token (`TOKEN`), in front of the keyring. One lock guards both and the
// keyring writes and deletes, so a sign-in, a token refresh and a disconnect each land whole:
// the token in use always belongs to the stored sign-in. No web request runs under it.

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "features/google/credentials.hpp"
#include "features/google/requests.hpp"
#include "platform/secret_store.hpp"
#include "platform/web_client.hpp"

namespace orvane::features::radar::google {

inline constexpr std::string_view kNoKeyring =
    "No keyring service (Secret Service) is running in this session.";

class Session {
 public:
  using Clock = std::function<std::int64_t()>;  // Unix ms

  Session(platform::SecretStore& store, platform::WebClient& web, Clock now_ms,
          Addresses addresses = {});

  // The stored sign-in: read from the keyring on the first call that finds a keyring
  // service, then from memory. A read error is returned and the next call reads again.
  [[nodiscard]] std::expected<std::optional<Credentials>, std::string> saved();
  // Replaces the remembered sign-in; touches neither the keyring nor the token.
  void set_saved(std::optional<Credentials> credentials);

  // Never fails: an unreadable or unreachable sign-in reads as not connected.
  [[nodiscard]] GoogleStatus status();

  // Revokes the stored sign-in (whatever Google answers), forgets the token and deletes the
  // sign-in from the keyring; only a failed delete is an error.
  [[nodiscard]] std::expected<GoogleStatus, std::string> disconnect();

  // A finished sign-in: the keyring write, the remembered sign-in and its token, all or none.
  [[nodiscard]] std::expected<void, std::string> commit(const Credentials& credentials,
                                                        AccessToken token);

  // An access token for `signed_in` (the sign-in a fetch read): the cached one while it
  // belongs to that sign-in and has more than a minute left, else a fresh one from Google,
  // cached only if that sign-in is still the stored one when it arrives.
  [[nodiscard]] Result<std::string> access_token(const Credentials& signed_in);

  // Google refused `token` (401): it is dropped, unless the cache has moved on already.
  void refused(const std::string& token);

  // Whether a keyring service runs; a sign-in is pointless without one.
  [[nodiscard]] bool keyring_available() { return store_.available(); }

  // What the token cache holds (tests, and nothing else, look).
  [[nodiscard]] std::optional<AccessToken> cached_token();

  [[nodiscard]] platform::WebClient& web() { return web_; }
  [[nodiscard]] const Addresses& addresses() const { return addresses_; }
  [[nodiscard]] std::int64_t now_ms() const { return now_ms_(); }

 private:
  [[nodiscard]] std::expected<std::optional<Credentials>, std::string> saved_locked();

  platform::SecretStore& store_;
  platform::WebClient& web_;
  Clock now_ms_;
  Addresses addresses_;

  std::mutex mutex_;
  bool read_ = false;                 // false: SAVED is unread
  std::optional<Credentials> saved_;  // SAVED once read: absent or present
  std::optional<AccessToken> token_;  // TOKEN
};

}  // namespace orvane::features::radar::google
