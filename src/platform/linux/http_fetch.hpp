#pragma once
// One HTTP GET on libcurl, for the updater: the manifest and the signed downloads. Redirects
// are followed here, one hop at a time, so every address is judged by the caller's rule before
// anything is sent to it; an address refused is never contacted. The body goes to a sink as it
// arrives and is never kept here.
//
// Loopback addresses never go through a proxy; others follow the usual proxy variables.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane::platform {

inline constexpr int kFetchRedirectLimit = 5;
inline constexpr std::chrono::seconds kFetchConnectLimit{15};

struct FetchRequest {
  std::string url;
  // Whether an address may be fetched: the first and every redirect's.
  std::function<bool(std::string_view)> allowed;
  // The whole exchange, redirects included; none for no bound.
  std::optional<std::chrono::milliseconds> total_limit;
  // A transfer slower than `low_speed_bytes` a second for `low_speed_time` fails; 0: no bound.
  long low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{0};
  // The body's bound, announced or counted.
  std::uint64_t max_body = 0;
  // The final answer's status is 200 and its body starts: the announced length (none when
  // unknown or 0). Answers an error text to stop.
  std::function<std::expected<void, std::string>(std::optional<std::uint64_t> length)> on_start;
  // Each chunk of the body, in order. Answers an error text to stop.
  std::function<std::expected<void, std::string>(std::span<const unsigned char>)> on_data;
};

struct FetchError {
  enum class Kind {
    refused,    // an address the rule refused; nothing was sent to it
    sending,    // unreachable, TLS, timeout, a cut body: `text` is "error sending request for URL: reason"
    status,     // the final answer was not 200: `status`
    too_large,  // over max_body
    sink,       // on_start or on_data stopped it with `text`
  };
  Kind kind = Kind::sending;
  std::string text;
  std::string url;  // the address it happened on
  long status = 0;
};

struct Fetched {
  std::string url;            // the final address
  std::uint64_t received = 0;  // body bytes
};

// Blocks until the body has been handed over or the exchange failed. Thread-safe; libcurl's
// global set-up happens at the first call (a thread-safe one in the libcurl required), so a
// program that never checks for updates never loads it.
[[nodiscard]] std::expected<Fetched, FetchError> fetch(const FetchRequest& request);

}  // namespace orvane::platform
