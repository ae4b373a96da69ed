#pragma once
// Which addresses the updater may ask: https anywhere, plain http only to this machine
// (a stand-in release server on loopback).

#include <string_view>

namespace orvane::features::update {

// True for "https://host[:port][/…]", and for "http://" when the host is 127.0.0.1, [::1]
// (any spelling of that address) or localhost; scheme and host compare case-insensitively.
// Refused everywhere: user info ("@" before the host), an empty host or port, a port past
// 65535, backslashes, spaces, control characters and bytes outside ASCII (which an address
// carries percent-encoded), so that no parser can read another host out of it.
[[nodiscard]] bool allowed_address(std::string_view url);

}  // namespace orvane::features::update
