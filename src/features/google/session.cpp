/*
 * Keeps the stored sign-in and its access token in memory, in front of the keyring and the token
 * endpoint. Callers read the sign-in with saved, pass it to access_token, and report a rejected
 * token through refused; commit and disconnect replace or clear both together. The mutex is not
 * recursive, so methods release it before calling another method that locks, and before web
 * requests.
 */
#include "features/google/session.hpp"

#include <utility>

namespace orvane::features::radar::google {

Session::Session(platform::SecretStore& store, platform::WebClient& web, Clock now_ms,
                 Addresses addresses)
    : store_(store), web_(web), now_ms_(std::move(now_ms)), addresses_(std::move(addresses)) {}

// The caller must hold mutex_. A failed read leaves read_ false, whereas an absent sign-in is
// remembered once the keyring is available.
std::expected<std::optional<Credentials>, std::string> Session::saved_locked() {
  if (read_) return saved_;
  auto loaded = keyring::load(store_);
  if (!loaded) return loaded;
  // Nothing found because no keyring runs yet: ask again next time, so a keyring started
  // later in the session is seen.
  if (!*loaded && !store_.available()) return loaded;
  read_ = true;
  saved_ = *loaded;
  return loaded;
}

std::expected<std::optional<Credentials>, std::string> Session::saved() {
  // Concurrent first callers wait for the one keyring read.
  std::lock_guard lock(mutex_);
  return saved_locked();
}

void Session::set_saved(std::optional<Credentials> credentials) {
  std::lock_guard lock(mutex_);
  read_ = true;
  saved_ = std::move(credentials);
}

GoogleStatus Session::status() {
  auto stored = saved();
  return status_of(stored ? *stored : std::nullopt);
}

std::expected<GoogleStatus, std::string> Session::disconnect() {
  // saved releases the lock before returning, so the request below runs without it.
  if (auto stored = saved(); stored && *stored) {
    // Revoked as a courtesy: offline or refused, the sign-in is still forgotten here.
    (void)post_form(web_, addresses_.revoke, {{"token", (*stored)->refresh_token}});
  }
  {
    std::lock_guard lock(mutex_);
    token_.reset();
    // If the delete fails, the token is already gone but the remembered sign-in stays, so status
    // still matches the keyring.
    if (auto removed = keyring::remove(store_); !removed) return std::unexpected(removed.error());
    read_ = true;
    saved_.reset();
  }
  return status();
}

std::expected<void, std::string> Session::commit(const Credentials& credentials,
                                                 AccessToken token) {
  std::lock_guard lock(mutex_);
  // The keyring comes first: if the write fails, the remembered sign-in and token are untouched.
  if (auto written = keyring::save(store_, credentials); !written) return written;
  read_ = true;
  saved_ = credentials;
  // Ties the token to its sign-in; access_token compares this field before reusing it.
  token.refresh_token = credentials.refresh_token;
  token_ = std::move(token);
  return {};
}

Result<std::string> Session::access_token(const Credentials& signed_in) {
  {
    const std::int64_t now = now_ms_();
    std::lock_guard lock(mutex_);
    // Exactly 60,000 ms left is not enough and leads to a fresh request.
    if (token_ && token_->refresh_token == signed_in.refresh_token && token_->expires_at > now &&
        token_->expires_at - now > 60'000) {
      return token_->value;
    }
  }
  auto reply = post_form(web_, addresses_.token,
                         {{"client_id", signed_in.client_id},
                          {"client_secret", signed_in.client_secret},
                          {"refresh_token", signed_in.refresh_token},
                          {"grant_type", "refresh_token"}});
  if (!reply) return std::unexpected(reply.error());
  // The clock is read again, so the lifetime counts from the reply's arrival, not from the start
  // of the request.
  auto token = remember(*reply, now_ms_());
  if (!token) return std::unexpected(Failure{token.error(), 0});
  token->refresh_token = signed_in.refresh_token;
  {
    // A sign-in or disconnect that landed while the request ran keeps its own token.
    std::lock_guard lock(mutex_);
    // The caller gets its token either way; this decides only whether later calls may reuse it.
    if (read_ && saved_ && saved_->refresh_token == signed_in.refresh_token) token_ = *token;
  }
  return token->value;
}

void Session::refused(const std::string& token) {
  std::lock_guard lock(mutex_);
  // Compared by value, so a late refusal of an old token cannot drop the newer one that replaced
  // it.
  if (token_ && token_->value == token) token_.reset();
}

std::optional<AccessToken> Session::cached_token() {
  std::lock_guard lock(mutex_);
  return token_;
}

}  // namespace orvane::features::radar::google
