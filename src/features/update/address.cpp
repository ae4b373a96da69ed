/*
 * Decides whether a URL may be contacted, by narrowing one string view step by step: character
 * check, scheme, authority, host, port. Each step returns false on the first thing it can't
 * accept, so later steps work on text already known to be plain printable ASCII. The loopback test
 * comes last and applies to http alone. Nothing is resolved or contacted, and no state is kept
 * between calls.
 */
#include "features/update/address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace orvane::features::update {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equals_ignoring_case(s.substr(0, prefix.size()), prefix);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Host names and IPv4 literals: letters, digits and the unreserved marks only.
bool is_name_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool is_loopback_v6(std::string_view literal) {
  // INET6_ADDRSTRLEN counts the terminating zero, so a text this long can't be an IPv6 address.
  if (literal.size() >= INET6_ADDRSTRLEN) return false;
  // inet_pton reads up to a zero byte, which a view doesn't promise, hence the copy.
  const std::string text(literal);
  in6_addr address{};
  // Comparing the parsed bytes makes "0:0:0:0:0:0:0:1" equal to "::1".
  return ::inet_pton(AF_INET6, text.c_str(), &address) == 1 &&
         std::memcmp(&address, &in6addr_loopback, sizeof address) == 0;
}

bool is_ipv6(std::string_view literal) {
  if (literal.size() >= INET6_ADDRSTRLEN) return false;
  const std::string text(literal);
  in6_addr address{};
  return ::inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

}  // namespace

bool allowed_address(std::string_view url) {
  if (!std::ranges::all_of(url, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7f && c != '\\';
      }))
    return false;

  bool secure = false;
  if (starts_with_ignoring_case(url, "https://")) {
    secure = true;
    url.remove_prefix(8);
  } else if (starts_with_ignoring_case(url, "http://")) {
    url.remove_prefix(7);
  } else {
    return false;
  }

  // The authority ends at the first of these marks or, without one, at the end of the URL. An "@"
  // in the path or query is therefore no reason to refuse.
  const std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;

  std::string_view host;
  std::string_view after_host;
  bool bracketed = false;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    after_host = authority.substr(close + 1);
    bracketed = true;
    if (!is_ipv6(host)) return false;
  } else {
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    // The colon stays in after_host, so "host:" arrives below as ":" and fails for its empty port,
    // while "host" alone leaves it empty and skips the port check.
    after_host = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
    if (host.empty() || !std::ranges::all_of(host, is_name_char)) return false;
  }

  if (!after_host.empty()) {
    const std::string_view port = after_host.substr(1);
    // The order matters: std::stoul throws on text without digits or on a value too large, and the
    // length and digit tests before it rule out both. "70000" passes those and fails the range.
    if (after_host[0] != ':' || port.empty() || port.size() > 5 ||
        !std::ranges::all_of(port, is_digit) || std::stoul(std::string(port)) > 65535)
      return false;
  }

  if (secure) return true;
  if (bracketed) return is_loopback_v6(host);
  return host == "127.0.0.1" || equals_ignoring_case(host, "localhost");
}

}  // namespace orvane::features::update
