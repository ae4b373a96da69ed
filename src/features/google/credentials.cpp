/*
 * Keeps the Google sign-in as a JSON object in the secret store and derives from it what the rest
 * of the program needs. Saving writes the fields in a fixed order, and loading accepts only text
 * that holds them all. The granted scopes decide whether tasks count as available in the status,
 * and a token reply is turned into an access token with its expiry time.
 */
#include "features/google/credentials.hpp"

#include <array>
#include <limits>

#include "json/text_source.hpp"
#include "json/writer.hpp"

namespace orvane::features::radar::google {

namespace {

using orvane::json::Kind;
using orvane::json::Value;

// The order is shared with field() below: position i here must name the member that field()
// returns for i, or values are written and read under the wrong key.
constexpr std::array<std::string_view, 5> kKeys = {"clientId", "clientSecret", "refreshToken",
                                                   "account", "scope"};

std::string* field(Credentials& c, std::size_t index) {
  switch (index) {
    case 0:
      return &c.client_id;
    case 1:
      return &c.client_secret;
    case 2:
      return &c.refresh_token;
    case 3:
      return &c.account;
    default:
      return &c.scope;
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A sum can overflow only when both operands have the same sign, so the sign of b alone tells
// which limit was passed.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

}  // namespace

std::string written_form(const Credentials& credentials) {
  std::string out;
  orvane::json::Writer w(out, false);
  w.begin_object();
  // field() hands out mutable pointers, so it is given a copy and the caller's credentials stay
  // const.
  Credentials copy = credentials;
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    w.key(kKeys[i]);
    w.string(*field(copy, i));
  }
  w.end_object();
  return out;
}

// Accepts an object with each of the five keys exactly once and as a string, in whatever order.
// Unknown keys are skipped; a repeated or missing key, another type or trailing text gives none.
std::optional<Credentials> read_form(std::string_view text) {
  orvane::json::TextSource source(text);
  if (source.peek() != orvane::json::Token::Object || !source.begin_object()) return {};
  Credentials credentials;
  std::array<bool, kKeys.size()> seen{};
  for (;;) {
    bool more = false;
    std::string_view key_view;
    if (!source.next_key(more, key_view)) return {};
    if (!more) break;
    const std::string key(key_view);
    if (!source.colon()) return {};
    // An index equal to the number of keys means the key is unknown.
    std::size_t index = kKeys.size();
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      if (kKeys[i] == key) index = i;
    }
    if (index == kKeys.size()) {
      if (!source.skip()) return {};
      continue;
    }
    std::string_view value;
    if (seen[index] || source.peek() != orvane::json::Token::String || !source.read_string(value)) {
      return {};
    }
    seen[index] = true;
    *field(credentials, index) = std::string(value);
  }
  for (const bool s : seen) {
    if (!s) return {};
  }
  if (!source.finish()) return {};
  return credentials;
}

// Scopes are compared as whole blank-separated words, so a longer scope that merely begins with
// the wanted one does not match.
bool grants_tasks(std::string_view scope) {
  std::size_t at = 0;
  while (at < scope.size()) {
    while (at < scope.size() && is_blank(scope[at])) ++at;
    std::size_t end = at;
    while (end < scope.size() && !is_blank(scope[end])) ++end;
    if (end > at && scope.substr(at, end - at) == kTasksScope) return true;
    at = end;
  }
  return false;
}

GoogleStatus status_of(const std::optional<Credentials>& credentials) {
  if (!credentials) return GoogleStatus{};
  return GoogleStatus{true, true, credentials->account, grants_tasks(credentials->scope)};
}

std::string to_json(const GoogleStatus& status) {
  std::string out;
  orvane::json::Writer w(out, false);
  w.begin_object();
  w.key("supported");
  w.boolean(status.supported);
  w.key("connected");
  w.boolean(status.connected);
  w.key("account");
  if (status.account) {
    w.string(*status.account);
  } else {
    w.null();
  }
  w.key("tasks");
  w.boolean(status.tasks);
  w.end_object();
  return out;
}

std::expected<AccessToken, std::string> remember(const Value& reply, std::int64_t now_ms) {
  const Value* token = reply.kind() == Kind::Object ? reply.find("access_token") : nullptr;
  if (token == nullptr || token->kind() != Kind::String) {
    return std::unexpected("Google did not return an access token");
  }
  // One hour in milliseconds, kept when the reply gives no integer lifetime or one too large for a
  // signed 64-bit number.
  std::int64_t lifetime = 3'600'000;
  if (const Value* expires = reply.find("expires_in");
      expires && expires->kind() == Kind::Integer) {
    std::optional<std::int64_t> seconds;
    if (expires->is_negative_integer()) {
      seconds = expires->as_negative();
    } else if (expires->as_unsigned() <=
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      seconds = static_cast<std::int64_t>(expires->as_unsigned());
    }
    // Seconds become milliseconds: 3599 gives 3'599'000. On overflow the product stored is
    // unusable and is replaced by the limit on the side of its sign.
    if (seconds && __builtin_mul_overflow(*seconds, std::int64_t{1000}, &lifetime)) {
      lifetime = *seconds > 0 ? std::numeric_limits<std::int64_t>::max()
                              : std::numeric_limits<std::int64_t>::min();
    } else if (!seconds) {
      lifetime = 3'600'000;
    }
  }
  // The addition must saturate too, as a lifetime at the upper limit would otherwise overflow once
  // the present time is added.
  return AccessToken{token->as_string(), saturating_add(now_ms, lifetime), {}};
}

namespace keyring {

std::expected<std::optional<Credentials>, std::string> load(platform::SecretStore& store) {
  auto stored = store.read();
  if (!stored) {
    return std::unexpected("Could not read the Google sign-in from the keyring: " + stored.error());
  }
  if (!*stored) return std::optional<Credentials>{};
  auto credentials = read_form(**stored);
  // Stored text that cannot be read is an error, distinct from the empty result for nothing
  // stored.
  if (!credentials) return std::unexpected(std::string(kUnreadable));
  return credentials;
}

std::expected<void, std::string> save(platform::SecretStore& store,
                                      const Credentials& credentials) {
  if (auto written = store.write(written_form(credentials)); !written) {
    return std::unexpected("Could not save the Google sign-in to the keyring: " + written.error());
  }
  return {};
}

std::expected<void, std::string> remove(platform::SecretStore& store) {
  if (auto removed = store.remove(); !removed) {
    return std::unexpected("Could not remove the Google sign-in from the keyring: " +
                           removed.error());
  }
  return {};
}

}  // namespace keyring

}  // namespace orvane::features::radar::google
