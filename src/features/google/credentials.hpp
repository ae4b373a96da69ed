#pragma once
// The Google sign-in as it is kept in the keyring, the status the page shows, and the access
// token a token reply hands out.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "platform/secret_store.hpp"

namespace orvane::features::radar::google {

inline constexpr std::string_view kCalendarScope =
    "https://www.googleapis.com/auth/calendar.readonly";
inline constexpr std::string_view kTasksScope = "https://www.googleapis.com/auth/tasks.readonly";

struct Credentials {
  std::string client_id;
  std::string client_secret;
  std::string refresh_token;
  std::string account;  // the primary calendar's id, or "Google account"
  std::string scope;    // granted scopes, separated by spaces

  bool operator==(const Credentials&) const = default;
};

// Compact JSON, keys clientId, clientSecret, refreshToken, account, scope in that order.
[[nodiscard]] std::string written_form(const Credentials& credentials);
// One object holding each of the five keys once with a text value, in any order; other keys
// are skipped; only blanks may follow. Anything else: none.
[[nodiscard]] std::optional<Credentials> read_form(std::string_view text);

// Whether one of the scope's words is the read-only Tasks scope.
[[nodiscard]] bool grants_tasks(std::string_view scope);

struct GoogleStatus {
  bool supported = true;
  bool connected = false;
  std::optional<std::string> account;
  bool tasks = false;

  bool operator==(const GoogleStatus&) const = default;
};

[[nodiscard]] GoogleStatus status_of(const std::optional<Credentials>& credentials);
// {"supported":…,"connected":…,"account":…|null,"tasks":…}
[[nodiscard]] std::string to_json(const GoogleStatus& status);

// An access token, its expiry (Unix ms) and the refresh token of the sign-in it belongs to.
struct AccessToken {
  std::string value;
  std::int64_t expires_at = 0;
  std::string refresh_token;

  bool operator==(const AccessToken&) const = default;
};

// The access token of a token reply, expiring "expires_in" seconds after `now_ms` (an hour
// when that is not an integer); "Google did not return an access token" without one. The
// refresh token is left for the caller, who knows which sign-in asked.
[[nodiscard]] std::expected<AccessToken, std::string> remember(const orvane::json::Value& reply,
                                                               std::int64_t now_ms);

// The keyring's side: the sign-in read, written and removed, in the user's words.
namespace keyring {

inline constexpr std::string_view kUnreadable =
    "The saved Google sign-in is unreadable. Disconnect and connect again.";

[[nodiscard]] std::expected<std::optional<Credentials>, std::string> load(
    platform::SecretStore& store);
[[nodiscard]] std::expected<void, std::string> save(platform::SecretStore& store,
                                                    const Credentials& credentials);
[[nodiscard]] std::expected<void, std::string> remove(platform::SecretStore& store);

}  // namespace keyring

}  // namespace orvane::features::radar::google
