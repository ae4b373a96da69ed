/*
 * Finds where a request's head ends and decides from its parsed fields whether the request may go
 * on. HeadScan is fed the growing buffer until it reports a complete head or a passed limit.
 * check_request then applies its rules in order (repeats, Host, Origin, token, body framing), and
 * the first that fails gives the refusal. Only HeadScan keeps state between calls, so each head
 * needs a fresh one.
 */
#include "bridge/request_check.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

namespace orvane::bridge {

namespace {

bool under(std::string_view path, std::string_view channel) {
  // The prefix must end at a path boundary: "/ipc" and "/ipc/x" match "/ipc", while "/ipcx" does
  // not.
  return path.starts_with(channel) &&
         (path.size() == channel.size() || path[channel.size()] == '/');
}

bool is_this_server(std::string_view authority, std::string_view prefix, std::uint16_t port) {
  const std::string port_text = std::to_string(port);
  for (const std::string_view host : {std::string_view("127.0.0.1"), std::string_view("localhost")}) {
    if (authority.size() == prefix.size() + host.size() + 1 + port_text.size() &&
        authority.starts_with(prefix) && authority.substr(prefix.size(), host.size()) == host &&
        authority[prefix.size() + host.size()] == ':' &&
        authority.ends_with(port_text)) {
      return true;
    }
  }
  return false;
}

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

HeadState HeadScan::advance(std::string_view received) {
  for (; scanned_ < received.size(); ++scanned_) {
    if (received[scanned_] != '\n') continue;
    const std::size_t next = scanned_ + 1;
    const std::size_t line = next - line_start_;
    if (headers_start_ == 0) {
      if (line > kMaxRequestLineBytes) return HeadState::RequestLineTooLong;
      headers_start_ = next;
    } else {
      if (line > kMaxHeaderLineBytes || next - headers_start_ > kMaxHeaderBytes) {
        return HeadState::HeadersTooLarge;
      }
      // A bare line feed has length 1 and so does not end the head.
      if (line == 2 && received[line_start_] == '\r') {
        end_ = next;
        // Returning skips the loop's increment, so the position is moved past the line feed by
        // hand.
        scanned_ = next;
        return HeadState::Complete;
      }
    }
    line_start_ = next;
  }
  // The open line needs at least its line feed still: at the limit already is past it.
  const std::size_t open = received.size() - line_start_;
  if (headers_start_ == 0) {
    // With 8191 bytes open, a line feed can still make 8192, which is allowed; 8192 open bytes
    // cannot end within the limit.
    if (open >= kMaxRequestLineBytes) return HeadState::RequestLineTooLong;
  } else if (open >= kMaxHeaderLineBytes || received.size() - headers_start_ >= kMaxHeaderBytes) {
    return HeadState::HeadersTooLarge;
  }
  return HeadState::Partial;
}

bool needs_token(std::string_view path) {
  return under(path, "/ipc") || under(path, "/events") || under(path, "/platform");
}

bool same_token(std::string_view a, std::string_view b) {
  // The length is no secret (it is fixed); the bytes are compared in constant time.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<Refusal> check_request(const RequestHead& request, std::uint16_t port,
                                     std::string_view token) {
  // This goes first because the server leaves a repeated header's field empty, and the later
  // checks would take it for absent.
  if (request.repeated) return Refusal{403, "A request header came more than once."};
  if (!request.host || !is_this_server(*request.host, "", port)) {
    return Refusal{403, "The request's Host is not this server."};
  }
  if (request.origin && !is_this_server(*request.origin, "http://", port)) {
    return Refusal{403, "The request comes from a foreign origin."};
  }
  // An empty launch token refuses, since it would otherwise equal an empty header.
  if (needs_token(request.path) &&
      (token.empty() || !request.token || !same_token(*request.token, token))) {
    return Refusal{403, "The request lacks the right token."};
  }
  if (request.transfer_encoding) {
    // Either framing alone is clear; both at once is how requests are smuggled past proxies.
    if (request.content_length) {
      return Refusal{400, "The request has both Content-Length and Transfer-Encoding."};
    }
    if (!same_letters(*request.transfer_encoding, "chunked")) {
      return Refusal{501, "The request's Transfer-Encoding is not chunked."};
    }
  }
  if (request.content_length) {
    const std::string_view text = *request.content_length;
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error == std::errc::result_out_of_range) {
      return Refusal{413, "The request body is larger than 16 MiB."};
    }
    // Trailing text leaves `end` short, so "12a" is refused; so is "-1", as the target is
    // unsigned.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      return Refusal{400, "The request's Content-Length is not a number."};
    }
    if (length > kMaxBodyBytes) return Refusal{413, "The request body is larger than 16 MiB."};
  }
  return std::nullopt;
}

}  // namespace orvane::bridge
