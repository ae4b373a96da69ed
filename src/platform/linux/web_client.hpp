#pragma once
// The web client on libcurl: one handle per request, the whole reply in memory within
// kWebReplyLimit. Redirects are not followed; certificates are checked against the system's
// store; proxies come from the usual variables, loopback never goes through one.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/web_client.hpp"

namespace orvane::platform {

inline constexpr std::chrono::milliseconds kWebRequestLimit{20'000};

class CurlWebClient final : public WebClient {
 public:
  // `limit` bounds each request as a whole, connection to last byte.
  explicit CurlWebClient(std::chrono::milliseconds limit = kWebRequestLimit) : limit_(limit) {}
  [[nodiscard]] std::expected<WebReply, WebFailure> send(const WebRequest& request) override;

 private:
  std::chrono::milliseconds limit_;
};

// The status's phrase in the IANA registry, or "<unknown status code>" for a code it leaves
// unassigned or marks unused.
[[nodiscard]] std::string status_reason(long status);

}  // namespace orvane::platform
