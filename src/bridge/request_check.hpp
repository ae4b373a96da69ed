#pragma once
// Who may talk to the bridge: every request must name this server as its Host and come from no
// origin or this one; the page's channels (/ipc, /events, /platform) also need the launch token.
// Judged from the request line and headers alone, before any body is read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane::bridge {

// Every body byte counts, whatever the framing (length, chunks, content coding).
inline constexpr std::uint64_t kMaxBodyBytes = 16 * 1024 * 1024;

// A request's head is bounded before anything in it is looked at: the request line with its
// line end (414), each header line (431) and all header lines with the blank one (431).
inline constexpr std::size_t kMaxRequestLineBytes = 8 * 1024;
inline constexpr std::size_t kMaxHeaderLineBytes = 8 * 1024;
inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

enum class HeadState { Partial, Complete, RequestLineTooLong, HeadersTooLarge };

// Finds where a request's head ends in bytes that arrive in pieces, reading each byte once, and
// says so as soon as a limit is passed rather than when the line ends. The head ends, as the
// HTTP library reads it, at the first line after the request line that is exactly CRLF.
class HeadScan {
 public:
  // `received` holds every byte since the head began; earlier calls saw a prefix of it.
  [[nodiscard]] HeadState advance(std::string_view received);
  // The head's length, line ends included, once advance() answered Complete.
  [[nodiscard]] std::size_t length() const { return end_; }

 private:
  std::size_t scanned_ = 0;
  std::size_t line_start_ = 0;
  std::size_t headers_start_ = 0;  // 0 while in the request line
  std::size_t end_ = 0;
};

struct RequestHead {
  std::string_view path;  // percent-decoded, without the query
  // Each header's value when it was sent exactly once; `repeated` when any of them came twice.
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> token;  // X-Orvane-Token
  std::optional<std::string_view> content_length;
  bool repeated = false;
  std::optional<std::string_view> transfer_encoding = std::nullopt;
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
