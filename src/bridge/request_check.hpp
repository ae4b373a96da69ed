#pragma once
// Who may talk to the bridge: every request must name this server as its Host and come from no
// origin or this one; the page's channels (/ipc, /events, /platform) also need the launch token.
// Judged from the request line and headers alone, before any body is read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane::bridge {

inline constexpr std::uint64_t kMaxBodyBytes = 16 * 1024 * 1024;

struct RequestHead {
  std::string_view path;  // percent-decoded, without the query
  // Each header's value when it was sent exactly once; `repeated` when any of them came twice.
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> token;  // X-Orvane-Token
  std::optional<std::string_view> content_length;
  bool repeated = false;
};

struct Refusal {
  int status = 403;
  std::string_view text;  // never mentions the token's value
};

// Whether `path` is one of the page's channels, which need the token.
[[nodiscard]] bool needs_token(std::string_view path);

// Nothing when the request may go on; else the answer that refuses it.
[[nodiscard]] std::optional<Refusal> check_request(const RequestHead& request, std::uint16_t port,
                                                   std::string_view token);

// Equal texts, in a time that does not depend on where they differ.
[[nodiscard]] bool same_token(std::string_view a, std::string_view b);

}  // namespace orvane::bridge
