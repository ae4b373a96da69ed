#pragma once
// Signing in to Google: the authorization-code flow for a desktop client with PKCE. The
// browser shows Google's consent page and comes back to a listener on 127.0.0.1; the code
// is exchanged for tokens, and the sign-in lands in the keyring only once all of it worked.

#include <chrono>
#include <functional>
#include <optional>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "features/google/credentials.hpp"
#include "features/google/session.hpp"
#include "platform/loopback_listener.hpp"
#include "platform/url_opener.hpp"

namespace orvane::features::radar::google {

inline constexpr std::string_view kClientIdSuffix = ".apps.googleusercontent.com";

inline constexpr std::string_view kConnectedPage =
    "Orvane is connected to Google. You can close this tab.";
inline constexpr std::string_view kNotConnectedPage =
    "Google was not connected. You can close this tab.";
inline constexpr std::string_view kOutOfDatePage =
    "This sign-in link is out of date. Return to Orvane and try again.";

inline constexpr std::string_view kNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// `n` bytes from the system's secure source, or "Could not generate a random sign-in code".
[[nodiscard]] std::expected<std::vector<unsigned char>, std::string> random(std::size_t n);

// RFC 7636's S256: base64url of the SHA-256 of the verifier's bytes.
[[nodiscard]] std::string challenge(std::string_view verifier);

// The consent page's address: `endpoint` + "?" + the form-encoded query.
[[nodiscard]] std::string auth_url(std::string_view endpoint, std::string_view client_id,
                                   std::string_view redirect_uri, std::string_view challenge,
                                   std::string_view state);

// What the browser's callback query means: the page to show it, and the code or the error.
struct Callback {
  std::string_view page;
  std::expected<std::string, std::string> code;
};
[[nodiscard]] Callback parse_callback(std::string_view query, std::string_view state);

// The whole HTTP answer carrying the page with `message`.
[[nodiscard]] std::string reply(std::string_view message);
// Writes it to the browser's connection; a browser that left is not an error.
void reply(platform::LoopbackConnection& connection, std::string_view message);

struct WaitLimits {
  std::chrono::milliseconds poll{150};  // sleep between accept attempts
  std::chrono::milliseconds deadline{300'000};
  std::chrono::milliseconds read_timeout{5'000};
};
inline constexpr std::size_t kHeadLimit = 8192;

// Why a wait ends early (the browser could not be opened), checked before each accept; none
// while it may go on.
using Abandoned = std::function<std::optional<std::string>()>;

// Serves the listener until the callback with `state` arrives (other requests get an empty
// 404 and the wait goes on): the code, or the sentence why there is none.
[[nodiscard]] std::expected<std::string, std::string> wait_for_code(
    platform::LoopbackListener& listener, std::string_view state, const WaitLimits& limits = {},
    const Abandoned& abandoned = {});

struct SignIn {
  platform::UrlOpener& opener;
  platform::ListenLoopback listen;
  WaitLimits limits{};
};

// The whole sign-in with the client ID and secret the user typed; the new status, or the
// first failure's sentence with the stored sign-in left as it was.
[[nodiscard]] std::expected<GoogleStatus, std::string> connect(Session& session,
                                                               const SignIn& services,
                                                               std::string_view client_id,
                                                               std::string_view client_secret);

}  // namespace orvane::features::radar::google
