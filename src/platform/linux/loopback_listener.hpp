#pragma once
// The sign-in's listener on POSIX sockets: 127.0.0.1, a port the system picks, accept never
// blocking; an accepted connection reads with a time limit. Every descriptor is close-on-exec,
// so the browser started meanwhile holds none of them.

#include "platform/loopback_listener.hpp"

namespace orvane::platform {

[[nodiscard]] std::expected<std::unique_ptr<LoopbackListener>, std::string> listen_loopback();

}  // namespace orvane::platform
