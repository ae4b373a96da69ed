#pragma once
// Every request Orvane sends to Google, and the one sentence a failed one becomes. Requests
// run on the caller's thread through the web client it is given; none is ever repeated.

#include <expected>
#include <string>
#include <string_view>

#include "features/google/form.hpp"
#include "json/value.hpp"
#include "platform/web_client.hpp"

namespace orvane::features::radar::google {

// Where Google is; each without a trailing "/". The Calendar and Tasks paths are appended.
struct Addresses {
  std::string auth = "https://accounts.google.com/o/oauth2/v2/auth";
  std::string token = "https://oauth2.googleapis.com/token";
  std::string revoke = "https://oauth2.googleapis.com/revoke";
  std::string calendar = "https://www.googleapis.com/calendar/v3";
  std::string tasks = "https://tasks.googleapis.com/tasks/v1";

  bool operator==(const Addresses&) const = default;
};

inline constexpr std::string_view kExpiredSignIn =
    "Google sign-in has expired or was revoked. Connect Google Calendar again in Settings.";

// A failed request: the user's sentence, and the status when a reply came (0 otherwise), so
// that a refused access token can be told apart.
struct Failure {
  std::string text;
  long status = 0;
};

template <class T>
using Result = std::expected<T, Failure>;

// A reply as a JSON value (a body that is not JSON reads as null), or, for a status outside
// 200-299, the refusal's sentence.
[[nodiscard]] Result<orvane::json::Value> json(const platform::WebReply& reply);

// GET base + path (already encoded), with the access token as a bearer token.
[[nodiscard]] Result<orvane::json::Value> get_from(platform::WebClient& web, std::string_view base,
                                                   std::string_view path,
                                                   std::string_view access_token);

// POST the pairs, in order, as a form.
[[nodiscard]] Result<orvane::json::Value> post_form(platform::WebClient& web,
                                                    std::string_view address, const Form& form);

}  // namespace orvane::features::radar::google
