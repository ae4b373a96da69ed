#pragma once
// What the Google client asks of the network: one request, its whole reply in memory within a
// bound. Implemented once on libcurl (platform/linux/web_client); tests give their own.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace orvane::platform {

// Replies above this many bytes are cut off and fail; exactly this many are read.
inline constexpr std::uint64_t kWebReplyLimit = 16 * 1024 * 1024;

struct WebRequest {
  enum class Method { get, post_form };
  Method method = Method::get;
  std::string url;
  // Sent as "Authorization: Bearer TOKEN" when not empty.
  std::string bearer;
  // The form of a post, in order, sent application/x-www-form-urlencoded.
  std::vector<std::pair<std::string, std::string>> form;
};

struct WebReply {
  long status = 0;
  std::string reason;  // the registry's phrase for the status ("OK", "Not Found", ...)
  std::string body;
};

struct WebFailure {
  // True when the failure came before the status line (unreachable, TLS, time-out while
  // connecting); false after it (body cut, time-out while reading, too large).
  bool before_status = true;
  std::string text;  // the transport's own description, never a token or a secret
};

class WebClient {
 public:
  virtual ~WebClient() = default;
  // Blocks for at most the client's time limit. Redirects are not followed: a 3xx is a reply.
  [[nodiscard]] virtual std::expected<WebReply, WebFailure> send(const WebRequest& request) = 0;
};

}  // namespace orvane::platform
